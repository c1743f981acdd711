// A camera for the barcode client's tests: each light shows a frame of its
// own, a plain grey of the light's level, or that level with the test's code
// drawn on it under the light the test names. After every light change three
// frames wait, two black ones and then the light's own, as a camera delivers
// them after a change. Every call is recorded with the clock's time.
#pragma once

#include "IBarcodeCamera.h"

#include "FrameStores.h"
#include "Clock.h"

#include "BarcodeFixtures.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace barcodectltest {

// The lights the camera knows; Off is the light record switched off
// (property 8 set to 0).
enum class Light { Ir = 0, Colour = 1, Uv = 2, Red = 3, Idle = 4, Off = 5, Nowhere = 6 };

struct CameraCall {
    enum Kind { Illuminate, ProcAmp, Copy } kind;
    int a = 0, b = 0, c = 0;  // index; property, value, manual; rowCount, grey, shiftMode
    bool copied = false;      // Copy: a frame was waiting
    uint64_t atMs = 0;
};

class ScriptedCamera : public IBarcodeCamera {
public:
    ScriptedCamera(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}

    // The code, and the light under which it shows (Nowhere: none).
    void ShowCode(const barcodetest::CodeImage& code, Light light)
    {
        m_code = code;
        m_codeLight = light;
    }
    // The light's frame straight into the stores, as the runner's last copy
    // under the reading light left them.
    void ShowCurrent(Light light) { Write(FrameFor(light)); }

    int Illuminate(int index) override
    {
        calls.push_back({CameraCall::Illuminate, index, 0, 0, false, platform::NowMs()});
        ChangeTo(static_cast<Light>(index));
        return 1;
    }
    int SetVideoProcAmp(int32_t property, int32_t value, int manual) override
    {
        calls.push_back({CameraCall::ProcAmp, property, value, manual, false, platform::NowMs()});
        if (property == 8 && value == 0)
            ChangeTo(Light::Off);
        return 1;
    }
    int CopyFrame(int firstRow, int rowCount, int grey, int, int shiftMode) override
    {
        const bool waiting = !m_waiting.empty();
        calls.push_back({CameraCall::Copy, rowCount, grey, shiftMode, waiting, platform::NowMs()});
        if (!waiting)
            return 1;
        const std::vector<uint8_t> frame = std::move(m_waiting.front());
        m_waiting.pop_front();
        Write(frame, firstRow, rowCount);
        return 0;
    }
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }

    // A frame (grey, rows 2048 apart, at least as many as the fixtures'
    // frames have) for a light.
    std::vector<uint8_t> FrameFor(Light light) const
    {
        const size_t rows = std::max<size_t>(m_height, barcodetest::kFrameHeight);
        std::vector<uint8_t> frame(static_cast<size_t>(FrameStores::kGreyStride) * rows, Level(light));
        if (light == m_codeLight && m_codeLight != Light::Nowhere) {
            barcodetest::Placement at;
            at.place = barcodetest::Place::At;
            at.x = 48;
            at.y = 40;
            barcodetest::PlaceCode(frame, m_code, at);
        }
        return frame;
    }

    std::vector<CameraCall> calls;

private:
    static uint8_t Level(Light light)
    {
        static const uint8_t levels[] = {200, 235, 120, 170, 175, 90, 0};
        return levels[static_cast<int>(light)];
    }

    void ChangeTo(Light light)
    {
        const std::vector<uint8_t> black(FrameFor(light).size(), 0);
        m_waiting.assign({black, black, FrameFor(light)});
    }

    // Rows of the frame into both stores, as the camera's frame copy writes
    // them: all columns of the format; colour from the grey with the other
    // two channels apart.
    void Write(const std::vector<uint8_t>& frame, int firstRow = 0, int rowCount = -1) const
    {
        FrameStores& stores = FrameStores::Instance();
        const int end = rowCount < 0 ? static_cast<int>(m_height)
                                     : std::min(firstRow + rowCount, static_cast<int>(m_height));
        for (int r = firstRow; r < end; ++r) {
            const uint8_t* from = frame.data() + static_cast<size_t>(r) * FrameStores::kGreyStride;
            uint8_t* grey = stores.Grey() + static_cast<size_t>(r) * FrameStores::kGreyStride;
            uint8_t* colour = stores.Colour() + static_cast<size_t>(r) * FrameStores::kColourStride;
            std::memcpy(grey, from, m_width);
            for (uint32_t c = 0; c < m_width; ++c) {
                colour[3 * c] = static_cast<uint8_t>(from[c] ^ 0x5A);
                colour[3 * c + 1] = from[c];
                colour[3 * c + 2] = static_cast<uint8_t>(255 - from[c]);
            }
        }
    }

    uint32_t m_width, m_height;
    barcodetest::CodeImage m_code;
    Light m_codeLight = Light::Nowhere;
    std::deque<std::vector<uint8_t>> m_waiting;
};

} // namespace barcodectltest
