// The per-document state machine of CReaderEngine: one step per runner pass
// on the newest frame (presence, barcode, decode attempts, settling, the
// document's images, the chip read, removal), and the image grabs that
// belong to a document. Runner thread only.
#include "CReaderEngine.h"

#include "CCamera.h"
#include "CFaceFinder.h"
#include "CImageCapture.h"
#include "CRapidCapture.h"
#include "EngineLog.h"
#include "EngineTiming.h"
#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "ImageEncoder.h"
#include "NvramCache.h"
#include "OpenCvBitmap.h"
#include "StableImage.h"

#include "Clock.h"
#include "bstr/Bstr.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Process-wide: a barcode was in view (for the line when it goes), and the
// camera is in rapid mode.
std::atomic<uint8_t> g_barcodeSeen{0};
// Compared with rapidCapture by SwitchRapidMode, so the camera is reconfigured only when the mode
// changes; ForgetRapidMode clears it, and the next rapid request then reconfigures again.
std::atomic<bool> g_rapidModeOn{false};
// The zone-only heads' presence is logged once in the process.
std::atomic<bool> g_presenceLogged{false};

// The type-6 detector's frame is copied from the store at this size; copyStoreToMat takes the
// height first.
constexpr int kType6Width = 832;
constexpr int kType6Height = 624;
// Frames waited out after each switch into or out of rapid mode, before the pass goes on.
constexpr int kRapidSettleFrames = 5;

// Types 2 and 7 never crop. Their presence comes from the glass profile or the MRZ band, and they
// skip colour and ultraviolet images.
bool ZoneOnly(int type) { return type == 2 || type == 7; }

EngineStatics& Statics() { return EngineStatics::Instance(); }

} // namespace

// Two floats are read from block 0 of the NVRAM cache at offsets 48 and 52. The pair goes with
// every encoded document and face image handed to the host.
ImageResolution CReaderEngine::NvramResolution()
{
    NvramCache& nvram = NvramCache::Instance();
    return {nvram.GetFloat(0, 48), nvram.GetFloat(0, 52)};
}

// Copies the camera's geometry, type and hardware flags into frame. For type 6, the four NVRAM
// words at offsets 40 to 46 are loaded into the capture regions before the region table for the
// type is selected.
void CReaderEngine::LoadCaptureSetup()
{
    frame.width = static_cast<int>(m_camera->GetWidth());
    frame.height = static_cast<int>(m_camera->GetHeight());
    frame.mrzRowOffset = m_camera->GetMrzRowOffset();
    frame.cameraType = m_camera->GetCameraType();
    frame.hardwareFlags = m_camera->GetHardwareFlags();
    CImageCapture& capture = Statics().ImageCapture();
    if (frame.cameraType == 6) {
        NvramCache& nvram = NvramCache::Instance();
        capture.LoadNvramRegions(nvram.GetWord(0, 40), nvram.GetWord(0, 42), nvram.GetWord(0, 44),
                                 nvram.GetWord(0, 46));
    }
    capture.SelectRegionTable(frame.cameraType);
}

// Only the bad verdict posts a message here and sets the BadDecode status word. Any other code
// only sounds 1 and shows the good beacon, so the caller must post DONE itself.
void CReaderEngine::PostAndSignal(int code)
{
    // The good or bad sign of a finished document: sounder and beacons.
    if (code == RN_BAD_DECODE) {
        PostHostMessage(RN_BAD_DECODE, 0);
        Sound(2);
        status.Set(StatusWords::BadDecode, 1);
        BeaconBad();
    } else {
        Sound(1);
        BeaconGood();
    }
}

// Runs only while the camera is ready and reading is on. The rapid-mode switch may change
// resolution, so it comes before the frame is copied. A non-zero return from CopyFrame skips the
// pass.
void CReaderEngine::ProcessFrame()
{
    if (status.Get(StatusWords::CameraReady) == 0 || status.Get(StatusWords::Reading) == 0 || !m_camera)
        return;
    SwitchRapidMode();
    if (!m_camera || m_camera->CopyFrame(0, static_cast<int>(m_camera->GetHeight()), 0, 1, rapidCapture.load()) != 0)
        return;
    // A black frame is no picture of the glass: neither a document (the
    // glass marks unseen) nor its removal.
    if (StoresHoldBlackFrame())
        return;
    StepOnFrame();
}

