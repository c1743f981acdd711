#include "CReaderEngine.h"

#include "CRapidCapture.h"

#include "CBeacon.h"
#include "CCamera.h"
#include "CFaceFinder.h"
#include "CFwDll.h"
#include "CImageCapture.h"
#include "CMrzExtraFormats.h"
#include "CRfidHardwareScan.h"
#include "EngineKey.h"
#include "EngineLog.h"
#include "FrameStores.h"
#include "ImageEncoder.h"
#include "MrzFormats.h"
#include "MrzSegmentation.h"
#include "SounderPattern.h"

#include "Clock.h"
#include "bitmap/Bitmap.h"
#include "window/Window.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr const char* kBuildBanner = "Docuvane Built Feb  5 2015 @ 17:47:40";

// The camera heads that report their firmware and FPGA versions.
bool ReportsVersions(int productId) { return productId >= 0x2003 && productId <= 0x2006; }

// The switch of the runner's processor: "1" pins it.
bool RunnerPinned()
{
    const char* value = std::getenv(CReaderEngine::kRunnerCpuSwitch);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Limits the calling thread to the first processor of its mask; a mask
// without processor 0 is left as it is.
void PinToFirstProcessor()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (pthread_getaffinity_np(pthread_self(), sizeof mask, &mask) != 0 || !CPU_ISSET(0, &mask))
        return;
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    pthread_setaffinity_np(pthread_self(), sizeof first, &first);
}

} // namespace

// A camera call queued to the runner, shared by the caller and the queue.
struct CReaderEngine::CameraCall {
    std::function<int(CCamera*)> work;
    std::mutex lock;
    std::condition_variable answered;
    bool started = false;   // the runner has begun the work
    bool withdrawn = false; // the caller gave up before that: never run
    bool done = false;
    int result = 0;
};

std::shared_ptr<CReaderEngine> CReaderEngine::Create(std::unique_ptr<RfidReaderInterface> reader)
{
    return std::shared_ptr<CReaderEngine>(new CReaderEngine(std::move(reader)));
}

CReaderEngine::CReaderEngine(std::unique_ptr<RfidReaderInterface> reader)
    : m_events(std::make_shared<EventGroup>()),
      m_rfidEvent("RFIDEvent", m_events),
      m_rfidTerminateEvent("RFIDThreadTerminate", m_events),
      m_reader(std::move(reader))
{
    status.Reset();
    // The library's static objects stand before the engine that uses them.
    EngineStatics::Instance();
    FrameStores& stores = FrameStores::Instance();
    stores.ClearColour();
    std::memset(stores.Grey(), 0, FrameStores::kGreyBytes);
    // The face finder's cascades (named by the engine key) and the extra MRZ
    // formats behind the built-in ones: both are the process's, made ready by
    // its first engine. The engine goes on without a cascade that does not
    // load (no face is found then).
    static const bool cascadesLoaded = EngineStatics::Instance().FaceFinder().LoadCascades();
    static const int extraFormatsAppended = setMrzFormatTable(&m_extraFormats.Tables(), 0);
    (void)cascadesLoaded;
    (void)extraFormatsAppended;
    CRfidHardwareScan::Instance().AddKnownReaders();
}

CReaderEngine::~CReaderEngine()
{
    // The last share goes with the last thread; one still running here is
    // the thread dropping it, which cannot wait for itself.
    m_runner.JoinUnlessSelf();
    m_waiter.JoinUnlessSelf();
}

int CReaderEngine::Initialise(int)
{
    JoinEndedThreads();
    {
        const EngineKey key;
        if (!key.Found()) {
            LogMessage(1, "\n------------------------- Registry Key not found - Use Default values "
                          "-------------------------");
        } else {
            LogMessage(1, "\n------------------------- Registry Found - Use Registry values "
                          "-------------------------");
            logLevel = static_cast<int>(key.Dword("Log"));
            if (logLevel != 0)
                OpenLogFile(EngineLogPath(), true);
        }
    }
    LogMessage(1, "\n////////////////////////////////////////////////////////////////////////////////");
    LogMessage(1, "%s", kBuildBanner);
    LogMessage(1, "Session Starts\n");
    InitMrzWindow(kOcrWidth, kOcrHeight);

    const std::shared_ptr<CReaderEngine> self = shared_from_this();
    // A runner or waiter let go by a forced stop may still be in a host
    // callback: the new one starts now and takes over once that one has
    // returned and cleaned up (the old one then leaves its loop). Only a
    // call from the thread itself, which is ending, starts none.
    if (!m_runner.Thread().joinable()) {
        keepRunning = 1;
        m_runner.Start([self](uint32_t number) { self->Runner(number); });
    }
    if (!m_waiter.Thread().joinable()) {
        // The terminate signal stays until the new waiter has its turn: a
        // waiter let go leaves on it when it returns to its wait.
        m_rfidEvent.Reset();
        m_waiterStopped = 0;
        m_waiter.Start([self](uint32_t number) { self->RfidThreadProc(number); });
    }
    LogMessage(1, "hRunner = %X, RunnerID = %X", static_cast<unsigned>(m_runner.Thread().native_handle()),
               static_cast<unsigned>(std::hash<std::thread::id>()(m_runner.Thread().get_id())));
    return 1;
}

