/*
 * Gives an engine its document parts and builds the chip-face bitmap. ColourPresence hands each
 * frame and mode to a RedDetector. BarcodeControlClient forwards every call to the one
 * CBarcodeControl instance and turns its integer results into bool. PlugDocumentParts installs
 * both on the engine as shared pointers. MakeChipFaceBitmap decodes a face's image bytes into one
 * bitmap held by EngineStatics, under that object's chip-face lock.
 */
#include "EngineParts.h"

#include "CBarcodeControl.h"
#include "CCamera.h"
#include "EngineStatics.h"
#include "ImageEncoder.h"
#include "OpenCvBitmap.h"
#include "RedDetector.h"

#include <mutex>

namespace {

// Runner thread only, as the state machine calls it.
class ColourPresence : public DocumentPresenceDetector {
public:
    int IsDocumentPresent(const cv::Mat& frame, int mode) override { return m_detector.IsDocumentPresent(frame, mode); }

private:
    RedDetector m_detector;
};

class BarcodeControlClient : public BarcodeClient {
public:
    void Load() override { m_control.Load(); }
    void Unload() override { m_control.Unload(); }
    void Configure(int cameraType, RdBarcodeCallback callback, void* context) override
    {
        m_control.Configure(cameraType, callback, context);
    }
    bool Loaded() const override { return m_control.IsLoaded(); }
    bool DecodeCurrentFrame(uint32_t width, uint32_t height) override
    {
        return m_control.DecodeCurrentFrame(width, height) != 0;
    }
    void StartTimers() override { m_control.StartTimers(); }
    void ResetTimers() override { m_control.ResetTimers(); }
    void ClearResults() override { m_control.ClearResults(); }
    bool IsActive() const override { return m_control.IsActive(); }
    int DecodeOrder() const override { return m_control.DecodeOrder(); }
    bool Run(CCamera* camera, int rapidCapture) override { return m_control.Run(camera, rapidCapture) != 0; }

private:
    // A reference to the one shared control, so every client drives the same control state.
    CBarcodeControl& m_control = CBarcodeControl::Instance();
};

} // namespace

void PlugDocumentParts(CReaderEngine& engine)
{
    engine.presenceDetector = std::make_shared<ColourPresence>();
    engine.barcodeClient = std::make_shared<BarcodeControlClient>();
}

HBITMAP MakeChipFaceBitmap(const epassport::ChipFace& face)
{
    const cv::Mat image = decodeFaceImage(face.image.data(), face.image.size());
    // A face that does not decode returns 0 before the lock is taken, so the shared bitmap is left
    // as it was.
    if (image.empty())
        return 0;
    EngineStatics& statics = EngineStatics::Instance();
    std::lock_guard<std::mutex> lock(statics.ChipFaceLock());
    openCvBitmapGlobal::OpenCvBitmap& bitmap = statics.ChipFaceBitmap();
    bitmap.CreateFromImage(image);
    // The handle belongs to the shared bitmap, which the next successful call writes into again.
    return bitmap.Bitmap();
}