// A barcode read ends the pass early. Otherwise presence is judged, the countdown chooses between
// another decode attempt and giving up, and a vanished document that was in process means removal.
// FinishDecodedDocument runs last on every pass that gets that far.
void CReaderEngine::StepOnFrame()
{
    // The frame as it came, for the stable-image test: the presence test
    // may write the straightened document into the stores.
    const cv::Mat colourFrame = copyStoreToMat(kOcrHeight, kOcrWidth);

    // Only a loaded client looks at frames. barcodePresent latches the first read, so the good
    // beacon, sound and DONE come once for each barcode held in view. The pass returns before any
    // presence test or MRZ attempt.
    if (barcodeClient && barcodeClient->Loaded()) {
        if (barcodeClient->DecodeCurrentFrame(static_cast<uint32_t>(frame.width),
                                              static_cast<uint32_t>(frame.height))) {
            if (barcodePresent == 0) {
                BeaconGood();
                Sound(1);
                PostHostMessage(RN_DOCUMENT_DONE, 0);
            }
            barcodePresent = 1;
            g_barcodeSeen = 1;
            status.Clear({StatusWords::DecodeInProgress});
            return;
        }
        // The latch is dropped only while no document is in process, and the ready beacon shows
        // only if a barcode had been latched.
        if (status.Get(StatusWords::DocumentInProcess) == 0) {
            if (barcodePresent != 0)
                BeaconReady();
            barcodePresent = 0;
        }
        // exchange clears the flag, so the disappearance is logged once however many passes
        // follow.
        if (g_barcodeSeen.exchange(0) != 0)
            LogDebugMessage(0, "\n\n Barcode Disappear \n\n");
    }

    if (frame.cameraType == 6) {
        const cv::Mat type6 = copyStoreToMat(kType6Height, kType6Width);
        // Without a detector, every type-6 frame counts as present. Type 6 starts no barcode
        // timers or stopwatches here.
        presenceResult = presenceDetector ? presenceDetector->IsDocumentPresent(type6, 2) : 1;
        // With cropFlag at 0, DeliverImage takes the capture region for type 6.
        cropFlag = 0;
    } else {
        presenceResult = DocumentPresent();
        if (presenceResult != 0) {
            if (barcodeClient)
                barcodeClient->StartTimers();
            StopwatchStartOnce(kStopwatchToDecode);
            StopwatchStartOnce(kStopwatchDocument);
        }
    }
    const bool present = presenceResult != 0;

    // A document not yet in process refills the countdown. A countdown already at 0 stays there
    // until DocumentRemoved refills it, so a finished or given-up document is not read again while
    // it lies on the glass.
    if (present && status.Get(StatusWords::DocumentInProcess) == 0 && attemptCountdown != 0)
        attemptCountdown = attemptsPerDocument.load();

    if (present) {
        // Example with attemptsPerDocument 3 and no unstable decode: attempts run at 3 and 2,
        // GiveUp runs at 1, and the countdown ends at 0. A finished attempt sets it to 0 itself,
        // so the decrement below is skipped.
        const int countdown = attemptCountdown;
        if (countdown == 1)
            GiveUp();
        else if (countdown > 1)
            AttemptDecode(colourFrame);
        // A decoded document keeps its attempts while its image settles.
        if (!(decodeResult == 2 && stable == 0) && attemptCountdown != 0)
            --attemptCountdown;
    } else if (status.Get(StatusWords::DocumentInProcess) != 0) {
        // Only a document in process can be removed; absence with nothing in process leaves only
        // the finish check.
        DocumentRemoved();
    }
    FinishDecodedDocument();
}