void CReaderEngine::JoinEndedThreads()
{
    // A Terminate called from one of the engine's own threads left them
    // ending: they end within their own bounds, or are let go.
    if (m_runner.Thread().joinable() && !OnRunnerThread()) {
        keepRunning = 0;
        EndThread(m_runner, kTerminateWaitMs);
    }
    if (m_waiter.Thread().joinable() && !OnWaiterThread()) {
        StopWaiter();
        EndThread(m_waiter, kWaiterEndWaitMs);
    }
}

void CReaderEngine::StopWaiter()
{
    m_waiterStopped = 1;
    m_rfidTerminateEvent.Set();
}

bool CReaderEngine::EndThread(EngineThread& engineThread, uint32_t waitMs)
{
    std::thread& thread = engineThread.Thread();
    if (!thread.joinable())
        return true;
    const std::atomic<int>& running = engineThread.Running();
    if (WaitWhile([&running] { return running.load() != 0; }, waitMs, 1)) {
        thread.join();
        return true;
    }
    thread.detach();
    return false;
}

bool CReaderEngine::WaitWhile(const std::function<bool()>& condition, uint32_t ms, uint32_t stepMs)
{
    const uint64_t deadline = platform::NowMs() + ms;
    while (condition()) {
        if (platform::NowMs() >= deadline)
            return false;
        platform::SleepMs(stepMs);
    }
    return true;
}

void CReaderEngine::ResetDocumentState(int counter)
{
    for (auto& c : diagnosticCounters)
        c = counter;
    status.Clear({StatusWords::Passport, StatusWords::RfidChipPresent, StatusWords::DecodeInProgress,
                  StatusWords::MrzDecoded, StatusWords::RfidDataSent, StatusWords::BadDecode,
                  StatusWords::DocumentInProcess});
    // A new document: its attempts from the start, and a chip read of the
    // one before it does not count for it.
    attemptCountdown = attemptsPerDocument.load();
    cardIndex = kCardNotSearched;
    readFinished = 0;
    ++documentSerial;
}

void CReaderEngine::PostHostMessage(int code, int lParam)
{
    const HWND host = hostWindow.load();
    if (!platform::IsWindowHandle(host))
        return;
    uint32_t error = 0;
    if (!platform::PostWindowMessage(host, WM_READER_NOTIFY, static_cast<uintptr_t>(code), lParam, &error))
        LogMessage(1, "\n\n                                  Post Message error %x %x", error, code);
}

void CReaderEngine::SetChipMrz(const epassport::ChipMrz& mrz)
{
    std::lock_guard<std::mutex> lock(m_chipMrzLock);
    m_chipMrz = mrz;
}

void CReaderEngine::WakeRfidWaiter() { m_rfidEvent.Set(); }

// ---- Camera calls -------------------------------------------------------

int CReaderEngine::OnCamera(std::function<int(CCamera*)> work)
{
    if (OnRunnerThread())
        return work(m_camera.get());
    auto call = std::make_shared<CameraCall>();
    call->work = std::move(work);
    {
        std::lock_guard<std::mutex> lock(m_callsLock);
        if (!m_callsOpen)
            return 0;
        m_calls.push_back(call);
    }
    std::unique_lock<std::mutex> lock(call->lock);
    if (call->answered.wait_for(lock, std::chrono::milliseconds(kCameraCallWaitMs), [&] { return call->done; }))
        return call->result;
    // Not begun in time: withdrawn, so the work never runs after its caller
    // (and what it refers to) has gone. Work the runner has begun is waited
    // for to its end.
    if (!call->started) {
        call->withdrawn = true;
        return 0;
    }
    call->answered.wait(lock, [&] { return call->done; });
    return call->result;
}

// Answers the queued calls: runs them, or, when the runner ends, answers 0.
void CReaderEngine::AnswerCameraCalls(bool run)
{
    std::deque<std::shared_ptr<CameraCall>> calls;
    {
        std::lock_guard<std::mutex> lock(m_callsLock);
        calls.swap(m_calls);
        if (!run)
            m_callsOpen = false; // the runner ends: no call is taken after this
    }
    for (const auto& call : calls) {
        {
            std::lock_guard<std::mutex> lock(call->lock);
            if (call->withdrawn)
                continue;
            call->started = run;
        }
        const int result = run ? call->work(m_camera.get()) : 0;
        {
            std::lock_guard<std::mutex> lock(call->lock);
            call->result = result;
            call->done = true;
        }
        call->answered.notify_all();
    }
}

