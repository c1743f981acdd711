// The one engine object of the library: the settings the exports store, the
// status record, the callbacks, and the engine's two threads.
//
// The runner thread creates, uses and deletes the camera; nothing else
// touches it. It pumps the messages of its hidden window "VIDEORUNNER",
// manages the camera once a second and drives the per-frame document work.
// Work a host thread asks of the camera is queued to the runner, done in its
// message pump and answered there; the caller waits up to 10 s for it.
//
// The RFID waiter reads the chip each time the runner wakes it.
//
// Both threads hold a share of the engine: a thread that does not end in
// time is abandoned and keeps what it uses alive until it returns.
#pragma once

#include "AutoResetEvent.h"
#include "DocumentHooks.h"
#include "EngineThread.h"
#include "MrzBandFinder.h"
#include "ReaderState.h"
#include "RfidReaderInterface.h"

#include "CMrzExtraFormats.h"
#include "COcrData.h"
#include "Docuvane.h"
#include "EngineStatics.h"
#include "ImageEncoder.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CBeacon;
class CCamera;
class CRapidCapture;
class MakeBitmap;
struct ImageResolution;

class CReaderEngine : public std::enable_shared_from_this<CReaderEngine> {
public:
    // The runner's messages.
    static constexpr uint32_t kStopRunnerMessage = 0x0400 + 1;   // WM_USER + 1
    static constexpr uint32_t kTimerMessage = 0x0113;            // WM_TIMER
    static constexpr const char* kRunnerWindowTitle = "VIDEORUNNER";

    static constexpr uint32_t kFirstCameraStepMs = 500;
    static constexpr uint32_t kCameraStepMs = 1000;
    static constexpr uint32_t kRunnerPassSleepMs = 5;
    static constexpr uint32_t kTerminateWaitMs = 10000;
    static constexpr uint32_t kWaiterEndWaitMs = 5000;
    static constexpr uint32_t kCameraCallWaitMs = 10000;
    static constexpr uint32_t kFramePeriodMs = 134;
    static constexpr int kAttemptsPerDocument = 6;
    static constexpr uint32_t kCardSearchDelayMs = 500;
    static constexpr uint32_t kStreamingWaitMs = 2000;
    static constexpr uint32_t kFreshFrameWaitMs = 1000;
    static constexpr int kLastChipRecordBit = 20;
    static constexpr uint32_t kLampSleepMs = 450;
    static constexpr uint32_t kMisreadPauseMs = 500;
    // The OCR image: the top-left 1280 x 960 of the frame stores.
    static constexpr int kOcrWidth = 1280;
    static constexpr int kOcrHeight = 960;
    // Stopwatches of a document: one MRZ decode, from its first presence to
    // its decode, its settling, and its whole stay.
    static constexpr int kStopwatchDecode = 47;
    static constexpr int kStopwatchToDecode = 51;
    static constexpr int kStopwatchSettle = 52;
    static constexpr int kStopwatchDocument = 55;

    // The environment switch that pins the runner thread to the first
    // processor it may use ("1": on).
    static constexpr const char* kRunnerCpuSwitch = "TARSEL_RUNNER_CPU0";

    // The engine with its chip reader (null: none fitted).
    static std::shared_ptr<CReaderEngine> Create(std::unique_ptr<RfidReaderInterface> reader = nullptr);
    ~CReaderEngine();
    CReaderEngine(const CReaderEngine&) = delete;
    CReaderEngine& operator=(const CReaderEngine&) = delete;

    // Reads the engine key, opens the log when `Log` is set, logs the
    // banner, sets the OCR window and starts the runner and the RFID
    // waiter. Joins threads an earlier Terminate left ending. Returns 1.
    int Initialise(int mode = 0);
    // Starts and stops streaming; from a host thread queued to the runner.
    int StartRead();
    int StopRead();
    // Stops the runner and the waiter within their bounds. From one of the
    // engine's own threads (a callback) it only tells them to end.
    int Terminate();
    // The process is going away with the runner alive: tells the runner to
    // end, and lets go of it without waiting.
    void KillRunner();

    void ResetDocumentState(int counter);
    // Posts WM_READER_NOTIFY (code, lParam) to the host window.
    void PostHostMessage(int code, int lParam);
    // Waits for `count` black frames (an illumination or resolution switch
    // passing), then for the picture after them.
    void WaitFrames(int count);
    // The frame stores hold a black frame (the camera's frame after a
    // change of light or size).
    static bool StoresHoldBlackFrame();

    // Runs `work` on the runner with its camera (null when there is none):
    // at once on the runner, else queued and answered in the message pump.
    // 0 when the runner is not running, it ends first, or 10 s pass.
    int OnCamera(std::function<int(CCamera*)> work);