// DETECTED is posted only on a document's first attempt, while DecodeInProgress is still clear. A
// decode result of 2 feeds the colour frame taken before the presence test to the stable-image
// test. A result of 1, or a settled 2, ends the attempts.
void CReaderEngine::AttemptDecode(const cv::Mat& colourFrame)
{
    if (status.Get(StatusWords::DecodeInProgress) == 0)
        PostHostMessage(RN_DOCUMENT_DETECTED, 0);
    // With the chip read off, the document wants no card, so FinishDecodedDocument may end it.
    if (status.Get(StatusWords::Rfid) == 0)
        cardIndex = kCardNotWanted;
    LogMessage(1, "////////////////////////////////////////////////////////////////");
    LogDebugMessage(0, "RD::VR::Document Decode Attempt %u", static_cast<unsigned>(attemptCountdown.load()));
    status.Set(StatusWords::DecodeInProgress, 1);
    BeaconAttempt();
    status.Set(StatusWords::DocumentInProcess, 1);
    stable = 0;
    // stable is reset first, so any result other than 2 leaves it 0.
    decodeResult = DecodeStep(0);
    if (decodeResult == 2) {
        StableImageTracked& test = Statics().StableImage();
        test.AddFrame(colourFrame);
        const bool noImages = status.Get(StatusWords::ColourImages) == 0 && status.Get(StatusWords::UvImages) == 0 &&
                              status.Get(StatusWords::IrImages) == 0;
        // With no colour, ultraviolet or infrared image asked for there is nothing to settle, so
        // the first decode counts as stable.
        stable = noImages || test.IsStable() ? 1 : 0;
        StopwatchClearLatch(kStopwatchSettle);
        // Images and the chip read wait for a stable frame. An unstable decode keeps its
        // countdown, so the next pass decodes and tests again.
        if (stable != 0) {
            GrabImages();
            WakeRfidThread();
        }
    }
    if (ZoneOnly(frame.cameraType)) {
        FilterBandRows();
        FindMrzBand();
    }
    // A countdown of 0 stops further attempts and the give-up until removal.
    if ((decodeResult == 2 && stable != 0) || decodeResult == 1) {
        status.Clear({StatusWords::DecodeInProgress});
        if (attemptCountdown > 0)
            attemptCountdown = 0;
    }
}

// Reached when the countdown is 1. The verdict is bad only for mrzLayout 1 or airportMode 1. A
// good verdict goes through PostAndSignal, which posts nothing on that path, so the DONE below is
// the document's single DONE either way.
void CReaderEngine::GiveUp()
{
    status.Clear({StatusWords::DecodeInProgress});
    // The verdict comes first: only a bad one hands over the bad-decode
    // image, and the document ends with one DONE after it.
    const bool bad = mrzLayout == 1 || airportMode == 1;
    // Rapid mode takes its own image path for the same verdict.
    if (RapidOn())
        RapidBadDecodeImages(bad);
    else
        GrabBadDecodeImages(bad);
    if (bad) {
        PostAndSignal(RN_BAD_DECODE);
    } else {
        PostAndSignal(RN_DOCUMENT_DONE);
        goodRead = 1;
    }
    documentDone = 1;
    PostHostMessage(RN_DOCUMENT_DONE, 0);
}

// With AutoStop on, reading stops once a decoded document is taken away. Every per-document latch
// and status word is cleared and the countdown refilled, so the next document starts from its
// first attempt. documentSerial counts removals.
void CReaderEngine::DocumentRemoved()
{
    if (status.Get(StatusWords::AutoStop) != 0 && status.Get(StatusWords::MrzDecoded) != 0)
        StopRead();
    if (barcodeClient)
        barcodeClient->ResetTimers();
    StopwatchClearLatch(kStopwatchToDecode);
    StopwatchClearLatch(kStopwatchDocument);
    LogMessage(1, "RD::VR::Document Removed");
    status.Clear({StatusWords::DecodeInProgress, StatusWords::Passport, StatusWords::RfidChipPresent,
                  StatusWords::MrzDecoded, StatusWords::RfidDataSent, StatusWords::BadDecode,
                  StatusWords::DocumentInProcess});
    goodRead = 0;
    barcodeRead = 0;
    documentDone = 0;
    attemptCountdown = attemptsPerDocument.load();
    if (barcodeClient)
        barcodeClient->ClearResults();
    textSoFar.clear();
    // The chip read of this document is over with it.
    cardIndex = kCardNotSearched;
    readFinished = 0;
    ++documentSerial;
    PostHostMessage(RN_DOCUMENT_REMOVED, 0);
}