void CReaderEngine::SetRapid(std::shared_ptr<CRapidCapture> rapid)
{
    // The streaming thread's start-frame test goes before the object that set
    // it.
    if (m_camera && m_rapid && m_rapid->IsCapable())
        m_camera->Grabber().SetRapidCapture(nullptr, 0);
    {
        std::lock_guard<std::mutex> g(m_rapidLock);
        m_rapid = std::move(rapid);
    }
    rapidCapture = m_rapid && m_rapid->IsCapable() ? 1 : 0;
}

void CReaderEngine::SetCamera(std::shared_ptr<CCamera> camera)
{
    SetRapid(nullptr);
    m_camera = std::move(camera);
    m_cameraExists = m_camera != nullptr;
}

// ---- The runner ---------------------------------------------------------

void CReaderEngine::Runner(uint32_t generation)
{
    std::unique_lock<std::timed_mutex> turn;
    if (!m_runner.TakeTurn(turn, [this, generation] { return RunnerWanted(generation); }))
        return;
    RunnerBegin();
    while (RunnerWanted(generation))
        RunnerPass();
    RunnerEnd();
}

void CReaderEngine::RunnerBegin()
{
    m_runnerThreadId = std::this_thread::get_id();
    m_nextCameraStep = platform::TickDeadline(platform::GetTickCount(), kFirstCameraStepMs);
    if (RunnerPinned())
        PinToFirstProcessor();
    runnerAlive = 1;
    {
        std::lock_guard<std::mutex> lock(m_callsLock);
        m_callsOpen = true;
    }
    runnerWindow = platform::CreateWindowHandle(kRunnerWindowTitle);
    FrameStores& stores = FrameStores::Instance();
    stores.ClearColour();
    std::memset(stores.Grey(), 0, FrameStores::kGreyBytes);
    stores.ClearLabels();
    PostHostMessage(RN_RUNNER_STARTED, 0);
    SetCamera(nullptr);
    if (barcodeClient)
        barcodeClient->Load();
    if (!fwDLLGlobal::FwDll().IsLoaded())
        fwDLLGlobal::FwDll().LoadUpdater(0, 0);
}

void CReaderEngine::RunnerPass()
{
    PumpMessages();
    if (platform::TickReached(platform::GetTickCount(), m_nextCameraStep)) {
        m_nextCameraStep = platform::TickDeadline(platform::GetTickCount(), kCameraStepMs);
        ManageCamera();
        ManageBeacon();
    }
    // Reading asked for before the camera was ready starts once it is.
    if (startReadWhenReady != 0 && status.Get(StatusWords::CameraReady) != 0 && startReadWhenReady.exchange(0) != 0) {
        ResetDocumentState(-1);
        StartReadOnRunner();
    }
    ProcessFrame();
    // Then the lamps' state rule and the mis-read rule.
    SignalBeacons();
    platform::SleepMs(kRunnerPassSleepMs);
}

void CReaderEngine::RunnerEnd()
{
    RunnerCleanup();
    AnswerCameraCalls(false);
    runnerAlive = 0;
    LogMessage(1, "RD::VR::OCR Runner exits\n");
    LogMessage(1, "RD::VR::<<<<<<<<<<<<<Session Ends>>>>>>>>>>>>>");
    if (barcodeClient)
        barcodeClient->Unload();
}

void CReaderEngine::RunnerCleanup()
{
    if (m_beacon) {
        m_beacon->SendAll();
        m_beacon.reset();
    }
    LogMessage(1, "RD::VR::OCR Runner exitting");
    status.Clear({StatusWords::Passport, StatusWords::MrzDecoded, StatusWords::CameraReady});
    if (m_camera) {
        m_camera->changeResolution(status.Snapshot(), 1, 1);
        m_camera->AbortCamera();
        PostHostMessage(RN_CAMERA_LOST, 0);
        SetCamera(nullptr);
    }
    platform::DestroyWindowHandle(runnerWindow.exchange(0));
}

void CReaderEngine::PumpMessages()
{
    const HWND window = runnerWindow.load();
    platform::MSG msg;
    bool takeImage = false;
    platform::MSG image;
    while (platform::PeekWindowMessage(window, msg, true)) {
        switch (msg.message) {
        case platform::WM_DEVICECHANGE:
        case platform::WM_USER + 2:
        case platform::WM_USER + 3:
            LogMessage(1, "                              RD::VR::WM_DEVICECHANGE received via message pump %x  %x",
                       static_cast<unsigned>(msg.lParam), static_cast<unsigned>(msg.wParam));
            break;
        case kStopRunnerMessage:
            LogMessage(1, "                              RD::VR::WM_DEVICECHANGE received via message pump %x  %x",
                       static_cast<unsigned>(msg.lParam), static_cast<unsigned>(msg.wParam));
            keepRunning = 0;
            break;
        case WM_READER_TAKE_IMAGE:
            takeImage = true;
            image = msg;
            break;
        case kTimerMessage:
            break;
        default:
            LogMessage(1, "RD::VR:: Unknown Message Received via message pump. Message ID %u (0x%x)", msg.message,
                       msg.message);
            break;
        }
    }
    if (takeImage)
        TakeSingleImage(static_cast<int>(image.wParam), static_cast<int>(image.lParam));
    AnswerCameraCalls(true);
}

