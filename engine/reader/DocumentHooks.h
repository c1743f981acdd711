// The parts of the engine the document state machine calls that live
// elsewhere: the colour presence detector of the type-6 head and the barcode
// client. Each is plugged into the engine when it is there;
// without it the state machine goes on as the engine does without that part.
#pragma once

#include "Docuvane.h"

#include <opencv2/core.hpp>

#include <cstdint>

class CCamera;

// The presence test of the type-6 head on its 832 x 624 colour frame. Without
// one the document counts as present.
class DocumentPresenceDetector {
public:
    virtual ~DocumentPresenceDetector() = default;
    virtual int IsDocumentPresent(const cv::Mat& frame, int mode) = 0;
};

// The barcode client. Without one no barcode is decoded and decoding is never
// active.
class BarcodeClient {
public:
    virtual ~BarcodeClient() = default;
    // Runner start and end: the barcode library is loaded, and released.
    virtual void Load() = 0;
    virtual void Unload() = 0;
    // Hardware load: the camera's type and the host's barcode callback.
    virtual void Configure(int cameraType, RdBarcodeCallback callback, void* context) = 0;
    // The barcode library was loaded: every frame is looked at.
    virtual bool Loaded() const = 0;
    // One decode of the grey store's frame of width x height; true when a
    // barcode was read.
    virtual bool DecodeCurrentFrame(uint32_t width, uint32_t height) = 0;
    virtual void StartTimers() = 0;
    virtual void ResetTimers() = 0;
    virtual void ClearResults() = 0;
    // Barcode decoding is switched on for documents, and its decode order.
    virtual bool IsActive() const = 0;
    virtual int DecodeOrder() const = 0;
    // One run of the barcode illumination machine on the document; true
    // when it read a barcode.
    virtual bool Run(CCamera* camera, int rapidCapture) = 0;
};