// Ends a decoded document once documentDone is set and the chip question is settled: no card
// found, a card read finished, or no card wanted. A card index of 0 or more whose read is still
// running leaves the document for a later pass. cardIndex then goes back to kCardNotSearched.
void CReaderEngine::FinishDecodedDocument()
{
    if (status.Get(StatusWords::DocumentInProcess) == 0 || status.Get(StatusWords::MrzDecoded) == 0 ||
        documentDone == 0)
        return;
    const int card = cardIndex;
    if (card == kCardNotFound || (card >= 0 && readFinished != 0) || card == kCardNotWanted) {
        PostHostMessage(RN_DOCUMENT_DONE, 0);
        BeaconGood();
        Sound(1);
        cardIndex = kCardNotSearched;
    }
}

// Acts only when rapidCapture and the process-wide flag disagree. Going into rapid mode sets
// resolution index 0, rapid mode 3 on type 6 and 1 otherwise, and illumination 4 or 0, waits five
// frames, and calls ResetDocumentState(-1). Leaving sets resolution index 1 and the same
// illumination. The flag changes only after the switch.
void CReaderEngine::SwitchRapidMode()
{
    const bool on = g_rapidModeOn;
    if (rapidCapture == 1 && !on) {
        m_camera->changeResolution(status.Snapshot(), 0, 1);
        if (const std::shared_ptr<CRapidCapture> rapid = Rapid())
            rapid->SetRapidMode(frame.cameraType == 6 ? 3 : 1);
        SelectIllumination(m_camera.get(), frame.cameraType == 6 ? 4 : 0);
        WaitFrames(kRapidSettleFrames);
        ResetDocumentState(-1);
        g_rapidModeOn = true;
    } else if (on && rapidCapture == 0) {
        m_camera->changeResolution(status.Snapshot(), 1, 1);
        SelectIllumination(m_camera.get(), frame.cameraType == 6 ? 4 : 0);
        WaitFrames(kRapidSettleFrames);
        g_rapidModeOn = false;
    }
}

void CReaderEngine::ForgetRapidMode() { g_rapidModeOn = false; }

