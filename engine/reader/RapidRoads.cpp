// Rapid capture's roads of CReaderEngine: the head cycles its own lights, and
// one cycle gives a document's images, its give-up images or a single image.
// Each light's third frame is its image; every frame of the cycle also goes to
// the rapid-image callback. Runner thread only.
#include "CReaderEngine.h"

#include "CCamera.h"
#include "CFaceFinder.h"
#include "CImageCapture.h"
#include "CRapidCapture.h"
#include "EngineLog.h"
#include "EngineTiming.h"
#include "FrameStoreCopies.h"
#include "OpenCvBitmap.h"

namespace {

constexpr int kCropStopwatch = 12;
constexpr int kFaceStopwatch = 11;

EngineStatics& Statics() { return EngineStatics::Instance(); }

} // namespace

bool CReaderEngine::RapidOn() const { return rapidCapture == 1 && m_camera && Rapid() != nullptr; }

void CReaderEngine::RapidGrabImages(bool giveUp)
{
    const std::shared_ptr<CRapidCapture> rapid = Rapid();
    if (!rapid || !m_camera)
        return;
    CFaceFinder& faces = Statics().FaceFinder();
    CRapidCapture::CycleHooks hooks;
    hooks.startCycle = [&faces] {
        faces.DeleteFaceBitmap(0);
        faces.DeleteFaceBitmap(1);
        faces.ReleaseFaceImage();
        faces.SetOrientation(0);
    };
    hooks.deliver = [this, giveUp](int imageType) { DeliverRapidFrame(imageType, giveUp); };
    hooks.rapidImage = [this](int sequence, double interval) {
        const auto callback = callbacks.rapidImage.Get();
        if (callback.function == nullptr)
            return;
        // Each frame its own bitmap, deleted after the call.
        openCvBitmapGlobal::OpenCvBitmap maker;
        maker.CreateFromImage(colourStoreView()(
            cv::Rect(0, 0, static_cast<int>(m_camera->GetWidth()), static_cast<int>(m_camera->GetHeight()))));
        const HBITMAP bitmap = maker.Bitmap();
        if (bitmap == 0)
            return;
        callback.function(callback.context, sequence, interval, bitmap);
        platform::DeleteBitmap(bitmap);
        maker.Forget();
    };
    hooks.endCycle = [this] { HandOverFaces(true); };
    rapid->CaptureCycle(*m_camera, hooks);
}

void CReaderEngine::DeliverRapidFrame(int imageType, bool giveUp)
{
    if (imageType < 0 || imageType > 2)
        return;
    if (giveUp && badDecodeImageFlags[imageType] != 1)
        return;
    if (callbacks.image.Get().function == nullptr && callbacks.multipleImage.Get().function == nullptr)
        return;
    CImageCapture& capture = Statics().ImageCapture();
    CFaceFinder& faces = Statics().FaceFinder();
    // Without a document from the crop analysis the capture region is the
    // image: never an earlier document's.
    StopwatchStart(kCropStopwatch);
    const bool cropped =
        cropFlag != 0 && capture.CropFrame(CRapidCapture::kFrameWidth, CRapidCapture::kFrameHeight, imageType) != 0;
    StopwatchStop(kCropStopwatch);
    if (!cropped)
        capture.TakeRegion(capture.GetCaptureRegion(0));
    const cv::Mat delivered = capture.WorkingImage();

    const int mode = faces.FaceBitmapMode(imageType, irFaceDetect.load());
    if (callbacks.faceImage.Get().function != nullptr) {
        if (mode == 1) {
            faces.ClearFaceRect();
            faces.SetBorders(faceBorder[0], faceBorder[1], faceBorder[2], faceBorder[3]);
            StopwatchStart(kFaceStopwatch);
            faces.FindFace(delivered, imageType);
            StopwatchStop(kFaceStopwatch);
        } else if (mode == 2) {
            faces.CopyFaceImage(delivered);
        }
    }
    openCvBitmapGlobal::OpenCvBitmap& maker = Statics().DocumentImageBitmap();
    const HBITMAP bitmap = capture.TurnToBitmap(faces.Orientation(), maker);
    faces.MakeFaceBitmaps(delivered, imageType, mode);
    HandOverImage(imageType, bitmap, maker);
}

void CReaderEngine::RapidBadDecodeImages(bool badVerdict)
{
    RapidGrabImages(true);
    status.Clear({StatusWords::DecodeInProgress});
    // As on the other road, only a bad verdict is a bad decode.
    if (!badVerdict)
        return;
    status.Set(StatusWords::BadDecode, 1);
    if (textSoFar.empty() || badDecodeImageFlags[kBadDecodeImageSlot] != 1 || callbacks.badDecode.Get().function == nullptr)
        return;
    // The grey store holds the cycle's infrared frame.
    CImageCapture& capture = Statics().ImageCapture();
    capture.SetWorkingImage(
        copyGreyToMat(static_cast<int>(m_camera->GetHeight()), static_cast<int>(m_camera->GetWidth())));
    openCvBitmapGlobal::OpenCvBitmap& maker = Statics().DocumentImageBitmap();
    HandOverBadDecodeImage(capture.TurnToBitmap(Statics().FaceFinder().Orientation(), maker), maker);
}

void CReaderEngine::RapidSingleImage(int imageType)
{
    const std::shared_ptr<CRapidCapture> rapid = Rapid();
    if (!rapid)
        return;
    // A type without a cycle of its own asks the head for nothing.
    if (rapid->SelectSingle(imageType))
        RapidGrabImages(false);
    rapid->LoadIlluminationSet(status.Get(StatusWords::IrImages) != 0, status.Get(StatusWords::ColourImages) != 0,
                               status.Get(StatusWords::UvImages) != 0);
}