void CReaderEngine::LoseCamera()
{
    status.Clear({StatusWords::Passport, StatusWords::RfidChipPresent, StatusWords::MrzDecoded,
                  StatusWords::RfidDataSent, StatusWords::DecodeInProgress, StatusWords::BadDecode,
                  StatusWords::CameraReady, StatusWords::Reading});
    firmwareText.Set("");
    cameraSerial.Set("");
    cameraType = 0;
    goodRead = 0;
    LogMessage(1, "RD::VR::Camera Aborted C %u, S %u, B%u", m_camera->IsStarted() ? 1u : 0u,
               m_camera->IsRunning() ? 1u : 0u, static_cast<unsigned>(status.Get(StatusWords::DecodeInProgress)));
    PostHostMessage(RN_CAMERA_LOST, 0);
    // The abort closes the camera's control link, once.
    m_camera->AbortCamera();
    SetCamera(nullptr);
}

void CReaderEngine::ManageCamera()
{
    if (status.Get(StatusWords::CameraReady) != 0 && m_camera) {
        if (m_camera->GrabNow() != 0)
            return;
        LoseCamera();
        return;
    }
    if (!m_camera) {
        std::shared_ptr<CCamera> camera;
        try {
            camera = std::make_shared<CCamera>(sounder.load());
        } catch (const std::bad_alloc&) {
        }
        if (camera) {
            SetCamera(std::move(camera));
            LogMessage(1, "RD::VR::New Camera Created");
        } else {
            PostHostMessage(RN_CAMERA_FAILED, 0);
            LogMessage(1, "RD::VR::Unable to create new Camera - aborting API");
        }
        return;
    }
    if (LoadHardware() == 0 || !m_camera)
        return;
    cameraSerial.Set(m_camera->GetSerialNumber());
    cameraType = m_camera->GetCameraType();
    LogMessage(1, "RD::VR::Running Serial Number: %s", m_camera->GetSerialNumber().c_str());
    LogMessage(1, "RD::VR::Init Complete - Width %u, Height %u", m_camera->GetWidth(), m_camera->GetHeight());
    status.Clear({StatusWords::Passport, StatusWords::RfidChipPresent, StatusWords::MrzDecoded,
                  StatusWords::RfidDataSent, StatusWords::DecodeInProgress, StatusWords::BadDecode});
    status.Set(StatusWords::CameraReady, 1);
    m_camera->Sound(kSoundGoodRead, 0);
    CRfidHardwareScan::Instance().Scan();
    PostHostMessage(RN_CAMERA_READY, 0);
    SelectIllumination(m_camera.get(), 0);
}

int CReaderEngine::LoadHardware()
{
    if (m_camera->Start() != 0) {
        SetCamera(nullptr);
        return 0;
    }
    const int loaded = m_camera->InitialiseHardware();
    // Rapid capture's object belongs to the camera it was made for; the
    // heads of types 2 and 7 have none, and without it the flag is off. A
    // capable head gets its registers and lights, and the camera its
    // start-frame test.
    SetRapid(nullptr);
    if (!m_camera->IsLowResolutionType() && m_camera->IsHidCamera()) {
        CHIDInterface* const hid = &m_camera->Hid();
        auto rapid = std::make_shared<CRapidCapture>(
            [hid](uint8_t c, uint8_t sub, uint8_t a, uint8_t b) { return hid->SendCommand2(c, sub, a, b); });
        if (rapid->IsCapable()) {
            CRapidCapture::Illumination records[CRapidCapture::kIlluminationRecords];
            for (int i = 0; i < CRapidCapture::kIlluminationRecords; ++i)
                records[i] = m_camera->GetIllumination(i);
            rapid->ConfigureForType(m_camera->GetCameraType(), records, status.Get(StatusWords::IrImages) != 0,
                                    status.Get(StatusWords::ColourImages) != 0, status.Get(StatusWords::UvImages) != 0);
            m_camera->Grabber().SetRapidCapture(
                [](const uint8_t* data, size_t length) { return CRapidCapture::IsStartFrame(data, length) == 1; },
                rapid->GetCycle().frames);
            // The new camera is switched to rapid mode at the next frame.
            ForgetRapidMode();
        }
        SetRapid(std::move(rapid));
    }
    attemptsPerDocument = kAttemptsPerDocument;
    if (barcodeClient) {
        const auto barcode = callbacks.barcode.Get();
        barcodeClient->Configure(m_camera->GetCameraType(), barcode.function, barcode.context);
    }
    if (!m_camera->IsLowResolutionType() && m_camera->GetCameraType() == 6)
        cropFlag = 0;
    LoadCaptureSetup();
    if (ReportsVersions(m_camera->GetProductId())) {
        const uint8_t* camera = m_camera->GetFirmwareVersion();
        const uint8_t* fpga = m_camera->GetFpgaVersion();
        char text[96];
        std::snprintf(text, sizeof text, "Camera %02u%02u; FPGA %02u%02u",
                      static_cast<unsigned>(static_cast<int8_t>(camera[0])),
                      static_cast<unsigned>(static_cast<int8_t>(camera[1])),
                      static_cast<unsigned>(static_cast<int8_t>(fpga[0])),
                      static_cast<unsigned>(static_cast<int8_t>(fpga[1])));
        firmwareText.Set(text);
    }
    fwDLLGlobal::FwDll().SetDevice(CCamera::kVendorId, m_camera->GetProductId());
    return loaded;
}