// Averages each column of the grey store, ignoring 120 columns at each edge. A peak opens above II
// and closes only below AI, so a mean that wavers around one threshold does not split a mark.
int CReaderEngine::ProfilePresence()
{
    // The glass of the zone-only heads has two bright marks about 500
    // columns apart: both seen, the glass is empty.
    const int width = std::min(frame.width, FrameStores::kWidth);
    const int height = std::min(frame.height, FrameStores::kHeight);
    cropFlag = 0;
    // With 240 columns or fewer no interior is left to profile, so the document counts as present.
    if (width <= 240 || height <= 0)
        return 1;
    const cv::Mat grey = greyStoreMat()(cv::Rect(0, 0, width, height));
    cv::Mat means;
    cv::reduce(grey, means, 0, cv::REDUCE_AVG, CV_32S);
    const int32_t* profile = means.ptr<int32_t>(0);

    const int first = 120, last = width - 121;
    uint64_t sum = 0;
    for (int c = first; c <= last; ++c)
        sum += static_cast<uint32_t>(profile[c]);
    // Divides by the interior's column count, last - first + 1 = width - 240. Example: width 832
    // scans columns 120 to 711, which is 592 columns.
    const unsigned ai = static_cast<unsigned>(sum / static_cast<uint64_t>(width - 240));
    // Example: AI 100 gives II 150. A peak opens at the first column mean above 150 and closes at
    // the first below 100.
    const unsigned ii = ai + ai / 2;
    char text[64];
    std::snprintf(text, sizeof text, "AI=%u; II=%u; ", ai, ii);
    presenceProfile = text;

    struct Peak {
        int start, end;
        unsigned top;
    };
    std::vector<Peak> peaks;
    bool open = false;
    Peak peak{};
    const auto close = [&](int at) {
        peak.end = at;
        std::snprintf(text, sizeof text, "-%u Peak %u; ", static_cast<unsigned>(at), peak.top);
        presenceProfile += text;
        peaks.push_back(peak);
        open = false;
    };
    for (int c = first; c <= last; ++c) {
        const unsigned v = static_cast<unsigned>(profile[c]);
        if (!open) {
            if (v > ii) {
                // A peak that would be the eleventh stops the scan, so at most ten are kept.
                if (peaks.size() == 10)
                    break;
                open = true;
                peak = {c, c, v};
                std::snprintf(text, sizeof text, "; %u", static_cast<unsigned>(c));
                presenceProfile += text;
            }
        } else {
            peak.top = std::max(peak.top, v);
            if (v < ai)
                close(c);
        }
    }
    // A peak still open at the last column closes there.
    if (open)
        close(last);

    // A mark is 41 to 99 columns wide.
    const auto markSized = [](const Peak& p) { return p.end - p.start > 40 && p.end - p.start < 100; };
    const Peak* left = nullptr;
    const Peak* right = nullptr;
    // The left mark is the first mark-sized peak that starts after column 120 and ends before 560.
    for (const Peak& p : peaks)
        if (!left && p.start > 120 && p.end < 560 && markSized(p))
            left = &p;
    if (!peaks.empty()) {
        // The right mark is measured from the end of the first peak, not of the left mark. It is
        // the last mark-sized peak starting more than 475 and ending less than 625 columns past
        // that end.
        const int e = peaks.front().end;
        for (const Peak& p : peaks)
            if (p.start > e + 475 && p.end < e + 625 && markSized(p))
                right = &p;
    }
    // Empty glass needs both marks, with 476 to 524 columns from the left mark's end to the right
    // mark's start; anything else counts as a document.
    const bool empty = left && right && peaks.size() >= 2 && right->start - left->end >= 476 &&
                       right->start - left->end <= 524;
    presenceProfile += empty ? "Doc N ; " : "Doc Y ; ";
    // The built text is logged only above log level 1.
    if (logLevel > 1)
        LogMessage(1, "Peaks: (%u) %s", static_cast<unsigned>(peaks.size()), presenceProfile.c_str());
    return empty ? 0 : 1;
}

// Presence for every head but type 6. Zone-only heads use the glass profile when kDotDetect is set
// and the MRZ band otherwise. Other heads run the crop analysis while cropFlag is set, at the OCR
// size in rapid mode and the camera size otherwise; without it the MRZ band decides.
int CReaderEngine::DocumentPresent()
{
    if (ZoneOnly(frame.cameraType)) {
        // The zone-only heads never crop: their frame is the zone's 280 rows.
        cropFlag = 0;
        if ((frame.hardwareFlags & CCamera::kDotDetect) != 0)
            return ProfilePresence();
        // Without the glass marks, a zone in view is the document. Counting
        // the document present whatever the glass shows would spend the
        // attempts on the empty glass right after reading starts, report it
        // as a bad decode, and then wait for a removal that never comes: no
        // document laid down afterwards would ever be read.
        FilterBandRows();
        FindMrzBand();
        const int present = m_band.Empty() ? 0 : 1;
        if (!g_presenceLogged.exchange(true))
            LogMessage(1, "RD::DocumentPresent::Doc %s, %u, %u, %u, %u, %u, %u, %u, %u, %u",
                       present ? "Present" : "Absent", static_cast<unsigned>(frame.cameraType),
                       static_cast<unsigned>(frame.hardwareFlags), static_cast<unsigned>(frame.width),
                       static_cast<unsigned>(frame.height), static_cast<unsigned>(frame.mrzRowOffset),
                       static_cast<unsigned>(m_band.firstRow), static_cast<unsigned>(m_band.lastRow),
                       static_cast<unsigned>(m_band.firstColumn), static_cast<unsigned>(m_band.lastColumn));
        return present;
    }
    if (cropFlag != 0) {
        CImageCapture& capture = Statics().ImageCapture();
        const int w = rapidCapture != 0 ? kOcrWidth : frame.width;
        const int h = rapidCapture != 0 ? kOcrHeight : frame.height;
        ObservedStage stage(decodeObserver, DecodeObserver::Stage::Crop);
        capture.LoadFrame(0, 0, w, h);
        return capture.AnalyseFrame(w, h);
    }
    FilterBandRows();
    FindMrzBand();
    return m_band.Empty() ? 0 : 1;
}