    // The runner, in steps a test may run one by one on its own thread.
    void RunnerBegin();
    void RunnerPass();
    void RunnerEnd();
    // The runner of one Initialise: it begins once no earlier runner holds
    // the runner's state, and runs while it is wanted.
    void Runner(uint32_t generation);
    void RunnerCleanup();
    void PumpMessages();
    void ManageCamera();
    int LoadHardware();
    void TakeSingleImage(int illumination, int highResolution);

    // The lamps and the sounder, for the host's calls. SetBeacon: the green
    // (red 0) or red lamp on or off, then 450 ms; the duration has no
    // effect. 1 only when the command went out, 0 without a camera or frame
    // width. The lamp object does not learn of it: its next change takes
    // over.
    int SetBeacon(int red, int on, int durationMs);
    // Plays pattern AND 0xFF even with the sounder off: 1 when sent.
    int SounderDirect(int pattern);
    // The sounder flag: kept for each new camera and set in the camera.
    void SetSounder(int on);
    // The camera's service-sounder flag (a new camera starts with it set): 1,
    // 0 without a camera.
    int EnableServiceSounder(int on);
    // The last chip-reader scan: 0 before the first camera start, -1 when it
    // found no USB device, else the reader's value (1 or 2) or 0.
    int RfidHardwareStatus() const;

    // The document state machine's signals, on the runner only. The lamp
    // calls do nothing while there is no lamp object (a head without lamps,
    // or no camera).
    void BeaconAttempt(); // at each decode attempt
    void BeaconGood();    // a good result, a barcode read
    void BeaconBad();     // a bad-decode verdict
    void BeaconReady();   // a barcode's signal released
    // Plays a sounder pattern (SounderPattern.h) as the sounder flag allows:
    // 0 when sent, 1 otherwise (no camera either).
    int Sound(int pattern);

    // The document state machine, one step per runner pass, and the decode
    // driver (runner only; the decode driver also on an engine without a
    // runner, with its frame geometry set).
    void ProcessFrame();
    // The machine's step on the frame in the stores (ProcessFrame after its
    // grab). Without a camera nothing is sounded; the image grabs need one.
    void StepOnFrame();
    void SwitchRapidMode();
    int DocumentPresent();
    void FilterBandRows();
    void FindMrzBand();
    int DecodeStep(int ignored = 0);
    int DecodeByOrder(int ignored = 0);
    int DecodeMrz();
    // Judges the rows read; `toWorking` maps the grey store's coordinates of
    // the run to the crop's working image.
    void Decode(const cv::Matx23d& toWorking);
    // Whether the zone just read may be cut by the frame's edge: a line of it,
    // carried on to the cropped document's side, meets the side on the
    // frame's edge or beyond; or by the crop's side inside the frame
    // (ZoneRunsIntoCropSide).
    bool ZoneCutByFrame(int rows, const cv::Matx23d& toWorking) const;
    // Whether a line of the zone just read runs on into the side of the
    // cropped document within two pitches of its last character with print
    // between them (darker at the line's height than anything just above and
    // below it, by half the grey range of the last character's box at least).
    // A page whose far part lies
    // as dark as the glass is cropped only as far as it is lit, a side well
    // inside the frame that may cut the zone; a whole document leaves a
    // margin of paper after its zone.
    bool ZoneRunsIntoCropSide(int rows, const cv::Matx23d& toWorking) const;
    void GrabImages();
    void GrabDocumentImages();
    // `badVerdict`: the document ends with a bad decode (not the good signal
    // of a plain document): only then is the bad-decode image handed over.
    void GrabBadDecodeImages(bool badVerdict);
    // Without the crop, the image is the capture region of `regionIndex`,
    // the resolution index the frame was taken at (-1: the image resolution
    // index).
    void DeliverImage(int imageType, int regionIndex = -1);
    void HandleBadDocument();
    void WakeRfidThread();
    // The reader's resolution in its NVRAM, written into encoded images.
    static ImageResolution NvramResolution();
    // What every image road hands the host: the image bitmap (made by
    // `maker`, deleted after the call) and the working image encoded; the
    // faces found (the infrared one too when asked); the bad-decode bitmap
    // with the text read so far.
    void HandOverImage(int imageType, HBITMAP bitmap, MakeBitmap& maker);
    void HandOverFaces(bool infraredToo);
    void HandOverBadDecodeImage(HBITMAP bitmap, MakeBitmap& maker);

    // Rapid capture: on when the flag is set and the camera has its object.
    // One cycle of the head's own lights gives the document's images, the
    // give-up images (only those the bad-decode flags ask for) or a single
    // image.
    bool RapidOn() const;
    void RapidGrabImages(bool giveUp);
    void RapidBadDecodeImages(bool badVerdict);
    void RapidSingleImage(int imageType);
    void DeliverRapidFrame(int imageType, bool giveUp);
    // The camera is in rapid mode no longer (a new camera).
    static void ForgetRapidMode();

