// What the barcode client asks of the camera: change the light, switch the
// light record off, take the newest frame into the frame stores, and the size
// of the running format. CCamera implements it; the tests put a scripted
// camera behind it.
#pragma once

#include <cstdint>

class IBarcodeCamera {
public:
    virtual ~IBarcodeCamera() = default;

    // SelectIllumination (0 infrared, 1 colour, 2 ultraviolet, 3 red, 4 idle):
    // 1 when applied.
    virtual int Illuminate(int index) = 0;
    // One video-processing property (8: backlight compensation, which selects
    // the light record); 1 on success.
    virtual int SetVideoProcAmp(int32_t property, int32_t value, int manual) = 0;
    // The newest frame into rows firstRow .. firstRow + rowCount - 1 of the
    // colour store (and the grey store with either grey flag): 0 when copied,
    // 1 when no frame was waiting.
    virtual int CopyFrame(int firstRow, int rowCount, int grey, int grey2, int shiftMode) = 0;
    // The running format's size; 0 while none is set.
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
};