// Images go out only for a decoded MRZ. documentDone is set after them even when no image callback
// exists, so FinishDecodedDocument can still end the document.
void CReaderEngine::GrabImages()
{
    if (status.Get(StatusWords::MrzDecoded) == 0)
        return;
    if (RapidOn())
        RapidGrabImages(false);
    else
        GrabDocumentImages();
    documentDone = 1;
}

// Nothing happens without an image or multiple-image callback. The resolution change and settling
// happen only when some image type is asked for. Zone-only heads take infrared alone; afterwards
// resolution index 1 and the idle illumination are restored.
void CReaderEngine::GrabDocumentImages()
{
    if (callbacks.image.Get().function == nullptr && callbacks.multipleImage.Get().function == nullptr)
        return;
    LogMessage(1, "RD::GrabDocumentImages::Starts");
    const bool colour = status.Get(StatusWords::ColourImages) != 0;
    const bool infrared = status.Get(StatusWords::IrImages) != 0;
    const bool ultraviolet = status.Get(StatusWords::UvImages) != 0;
    const bool wanted = colour || infrared || ultraviolet;
    if (wanted) {
        m_camera->changeResolution(status.Snapshot(), imageResolutionIndex.load(), 1);
        WaitFrames(settleFrames.load());
    }
    // DeliverImage turns each bitmap by the face finder's orientation, so this grab starts it from
    // 0.
    Statics().FaceFinder().SetOrientation(0);
    const bool zoneOnly = ZoneOnly(frame.cameraType);
    // Each image under its own light.
    if (colour && !zoneOnly) {
        const uint64_t start = platform::NowMs();
        DeliverUnderLight(1);
        LogMessage(1, "RD::GrabDocumentImages::Colour Processing Time: %u",
                   static_cast<unsigned>(platform::NowMs() - start));
    }
    if (infrared)
        DeliverUnderLight(0);
    if (ultraviolet && !zoneOnly) {
        const uint64_t start = platform::NowMs();
        DeliverUnderLight(2);
        LogMessage(1, "RD::GrabDocumentImages::UV Processing Time: %u",
                   static_cast<unsigned>(platform::NowMs() - start));
    }
    LogMessage(1, "RD::GrabDocumentImages::Restored IdleColour %u", static_cast<unsigned>(idleIllumination.load()));
    if (wanted) {
        m_camera->changeResolution(status.Snapshot(), 1, 1);
        SelectIllumination(m_camera.get(), idleIllumination.load());
        WaitFrames(settleFrames.load());
    } else {
        SelectIllumination(m_camera.get(), idleIllumination.load());
    }
    LogMessage(1, "RD::GrabDocumentImages::Completes");
}

// imageType indexes kLines, so only 0, 1 and 2 are valid. currentIllumination is recorded before
// the light is switched.
void CReaderEngine::DeliverUnderLight(int imageType)
{
    // The image type is the light's number: 0 infrared, 1 colour, 2
    // ultraviolet.
    static const char* const kLines[3] = {"RD::SetInfrared1", "RD::SetColour", "RD::SetUV"};
    currentIllumination = imageType;
    SelectIllumination(m_camera.get(), imageType);
    LogMessage(1, "%s", kLines[imageType]);
    DeliverImage(imageType);
}