    // The frame the decode driver works on: set from the camera at each
    // hardware load.
    struct FrameGeometry {
        int width = 1280;
        int height = 960;
        int mrzRowOffset = 0;
        int cameraType = 0;
        uint32_t hardwareFlags = 0;
    };
    FrameGeometry frame;
    const MrzBand& Band() const { return m_band; }

    // The parts plugged in when they are there (before Initialise).
    std::shared_ptr<DocumentPresenceDetector> presenceDetector;
    std::shared_ptr<BarcodeClient> barcodeClient;
    // Not owned; null but in the MRZ benchmark, which sets it before the
    // decode driver runs.
    DecodeObserver* decodeObserver = nullptr;

    // The RFID waiter of the latest Initialise (of none before the first);
    // returns 1.
    int RfidThreadProc();
    // The waiter of one Initialise: it begins once no earlier waiter holds
    // the chip reader, and waits for chip reads while it is wanted.
    int RfidThreadProc(uint32_t number);
    // Wakes the waiter for one chip read of the current document.
    void WakeRfidWaiter();

    // Status record, settings and state.
    StatusWords status;
    EngineCallbacks callbacks;

    std::atomic<int> logLevel{0};
    std::atomic<int> idleIllumination{0};
    std::atomic<int> settleFrames{2};
    std::atomic<int> diagnosticCounters[5] = {};
    std::atomic<int> attemptCountdown{kAttemptsPerDocument};
    std::atomic<int> sounder{0};
    // A start of reading the runner carries out once, when the camera is
    // ready (left by leaving firmware-update mode); stopping reading and
    // terminating cancel it.
    std::atomic<int> startReadWhenReady{0};
    std::atomic<int> keepRunning{0};
    std::atomic<int> currentIllumination{0};
    std::atomic<int> runnerAlive{0};
    std::atomic<int> mrzValidation{0};
    std::atomic<HWND> hostWindow{0};
    std::atomic<HWND> runnerWindow{0};
    std::atomic<int> rotateByDecode{0};
    std::atomic<uint8_t> cropFlag{1};
    std::atomic<int> imageResolutionIndex{0};
    // The images of a document given up, as rdBadDecodeImageType stores
    // them: slots 0 to 2 are the image types (infrared, colour,
    // ultraviolet), slot 3 the bad-decode image.
    static constexpr int kBadDecodeImageSlot = 3;
    std::atomic<int> badDecodeImageFlags[4] = {{1}, {1}, {1}, {0}};
    std::atomic<int> attemptsPerDocument{kAttemptsPerDocument};
    std::atomic<int> ocrbAlignment{0};
    std::atomic<int> ocrbFont{0};
    std::atomic<int> mrzLayout{0};
    std::atomic<uint8_t> goodRead{0};
    std::atomic<int> airportMode{0};
    std::atomic<int> rapidCapture{0};
    // Rapid capture's object of the camera loaded last (null for the heads
    // of types 2 and 7 and without a control channel); any thread may ask.
    std::shared_ptr<CRapidCapture> Rapid() const
    {
        std::lock_guard<std::mutex> g(m_rapidLock);
        return m_rapid;
    }
    // The format masks of the multiple-image callbacks.
    enum FormatMask { kDocumentImageFormats, kChipFaceFormats, kFaceCropFormats };
    std::atomic<int> formatMasks[3] = {};
    std::atomic<int> irFaceDetect{0};
    std::atomic<uint8_t> stable{0};
    std::atomic<int> decodeResult{0};
    std::atomic<int> presenceResult{0};
    std::atomic<uint8_t> barcodeRead{0};
    std::atomic<uint8_t> barcodePresent{0};
    std::atomic<uint8_t> documentDone{0};
    // The face finder's borders, as fractions of the image.
    enum FaceBorderSide { kBorderLeft, kBorderTop, kBorderRight, kBorderBottom };
    std::atomic<float> faceBorder[4] = {};

    // Runner only.
    std::string textSoFar;
    std::string mrzText;
    std::string presenceProfile;

    // The camera's texts, published by the runner.
    PublishedText cameraSerial;
    PublishedText firmwareText;
    std::atomic<int> cameraType{0};

    // The chip read's keys for the next wake (set by the runner with the
    // decode), and the waiter's results.
    void SetChipMrz(const epassport::ChipMrz& mrz);
    static constexpr int kCardNotSearched = -2;
    static constexpr int kCardNotFound = -1;
    static constexpr int kCardNotWanted = -3;
    std::atomic<int> cardIndex{kCardNotSearched};
    // The chip files asked for: bit n - 1 for DG n, bit 19 EF.COM, bit 20
    // EF.SOD.
    std::atomic<uint32_t> rfidDataGroups{2};
    std::atomic<int> readFinished{0};
    // Counts documents: a chip read begun for an earlier document is
    // dropped.
    std::atomic<uint32_t> documentSerial{0};