// ---- Lamps and sounder ---------------------------------------------------

namespace {

int SendCameraCommand(CCamera* camera, uint32_t number, uint8_t command, uint8_t subCommand, uint16_t value)
{
    return camera->SetProperty(number, command, subCommand, value);
}

} // namespace

void CReaderEngine::ManageBeacon()
{
    if (m_beacon && (!m_camera || m_beacon->Camera() != m_camera.get()))
        m_beacon.reset();
    if (m_camera && m_camera->IsHidCamera() && !m_beacon) {
        m_beacon = std::make_unique<CBeacon>(m_camera.get(), SendCameraCommand, 1);
        m_beacon->SendAll();
    }
}

void CReaderEngine::SignalBeacons()
{
    const __DOCUVANESTATUS words = status.Snapshot();
    if (m_beacon && m_camera) {
        m_beacon->Update(words, goodRead.load(), barcodeRead.load(), barcodePresent.load());
        if (!m_beacon->HoldMisread()) {
            m_camera->Sound(kSoundBadRead, 0);
            m_beacon->SignalBad();
            platform::SleepMs(kMisreadPauseMs);
            LogMessage(1, "\nMis-read. ");
        }
        return;
    }
    if (!misreadTest(words, goodRead.load()) && m_camera)
        m_camera->Sound(kSoundBadRead, 0);
}

void CReaderEngine::BeaconAttempt()
{
    if (m_beacon)
        m_beacon->Update(status.Snapshot(), 0, 0, 0);
}

void CReaderEngine::BeaconGood()
{
    if (m_beacon)
        m_beacon->SignalGood();
}

void CReaderEngine::BeaconBad()
{
    if (m_beacon)
        m_beacon->SignalBad();
}

void CReaderEngine::BeaconReady()
{
    if (m_beacon)
        m_beacon->SignalReady();
}

int CReaderEngine::Sound(int pattern) { return m_camera ? m_camera->Sound(pattern, 0) : 1; }

int CReaderEngine::SetBeacon(int red, int on, int)
{
    enum { kNotSent, kSent, kRefused };
    const int outcome = OnCamera([red, on](CCamera* camera) {
        if (camera == nullptr || camera->GetWidth() == 0)
            return static_cast<int>(kNotSent);
        // A HID head takes the lamps as an indicator command; its property 0
        // is no register (a 32-bit write would land in its NVRAM).
        bool sent;
        if (camera->IsHidCamera())
            sent = camera->SetProperty(0, CBeacon::kCommand, CBeacon::kSubCommand,
                                       DirectLampState(red != 0, on != 0)) == 1;
        else
            sent = camera->SetProperty(0, DirectLampRegister(red != 0, on != 0)) == 0;
        return static_cast<int>(sent ? kSent : kRefused);
    });
    // The lamp is given its time outside the camera call.
    if (outcome != kNotSent)
        platform::SleepMs(kLampSleepMs);
    return outcome == kSent ? 1 : 0;
}

int CReaderEngine::SounderDirect(int pattern)
{
    return OnCamera([pattern](CCamera* camera) { return camera != nullptr && camera->Sound(pattern & 0xFF, 1) == 0; });
}

void CReaderEngine::SetSounder(int on)
{
    sounder = on;
    OnCamera([on](CCamera* camera) {
        if (camera != nullptr)
            camera->SetSounderEnabled(on);
        return 1;
    });
}

int CReaderEngine::EnableServiceSounder(int on)
{
    return OnCamera([on](CCamera* camera) {
        if (camera == nullptr)
            return 0;
        camera->SetServiceSounder(on);
        return 1;
    });
}

int CReaderEngine::RfidHardwareStatus() const { return CRfidHardwareScan::Instance().Result(); }

int CReaderEngine::StartRead()
{
    return OnCamera([this](CCamera*) { return StartReadOnRunner(); });
}

int CReaderEngine::StopRead()
{
    startReadWhenReady = 0;
    return OnCamera([this](CCamera*) { return StopReadOnRunner(); });
}