// Unlike the normal grab, this always changes resolution and waits. The bad-decode image needs the
// bad verdict, its flag slot and a bad-decode callback, and is taken under light 0 after a further
// settle.
void CReaderEngine::GrabBadDecodeImages(bool badVerdict)
{
    m_camera->changeResolution(status.Snapshot(), imageResolutionIndex.load(), 1);
    WaitFrames(settleFrames.load());
    const bool zoneOnly = ZoneOnly(frame.cameraType);
    // Colour first: the infrared image reuses the face found in it. Each
    // image is asked for by the flag of its own type.
    if (badDecodeImageFlags[1] == 1 && !zoneOnly)
        DeliverUnderLight(1);
    if (badDecodeImageFlags[0] == 1)
        DeliverUnderLight(0);
    if (badDecodeImageFlags[2] == 1 && !zoneOnly)
        DeliverUnderLight(2);
    if (badVerdict && badDecodeImageFlags[kBadDecodeImageSlot] == 1 && callbacks.badDecode.Get().function != nullptr) {
        SelectIllumination(m_camera.get(), 0);
        LogMessage(1, "RD::SetInfrared1");
        WaitFrames(settleFrames.load());
        HandleBadDocument();
    }
    LogMessage(1, "RD::GrabDocumentImages::Restored IdleColour %u", static_cast<unsigned>(idleIllumination.load()));
    LogMessage(1, "RD::GrabDocumentImages::Completes");
    m_camera->changeResolution(status.Snapshot(), 1, 1);
    SelectIllumination(m_camera.get(), idleIllumination.load());
    WaitFrames(settleFrames.load());
}

// The previous face image is released, the light settles, and a picture is grabbed at the camera's
// current size. A negative regionIndex means the region of imageResolutionIndex. With
// rotateByDecode set, the turn is 0 for a decoded MRZ and 4 otherwise, overriding the face
// finder's orientation.
void CReaderEngine::DeliverImage(int imageType, int regionIndex)
{
    CFaceFinder& faces = Statics().FaceFinder();
    CImageCapture& capture = Statics().ImageCapture();
    faces.ReleaseFaceImage();
    WaitFrames(settleFrames.load());
    GrabPicture();
    const int width = static_cast<int>(m_camera->GetWidth());
    const int height = static_cast<int>(m_camera->GetHeight());
    // Without a document from the crop analysis the capture region is the
    // image: never an earlier document's.
    if (cropFlag == 0 || capture.CropFrame(width, height, imageType) == 0)
        capture.TakeRegion(capture.GetCaptureRegion(regionIndex < 0 ? imageResolutionIndex.load() : regionIndex));
    const cv::Mat delivered = capture.WorkingImage();

    const auto faceCallback = callbacks.faceImage.Get();
    if (faceCallback.function != nullptr && imageType == 1) {
        faces.ClearFaceRect();
        faces.SetBorders(faceBorder[0], faceBorder[1], faceBorder[2], faceBorder[3]);
        faces.FindFace(delivered, 1);
    }
    int orientation = faces.Orientation();
    if (rotateByDecode != 0) {
        orientation = status.Get(StatusWords::MrzDecoded) == 1 ? 0 : 4;
        faces.SetOrientation(orientation);
    }
    openCvBitmapGlobal::OpenCvBitmap& maker = Statics().DocumentImageBitmap();
    const platform::HBITMAP bitmap = capture.TurnToBitmap(orientation, maker);
    faces.MakeFaceBitmaps(delivered, imageType, faces.FaceBitmapMode(imageType, irFaceDetect.load()));

    if (callbacks.image.Get().function != nullptr)
        LogMessage(1, "RD::GrabAndDecode::(Colour) m_cximage Callback called");
    HandOverImage(imageType, bitmap, maker);
    // Only the colour image hands over faces, and then only the colour face.
    if (imageType == 1)
        HandOverFaces(false);
}