    bool OnRunnerThread() const { return std::this_thread::get_id() == m_runnerThreadId.load(); }
    bool OnWaiterThread() const { return std::this_thread::get_id() == m_waiterThreadId.load(); }
    bool HasCamera() const { return m_cameraExists.load(); }
    size_t PendingCameraCalls()
    {
        std::lock_guard<std::mutex> lock(m_callsLock);
        return m_calls.size();
    }

private:
    explicit CReaderEngine(std::unique_ptr<RfidReaderInterface> reader);

    struct CameraCall;
    int StartReadOnRunner();
    int StopReadOnRunner();
    void AnswerCameraCalls(bool run);
    void SetCamera(std::shared_ptr<CCamera> camera);
    // The lamp object follows the camera: none without one, a new one for a
    // HID head, which starts with all lamps (0xFF).
    void ManageBeacon();
    // Once a pass: the lamp state rule and the mis-read rule.
    void SignalBeacons();
    void LoseCamera();
    // Copies a new frame into the stores (into the grey store too with
    // `grey`), waiting up to ms for it.
    bool GrabFreshFrame(uint32_t ms, bool grey = false);
    // The same, for a frame that is not black.
    bool GrabPicture(bool grey = false);
    // The frame geometry and capture regions of the camera just loaded.
    void LoadCaptureSetup();
    // The state machine's steps for a present document.
    void AttemptDecode(const cv::Mat& frame);
    void GiveUp();
    void DocumentRemoved();
    void FinishDecodedDocument();
    int ProfilePresence();
    void PostAndSignal(int code);
    // Selects the light of an image type, logs it and delivers the image.
    void DeliverUnderLight(int imageType);
    void FinishChipRead(uint32_t serial, int card);
    void DeliverChipRecords();
    void EmptyChipRecords();
    void JoinEndedThreads();
    // Joins a thread that ends within waitMs; lets go of one that does not.
    // True when joined.
    bool EndThread(EngineThread& thread, uint32_t waitMs);
    // Polls on the process's clock; false when the time ran out.
    bool WaitWhile(const std::function<bool()>& condition, uint32_t ms, uint32_t stepMs);

    std::shared_ptr<CCamera> m_camera; // runner only
    mutable std::mutex m_rapidLock;    // guards m_rapid
    std::shared_ptr<CRapidCapture> m_rapid;
    void SetRapid(std::shared_ptr<CRapidCapture> rapid);
    std::unique_ptr<CBeacon> m_beacon; // runner only
    std::atomic<bool> m_cameraExists{false};
    uint32_t m_nextCameraStep = 0;     // runner only

    std::mutex m_callsLock;
    std::deque<std::shared_ptr<CameraCall>> m_calls;
    bool m_callsOpen = false; // while the runner takes calls; under m_callsLock

    // The runner's turn covers the camera, the runner window and the camera
    // calls; the waiter's the chip reader.
    EngineThread m_runner;
    std::atomic<std::thread::id> m_runnerThreadId{};
    EngineThread m_waiter;
    std::atomic<std::thread::id> m_waiterThreadId{};
    bool RunnerWanted(uint32_t generation) const
    {
        return keepRunning.load() != 0 && m_runner.IsLatest(generation);
    }
    // Set by a stop with the terminate signal, cleared by the Initialise
    // that starts a waiter: a waiter still waiting for its turn sees it.
    std::atomic<int> m_waiterStopped{0};
    // Tells the waiter to end.
    void StopWaiter();

    std::shared_ptr<EventGroup> m_events;
    AutoResetEvent m_rfidEvent;
    AutoResetEvent m_rfidTerminateEvent;
    std::unique_ptr<RfidReaderInterface> m_reader;
    CMrzExtraFormats m_extraFormats;
    std::mutex m_chipMrzLock;
    epassport::ChipMrz m_chipMrz;

    // Decode driver (runner only).
    MrzBandFinder m_bandFinder;
    MrzBand m_band;
    // The MRZ result of the last decode: the texts the chip keys come from
    // and the document code, which tells a passport. Runner only: the chip
    // read, on the waiter's thread, gets its own copy of the keys' texts.
    COcrData m_mrzResult;
};

// The library's owner holds the engine through this: destroying it
// terminates the engine's threads.
class ReaderEngineOwner : public EngineObject {
public:
    explicit ReaderEngineOwner(std::shared_ptr<CReaderEngine> engine) : m_engine(std::move(engine)) {}
    ~ReaderEngineOwner() override
    {
        if (m_engine)
            m_engine->Terminate();
    }
    CReaderEngine& Engine() { return *m_engine; }

private:
    std::shared_ptr<CReaderEngine> m_engine;
};