int CReaderEngine::StartReadOnRunner()
{
    if (!m_camera || !m_camera->IsStarted())
        return 0;
    if (m_camera->IsRunning())
        return 1;
    if (m_camera->Run() != 0) {
        status.Set(StatusWords::Reading, 0);
        return 0;
    }
    if (m_camera->GetCameraType() == 6)
        idleIllumination = 4;
    SelectIllumination(m_camera.get(), idleIllumination.load());
    status.Set(StatusWords::Reading, 1);
    if (RapidOn())
        Rapid()->SetRapidMode(1);
    if (barcodeClient)
        barcodeClient->ClearResults();
    attemptCountdown = attemptsPerDocument.load();
    return 1;
}

int CReaderEngine::StopReadOnRunner()
{
    if (!m_camera || !m_camera->IsRunning() || !m_camera->IsStarted())
        return 0;
    if (m_camera->Stop() != 0)
        return 0;
    SelectIllumination(m_camera.get(), 0);
    status.Set(StatusWords::Reading, 0);
    return 1;
}

// ---- Stopping -----------------------------------------------------------

int CReaderEngine::Terminate()
{
    keepRunning = 0;
    startReadWhenReady = 0;
    if (OnRunnerThread() || OnWaiterThread()) {
        // Called back from one of the engine's own threads: they end on
        // their own; the next Initialise, Terminate or unload joins them.
        StopWaiter();
        return 1;
    }
    const uint64_t deadline = platform::NowMs() + kTerminateWaitMs;
    const auto alive = [this] { return runnerAlive.load() != 0; };
    WaitWhile(alive, kTerminateWaitMs, 1);
    bool forced = false;
    if (runnerAlive != 0 || HasCamera()) {
        LogMessage(1, "RD::Terminate::Begins");
        status.Clear({StatusWords::Reading, StatusWords::Passport});
        const uint64_t now = platform::NowMs();
        WaitWhile(alive, now < deadline ? static_cast<uint32_t>(deadline - now) : 0, 1);
        if (runnerAlive == 0 && status.Get(StatusWords::CameraReady) == 0) {
            LogMessage(1, "RD::Terminate::Complete");
        } else {
            // The runner does not end: it is let go with its share of the
            // engine and cleans up after itself when it returns.
            forced = true;
            runnerAlive = 0;
            LogMessage(1, "RD::Terminate::Forced Complete");
        }
    }
    if (m_runner.Thread().joinable()) {
        if (forced)
            m_runner.Thread().detach();
        else
            EndThread(m_runner, kTerminateWaitMs);
    }
    StopWaiter();
    if (m_waiter.Thread().joinable()) {
        if (!EndThread(m_waiter, kWaiterEndWaitMs))
            LogDebugMessage(0, "RD::Terminate::RFID Thread left running");
    }
    return 1;
}

void CReaderEngine::KillRunner()
{
    if (runnerAlive == 0 && status.Get(StatusWords::CameraReady) == 0)
        return;
    status.Clear({StatusWords::CameraReady, StatusWords::Reading});
    keepRunning = 0;
    if (m_runner.Thread().joinable())
        m_runner.Thread().detach();
}

// ---- Frames and images --------------------------------------------------

bool CReaderEngine::StoresHoldBlackFrame()
{
    // Two sample pixels of the colour store: both black is the camera's
    // frame between two settings.
    const uint8_t* colour = FrameStores::Instance().ColourToRead();
    const uint8_t* a = colour + 200 * FrameStores::kColourStride + 400 * 3;
    const uint8_t* b = colour + 150 * FrameStores::kColourStride + 450 * 3;
    return a[0] == 0 && a[1] == 0 && a[2] == 0 && b[0] == 0 && b[1] == 0 && b[2] == 0;
}

void CReaderEngine::WaitFrames(int count)
{
    if (count <= 0 || !m_camera)
        return;
    const int rows = static_cast<int>(m_camera->GetHeight());
    uint64_t deadline = platform::NowMs() + static_cast<uint64_t>(count + 1) * kFramePeriodMs;
    int seen = 0;
    bool lastBlack = false;
    while (seen < count && platform::NowMs() < deadline && keepRunning != 0) {
        if (m_camera->CopyFrame(0, rows, 0, 0, 0) == 0) {
            lastBlack = StoresHoldBlackFrame();
            if (lastBlack) {
                LogMessage(1, ">>>>> !!!!! BLACK FRAME RECEIVED !!!!! <<<<<");
                ++seen;
            }
        }
        platform::SleepMs(1);
    }
    // The stores hold a black frame: the picture after it is awaited, each
    // further black frame giving one more frame period, at most as long again
    // as the wait for the black frames.
    const uint64_t cap = platform::NowMs() + static_cast<uint64_t>(count + 1) * kFramePeriodMs;
    deadline = platform::NowMs() + kFramePeriodMs;
    while (platform::NowMs() < std::min(deadline, cap) && keepRunning != 0) {
        if (m_camera->CopyFrame(0, rows, 0, 0, 0) == 0) {
            if (!StoresHoldBlackFrame())
                return;
            deadline = platform::NowMs() + kFramePeriodMs;
        }
        platform::SleepMs(1);
    }
}