// The bitmap is deleted after the callback returns and maker is told to forget it. The
// multiple-image callback gets the working image encoded in the document formats whether or not a
// bitmap was made.
void CReaderEngine::HandOverImage(int imageType, platform::HBITMAP bitmap, MakeBitmap& maker)
{
    const auto image = callbacks.image.Get();
    if (image.function != nullptr && bitmap != 0) {
        image.function(image.context, imageType, bitmap);
        platform::DeleteBitmap(bitmap);
        maker.Forget();
    }
    const auto multiple = callbacks.multipleImage.Get();
    if (multiple.function != nullptr)
        deliverEncodedImages(multiple.function, multiple.context, imageType, Statics().ImageCapture().WorkingImage(),
                             formatMasks[kDocumentImageFormats].load(), NvramResolution());
}

// The colour face goes first, and the infrared face only when infraredToo is set. Each bitmap is
// deleted after its callback. The multiple-face callback gets the face image, encoded as type 1,
// when it is not empty.
void CReaderEngine::HandOverFaces(bool infraredToo)
{
    CFaceFinder& faces = Statics().FaceFinder();
    const auto faceCallback = callbacks.faceImage.Get();
    for (const int type : {1, 0}) {
        if (type == 0 && !infraredToo)
            break;
        if (faceCallback.function != nullptr && faces.FaceBitmap(type) != 0) {
            faceCallback.function(faceCallback.context, type, faces.FaceBitmap(type));
            faces.DeleteFaceBitmap(type);
        }
    }
    const auto multipleFace = callbacks.multipleFaceImage.Get();
    if (multipleFace.function != nullptr && !faces.FaceImage().empty())
        deliverEncodedImages(multipleFace.function, multipleFace.context, 1, faces.FaceImage(),
                             formatMasks[kFaceCropFormats].load(), NvramResolution());
}

// BadDecode is set even without a callback. With one, a new picture is grabbed and the full grey
// frame is handed over as a bitmap, together with the text read so far.
void CReaderEngine::HandleBadDocument()
{
    status.Clear({StatusWords::DecodeInProgress});
    LogMessage(1, "RD::HandleBadDocument::////////////////////////////////////////////////////\n\t\tBadDecode\n"
                  "////////////////////////////////////////////////////");
    status.Set(StatusWords::BadDecode, 1);
    const auto badDecode = callbacks.badDecode.Get();
    if (badDecode.function == nullptr)
        return;
    WaitFrames(settleFrames.load());
    GrabPicture(true);
    const cv::Mat grey = copyGreyToMat(static_cast<int>(m_camera->GetHeight()), static_cast<int>(m_camera->GetWidth()));
    openCvBitmapGlobal::OpenCvBitmap& maker = Statics().DocumentImageBitmap();
    maker.CreateFromImage(grey);
    HandOverBadDecodeImage(maker.Bitmap(), maker);
    // The document's one DONE follows the verdict.
}

// The string is allocated from textSoFar and freed on return, whether or not there was a bitmap to
// hand over. The bitmap is deleted after the callback.
void CReaderEngine::HandOverBadDecodeImage(platform::HBITMAP bitmap, MakeBitmap& maker)
{
    const auto badDecode = callbacks.badDecode.Get();
    if (badDecode.function == nullptr)
        return;
    platform::BSTR text = platform::SysAllocStringFromBytes(textSoFar);
    if (bitmap != 0) {
        badDecode.function(badDecode.context, text, bitmap);
        platform::DeleteBitmap(bitmap);
        maker.Forget();
    }
    platform::SysFreeString(text);
}

// The chip thread is woken only when all of these hold: the MRZ is decoded, the chip read is on, a
// reader exists, data groups are asked for, and kRfidFitted is set in the hardware flags.
void CReaderEngine::WakeRfidThread()
{
    const bool wanted = status.Get(StatusWords::MrzDecoded) != 0 && status.Get(StatusWords::Rfid) != 0;
    if (wanted && m_reader && rfidDataGroups != 0 && (frame.hardwareFlags & CCamera::kRfidFitted) != 0) {
        WakeRfidWaiter();
        return;
    }
    // No chip can be read for this document: it finishes without one.
    cardIndex = kCardNotWanted;
}
