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

struct MrzWindow;
struct MrzTextTilt;

// Watches the MRZ decode driver at work (the MRZ benchmark times its stages
// and reads the same windows with another recogniser). The engine has none.
class DecodeObserver {
public:
    enum class Stage { Crop, Segment, Classify, Post };
    virtual ~DecodeObserver() = default;
    // A stage of the driver begins and ends on the calling thread: the crop
    // analysis of the presence test, the segmentation (with the turn of the
    // frame for the retry), the classification of the rows (with its text
    // rules), and the checks and validation after it.
    virtual void StageBegins(Stage stage) = 0;
    virtual void StageEnds(Stage stage) = 0;
    // A reading run begins on `window` of the grey store; `turned`: the
    // store holds the frame turned by 180 degrees; `straightened`: the
    // window holds the text turned level (and enlarged) by that tilt, else
    // null.
    virtual void RunBegins(const MrzWindow& window, bool turned, const MrzTextTilt* straightened) = 0;
    // A run's rows were read and judged (`reported`: the zone went out as
    // the MRZ record); the recognition state still holds them.
    virtual void RunJudged(bool turned, bool reported) = 0;
};

// Marks a stage of the driver for its observer, when there is one.
class ObservedStage {
public:
    ObservedStage(DecodeObserver* observer, DecodeObserver::Stage stage) : m_observer(observer), m_stage(stage)
    {
        if (m_observer)
            m_observer->StageBegins(m_stage);
    }
    ~ObservedStage()
    {
        if (m_observer)
            m_observer->StageEnds(m_stage);
    }
    ObservedStage(const ObservedStage&) = delete;
    ObservedStage& operator=(const ObservedStage&) = delete;

private:
    DecodeObserver* const m_observer;
    const DecodeObserver::Stage m_stage;
};