bool CReaderEngine::GrabFreshFrame(uint32_t ms, bool grey)
{
    const uint64_t deadline = platform::NowMs() + ms;
    while (keepRunning != 0 && m_camera) {
        if (m_camera->CopyFrame(0, static_cast<int>(m_camera->GetHeight()), 0, grey ? 1 : 0, rapidCapture.load()) == 0)
            return true;
        if (platform::NowMs() >= deadline)
            return false;
        platform::SleepMs(1);
    }
    return false;
}

bool CReaderEngine::GrabPicture(bool grey)
{
    // A black frame still in the stores is no image of the document: the
    // picture after it is awaited, within the same bound.
    const uint64_t deadline = platform::NowMs() + kFreshFrameWaitMs;
    while (GrabFreshFrame(kFreshFrameWaitMs, grey)) {
        if (!StoresHoldBlackFrame())
            return true;
        if (platform::NowMs() >= deadline)
            return false;
    }
    return false;
}

void CReaderEngine::TakeSingleImage(int illumination, int highResolution)
{
    if (!m_camera) {
        // The host waits for the image's end: it is told even without one.
        LogMessage(1, "ICI::Waiting for system to boot");
        PostHostMessage(RN_DOCUMENT_DONE, 0);
        return;
    }
    // Every end leaves the camera at the size and in the streaming state it
    // was found in, back on the idle light, and tells the host.
    int foundIndex = 1;
    for (int i = 0; i < 5; ++i)
        if (CCamera::kResolutions[i].width == m_camera->GetWidth() &&
            CCamera::kResolutions[i].height == m_camera->GetHeight())
            foundIndex = i;
    const bool wasStreaming = m_camera->IsRunning();
    const auto finish = [&](bool settle) {
        if (!wasStreaming && m_camera->IsRunning()) {
            LogMessage(1, "Stopping Camera (%u, %u)", static_cast<unsigned>(illumination),
                       static_cast<unsigned>(highResolution));
            m_camera->Stop();
        }
        m_camera->changeResolution(status.Snapshot(), foundIndex, 1);
        SelectIllumination(m_camera.get(), idleIllumination.load());
        // A stopped camera sends no frames to wait for.
        if (settle && m_camera->IsRunning()) {
            WaitFrames(settleFrames.load());
            GrabFreshFrame(kFreshFrameWaitMs);
        }
        PostHostMessage(RN_DOCUMENT_DONE, 0);
        LogMessage(1, "ICI::Completes(%u, %u)", static_cast<unsigned>(illumination),
                   static_cast<unsigned>(highResolution));
    };

    const int resolutionIndex = highResolution != 0 ? imageResolutionIndex.load() : 1;
    m_camera->changeResolution(status.Snapshot(), resolutionIndex, 1);
    LogMessage(1, "ICI::Starts(%u, %u)", static_cast<unsigned>(illumination), static_cast<unsigned>(highResolution));
    if (!m_camera->IsRunning()) {
        LogMessage(1, "ICI::Starting Camera");
        if (m_camera->Run() != 0) {
            LogMessage(1, "ICI::Camera doesn't start");
            finish(false);
            return;
        }
        if (!WaitWhile([this] { return !m_camera->IsRunning(); }, kStreamingWaitMs, 1)) {
            LogMessage(1, "ICI::Camera unable to take picture. Error Code 001432");
            finish(false);
            return;
        }
    }
    if (cropFlag != 0) {
        // The document's place, from a frame under infrared: the image is cut
        // and straightened by it.
        SelectIllumination(m_camera.get(), 0);
        WaitFrames(settleFrames.load() + 4);
        GrabFreshFrame(kFreshFrameWaitMs);
        const bool rapidWindow = rapidCapture != 0 && wasStreaming;
        const int width = rapidWindow ? kOcrWidth : static_cast<int>(m_camera->GetWidth());
        const int height = rapidWindow ? kOcrHeight : static_cast<int>(m_camera->GetHeight());
        CImageCapture& capture = EngineStatics::Instance().ImageCapture();
        capture.LoadFrame(0, 0, width, height);
        capture.AnalyseFrame(width, height);
        if (illumination != 0)
            SelectIllumination(m_camera.get(), illumination);
    } else {
        SelectIllumination(m_camera.get(), illumination);
    }
    if (RapidOn()) {
        WaitFrames(1);
        RapidSingleImage(illumination);
        finish(true);
        return;
    }
    WaitFrames(settleFrames.load());
    // Uncropped, the image is the region of the size it was taken at.
    DeliverImage(illumination, resolutionIndex);
    finish(true);
}

// ---- The RFID waiter ----------------------------------------------------

int CReaderEngine::RfidThreadProc() { return RfidThreadProc(m_waiter.Latest()); }

int CReaderEngine::RfidThreadProc(uint32_t number)
{
    const auto wanted = [this, number] { return m_waiterStopped.load() == 0 && m_waiter.IsLatest(number); };
    std::unique_lock<std::timed_mutex> turn;
    if (!m_waiter.TakeTurn(turn, wanted))
        return 1;
    // A terminate signal left for a waiter let go before this one is not
    // this waiter's: a stop of its own has set the flag too.
    m_rfidTerminateEvent.Reset();
    m_waiterThreadId = std::this_thread::get_id();
    // The last successful initialisation not yet followed by a disconnect.
    bool open = false;
    while (wanted()) {
        if (AutoResetEvent::WaitAny({&m_rfidTerminateEvent, &m_rfidEvent}) != 1)
            break;
        const uint32_t serial = documentSerial.load();
        epassport::ChipMrz mrz;
        {
            std::lock_guard<std::mutex> lock(m_chipMrzLock);
            mrz = m_chipMrz;
        }
        if (!m_reader || m_reader->Initialise() != 1) {
            LogDebugMessage(0, "\nRFID:: Can' initialise Reader");
            // No card can be read: the document finishes without one.
            FinishChipRead(serial, -1);
            continue;
        }
        open = true;
        platform::SleepMs(kCardSearchDelayMs);
        const int card = m_reader->CardAvailable(-1);
        if (documentSerial.load() == serial) {
            cardIndex = card;
            readFinished = 0;
        }
        if (card < 0) {
            LogDebugMessage(0, "\nRFID::No Cards available %d", card);
            continue;
        }
        status.Set(StatusWords::RfidChipPresent, 1);
        LogDebugMessage(0, "\nRD::GrabAndDecode::RFID Present\n");
        if (m_reader->Connect() != 1) {
            LogDebugMessage(0, "\nRFID::Can't connect to card");
            FinishChipRead(serial, card);
            continue;
        }
        LogDebugMessage(0, "\nRFID Connect t\n");
        if (m_reader->Read(mrz) != 1) {
            LogDebugMessage(0, "\nCan't Read Card t\n");
            EmptyChipRecords();
            FinishChipRead(serial, card);
            continue;
        }
        // A read that began for a document that has gone since is dropped.
        if (documentSerial.load() == serial)
            DeliverChipRecords();
        else
            LogDebugMessage(0, "\nRFID::Read of an earlier document dropped");
        EmptyChipRecords();
        if (m_reader->Disconnect() == 1)
            open = false;
        FinishChipRead(serial, card);
    }
    if (open && m_reader)
        m_reader->Disconnect();
    return 1;
}

void CReaderEngine::FinishChipRead(uint32_t serial, int card)
{
    if (documentSerial.load() != serial)
        return;
    cardIndex = card;
    readFinished = 1;
}

void CReaderEngine::DeliverChipRecords()
{
    const uint32_t mask = rfidDataGroups.load();
    const auto data = callbacks.rfidData.Get();
    for (int i = 0; i <= kLastChipRecordBit; ++i) {
        const uint32_t bit = 1u << i;
        epassport::GroupRecord& record = m_reader->Record(i + 1);
        if ((mask & bit) == 0)
            continue;
        if (!record.data.empty() && record.length > 0) {
            status.Set(StatusWords::RfidDataSent, 1);
            if (data.function != nullptr) {
                // The record holds `length` bytes once read; never more than it has.
                const int count = static_cast<int>(std::min<size_t>(record.data.size(), record.length));
                data.function(data.context, record.data.data(), count, bit);
                LogDebugMessage(0, "\nRFID Callback function %d", i + 1);
            }
        } else if (i == 0) {
            LogDebugMessage(0, "\nRFID Callback function %d", 1);
        }
    }
    if ((mask & 2u) == 0)
        return;
    const HBITMAP face = m_reader->FaceBitmap();
    if (face == 0 || m_reader->Record(2).data.empty())
        return;
    const auto image = callbacks.image.Get();
    if (image.function != nullptr)
        image.function(image.context, 3, face);
    const auto multiple = callbacks.multipleChipImage.Get();
    if (multiple.function != nullptr) {
        const std::vector<uint8_t>& bytes = m_reader->FaceImage();
        const cv::Mat decoded = decodeFaceImage(bytes.data(), bytes.size());
        if (!decoded.empty())
            deliverEncodedImages(multiple.function, multiple.context, 3, decoded,
                                 formatMasks[kChipFaceFormats].load(), NvramResolution());
    }
}

void CReaderEngine::EmptyChipRecords()
{
    for (int i = 0; i < epassport::RFID::kRecordCount; ++i) {
        epassport::GroupRecord& record = m_reader->Record(i);
        record.data.clear();
        record.data.shrink_to_fit();
        record.length = 0;
    }
}
