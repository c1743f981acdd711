// The engine object without a camera: its first values, the engine key and
// the log, the per-document reset, the host's notifications, the runner's
// window and messages, camera calls from host threads, and stopping from
// any thread.
#include "CReaderEngine.h"
#include "EngineLogRoot.h"

#include "CCamera.h"
#include "CFaceFinder.h"
#include "Clock.h"
#include "E2eSupport.h"
#include "EngineKey.h"
#include "MrzContent.h"
#include "MrzFormats.h"
#include "MrzRenderer.h"
#include "registry/Registry.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

void SetEngineDword(const char* name, uint32_t value)
{
    platform::reg::Key key;
    ASSERT_EQ(platform::reg::Key::Create(platform::reg::Hive::LocalMachine, EngineKey::kPath,
                                         platform::reg::kKeyAllAccess, key),
              platform::reg::kSuccess);
    ASSERT_EQ(key.SetDword(name, value), platform::reg::kSuccess);
}

// The notification codes posted to a window so far.
std::vector<int> Notifications(HWND window)
{
    std::vector<int> codes;
    platform::MSG msg;
    while (platform::PeekWindowMessage(window, msg, true))
        if (msg.message == WM_READER_NOTIFY)
            codes.push_back(static_cast<int>(msg.wParam));
    return codes;
}

struct ReaderEngine : EngineLogRoot {
    std::shared_ptr<CReaderEngine> engine = CReaderEngine::Create();
    HWND host = platform::CreateWindowHandle("host");

    void TearDown() override
    {
        engine->Terminate();
        platform::DestroyWindowHandle(host);
        EngineLogRoot::TearDown();
    }

    // The runner stepped on a thread of the test's.
    std::thread StepRunner()
    {
        engine->keepRunning = 1;
        return std::thread([e = engine] {
            e->RunnerBegin();
            while (e->keepRunning != 0)
                e->RunnerPass();
            e->RunnerEnd();
        });
    }

    // A host thread whose camera call holds the runner until `release`;
    // `inside` once it does.
    std::thread HoldRunner(std::atomic<bool>& inside, std::atomic<bool>& release)
    {
        return std::thread([&, e = engine] {
            e->OnCamera([&](CCamera*) {
                inside = true;
                while (!release)
                    std::this_thread::yield();
                return 1;
            });
        });
    }
};

} // namespace

TEST_F(ReaderEngine, starts_with_its_first_values)
{
    const __DOCUVANESTATUS s = engine->status.Snapshot();
    const int32_t* words = &s.CameraReady;
    for (int i = 0; i < StatusWords::kCount; ++i)
        EXPECT_EQ(words[i], i == StatusWords::ColourImages ? 1 : 0) << "word " << i;
    EXPECT_EQ(engine->settleFrames, 2);
    EXPECT_EQ(engine->attemptCountdown, 6);
    EXPECT_EQ(engine->attemptsPerDocument, 6);
    EXPECT_EQ(engine->cropFlag, 1);
    EXPECT_EQ(engine->badDecodeImageFlags[0], 1);
    EXPECT_EQ(engine->badDecodeImageFlags[1], 1);
    EXPECT_EQ(engine->badDecodeImageFlags[2], 1);
    EXPECT_EQ(engine->badDecodeImageFlags[3], 0);
    EXPECT_EQ(engine->keepRunning, 0);
    EXPECT_EQ(engine->callbacks.mrz.Get().function, nullptr);
    EXPECT_FALSE(engine->HasCamera());
}

TEST_F(ReaderEngine, the_first_engine_loads_the_face_cascades_and_appends_the_extra_formats)
{
    // A page with the fixture's portrait in its place: nothing in this
    // program but the engine loads the face finder's cascades.
    const cv::Mat portrait = cv::imread(TARSEL_FACE_FIXTURE, cv::IMREAD_COLOR);
    ASSERT_FALSE(portrait.empty());
    mrzrender::MrzRenderer renderer;
    mrzrender::Rng rng(31);
    const cv::Mat page = renderer
                             .RenderPage(mrzrender::DocFormat::TD3, mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3),
                                         mrzrender::Degradation::Nominal(), rng, portrait)
                             .image;
    ASSERT_FALSE(page.empty());
    CFaceFinder& faces = EngineStatics::Instance().FaceFinder();
    faces.SetBorders(0, 0, 0, 0);
    faces.FindFace(page, 1);
    EXPECT_EQ(faces.FaceFound(), 1);

    // A second engine of the process appends nothing more: built-in 3, 13
    // and 5, with 4, 2 and 2 extra.
    engine = CReaderEngine::Create();
    const MrzFormatTables& tables = mrzFormatTablesInUse();
    EXPECT_EQ(countMrzFormats(tables.tables[0]), 7);
    EXPECT_EQ(countMrzFormats(tables.tables[1]), 15);
    EXPECT_EQ(countMrzFormats(tables.tables[2]), 7);
    // A zone only the extra formats know: six characters over ten.
    const char rows[2][kMrzRowBytes] = {"AB1234", "X123456789"};
    EXPECT_TRUE(hasMrzFormat(rows, 2));
    EXPECT_TRUE(validateMrzLines(rows, 2));
}

TEST_F(ReaderEngine, callback_pair_is_set_and_read_as_one)
{
    int context = 0;
    const RdRfidDataCallback f = [](void*, uint8_t*, int, unsigned) {};
    engine->callbacks.rfidData.Set(f, &context);
    const auto pair = engine->callbacks.rfidData.Get();
    EXPECT_EQ(pair.function, f);
    EXPECT_EQ(pair.context, &context);
}

TEST_F(ReaderEngine, reset_of_a_document_clears_its_words_and_reloads_the_attempts)
{
    for (int i = 0; i < StatusWords::kCount; ++i)
        engine->status.Set(static_cast<StatusWords::Word>(i), 1);
    engine->attemptCountdown = 0;
    engine->readFinished = 1;
    engine->cardIndex = -1;
    const uint32_t serial = engine->documentSerial;
    engine->ResetDocumentState(-1);

    const struct {
        StatusWords::Word word;
        int32_t after;
    } cases[] = {
        {StatusWords::CameraReady, 1},    {StatusWords::Passport, 0},     {StatusWords::RfidChipPresent, 0},
        {StatusWords::Reading, 1},        {StatusWords::DecodeInProgress, 0}, {StatusWords::MrzDecoded, 0},
        {StatusWords::RfidDataSent, 0},   {StatusWords::UvImages, 1},     {StatusWords::Rfid, 1},
        {StatusWords::ColourImages, 1},   {StatusWords::AutoStop, 1},     {StatusWords::IrImages, 1},
        {StatusWords::BadDecode, 0},      {StatusWords::DocumentInProcess, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine->status.Get(c.word), c.after) << "word " << c.word;
    for (const auto& counter : engine->diagnosticCounters)
        EXPECT_EQ(counter, -1);
    // A second start while streaming: the finished document's countdown is
    // reloaded, so the next document is seen.
    EXPECT_EQ(engine->attemptCountdown, 6);
    EXPECT_EQ(engine->readFinished, 0);
    EXPECT_EQ(engine->cardIndex, CReaderEngine::kCardNotSearched);
    EXPECT_NE(engine->documentSerial.load(), serial);
}

TEST_F(ReaderEngine, host_messages_go_to_a_live_window_only)
{
    engine->PostHostMessage(RN_CAMERA_READY, 0); // no host window yet
    engine->hostWindow = host;
    engine->PostHostMessage(RN_DOCUMENT_DONE, 0);
    EXPECT_EQ(Notifications(host), std::vector<int>({RN_DOCUMENT_DONE}));

    platform::DestroyWindowHandle(host);
    engine->PostHostMessage(RN_CAMERA_LOST, 0); // a closed window: nothing, no log
    EXPECT_EQ(Log().find("Post Message error"), std::string::npos);
}

TEST_F(ReaderEngine, a_full_host_queue_is_logged_with_the_code)
{
    engine->hostWindow = host;
    for (size_t i = 0; i < platform::kMaxPostedMessages; ++i)
        ASSERT_TRUE(platform::PostWindowMessage(host, 1, 0, 0));
    engine->PostHostMessage(RN_BAD_DECODE, 0);
    EXPECT_NE(Log().find("Post Message error 718 3"), std::string::npos) << Log();
}

TEST_F(ReaderEngine, initialise_reads_the_log_switch_and_terminate_stops_both_threads)
{
    CloseLogFile();
    SetEngineDword("Log", 1);
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    EXPECT_EQ(engine->logLevel, 1);
    EXPECT_TRUE(IsLogFileOpen());
    ASSERT_TRUE(e2e::WaitUntil([&] { return platform::FindWindowHandle("VIDEORUNNER") != 0; }, kWaitMs));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !Notifications(host).empty(); }, kWaitMs));

    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_EQ(engine->runnerAlive, 0);
    EXPECT_EQ(platform::FindWindowHandle("VIDEORUNNER"), 0u);
    const std::string log = Log();
    // The key's line comes before the log opens and is lost.
    EXPECT_EQ(log.find("Registry Found"), std::string::npos);
    for (const char* line : {"Docuvane Built Feb  5 2015 @ 17:47:40",
                             "Session Starts\n", "hRunner = ", "RD::VR::OCR Runner exitting",
                             "RD::VR::OCR Runner exits\n", "RD::VR::<<<<<<<<<<<<<Session Ends>>>>>>>>>>>>>"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // Stopped within the first wait, no camera: no second phase.
    EXPECT_EQ(log.find("RD::Terminate::Begins"), std::string::npos);

    // Started again after the stop.
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->runnerAlive != 0; }, kWaitMs));
    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_EQ(engine->runnerAlive, 0);
}

TEST_F(ReaderEngine, without_the_key_the_log_stays_closed)
{
    CloseLogFile();
    ASSERT_EQ(engine->Initialise(0), 1);
    EXPECT_EQ(engine->logLevel, 0);
    EXPECT_FALSE(IsLogFileOpen());
}

TEST_F(ReaderEngine, runner_window_messages)
{
    engine->hostWindow = host;
    std::thread runner = StepRunner();
    HWND window = 0;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (window = platform::FindWindowHandle("VIDEORUNNER")) != 0; }, kWaitMs));
    // The window comes before the notification.
    std::vector<int> notified;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            for (const int code : Notifications(host))
                notified.push_back(code);
            return !notified.empty();
        },
        kWaitMs));
    EXPECT_EQ(notified, std::vector<int>({RN_RUNNER_STARTED}));

    // Two image requests in one pass give one image, the second one's: here
    // without a camera, one "waiting" line and no notification.
    ASSERT_TRUE(platform::PostWindowMessage(window, platform::WM_DEVICECHANGE, 0x8000, 0x1234));
    ASSERT_TRUE(platform::PostWindowMessage(window, 0x0400 + 77, 0, 0));
    ASSERT_TRUE(platform::PostWindowMessage(window, CReaderEngine::kTimerMessage, 0, 0));
    ASSERT_TRUE(platform::PostWindowMessage(window, platform::WM_USER + 1, 2, 3));
    runner.join();
    const std::string log = Log();
    EXPECT_NE(log.find("RD::VR::WM_DEVICECHANGE received via message pump 1234  8000"), std::string::npos) << log;
    EXPECT_NE(log.find("RD::VR::WM_DEVICECHANGE received via message pump 3  2"), std::string::npos) << log;
    EXPECT_NE(log.find("RD::VR:: Unknown Message Received via message pump. Message ID 1101 (0x44d)"),
              std::string::npos);
    EXPECT_EQ(log.find("Message ID 275"), std::string::npos); // the timer is ignored
    EXPECT_NE(log.find("RD::VR::OCR Runner exits\n"), std::string::npos);
    EXPECT_FALSE(platform::IsWindowHandle(window));
}

TEST_F(ReaderEngine, image_requests_without_a_camera_wait_for_the_boot)
{
    engine->hostWindow = host;
    std::thread runner = StepRunner();
    HWND window = 0;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (window = platform::FindWindowHandle("VIDEORUNNER")) != 0; }, kWaitMs));
    // The runner is held in a camera call while the requests are posted, so
    // that its next pass finds them all, however loaded the machine.
    std::atomic<bool> inside{false}, release{false};
    std::thread holder = HoldRunner(inside, release);
    ASSERT_TRUE(e2e::WaitUntil([&] { return inside.load(); }, kWaitMs));
    ASSERT_TRUE(platform::PostWindowMessage(window, WM_READER_TAKE_IMAGE, 1, 0));
    ASSERT_TRUE(platform::PostWindowMessage(window, WM_READER_TAKE_IMAGE, 2, 1));
    ASSERT_TRUE(platform::PostWindowMessage(window, platform::WM_USER + 1, 0, 0));
    release = true;
    holder.join();
    runner.join();
    const std::string log = Log();
    const size_t first = log.find("ICI::Waiting for system to boot");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("ICI::Waiting for system to boot", first + 1), std::string::npos);
    const std::vector<int> codes = Notifications(host);
    // The two requests came in one pass and were taken as one: one end.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), RN_DOCUMENT_DONE), 1);
}

TEST_F(ReaderEngine, camera_calls_are_answered_by_the_runner)
{
    // No runner: refused at once.
    EXPECT_EQ(engine->OnCamera([](CCamera*) { return 7; }), 0);

    std::thread runner = StepRunner();
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->runnerAlive != 0; }, kWaitMs));
    std::thread::id ranOn;
    EXPECT_EQ(engine->OnCamera([&](CCamera* camera) {
        ranOn = std::this_thread::get_id();
        return camera == nullptr ? 7 : 8;
    }),
              7);
    EXPECT_EQ(ranOn, runner.get_id());
    // Without a camera, reading cannot start or stop.
    EXPECT_EQ(engine->StartRead(), 0);
    EXPECT_EQ(engine->StopRead(), 0);

    // A call the runner ends before answering gets 0.
    std::atomic<int> answer{-1};
    std::thread caller;
    EXPECT_EQ(engine->OnCamera([&](CCamera*) {
        engine->keepRunning = 0;
        caller = std::thread([&] { answer = engine->OnCamera([](CCamera*) { return 9; }); });
        while (engine->PendingCameraCalls() == 0)
            std::this_thread::yield();
        return 1;
    }),
              1);
    runner.join();
    caller.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(engine->OnCamera([](CCamera*) { return 9; }), 0);
}

TEST_F(ReaderEngine, a_camera_call_not_begun_within_ten_seconds_is_withdrawn_and_never_run)
{
    std::thread runner = StepRunner();
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->runnerAlive != 0; }, kWaitMs));
    // The runner is held in one call while a second waits behind it.
    std::atomic<bool> inside{false}, release{false};
    std::thread holder = HoldRunner(inside, release);
    ASSERT_TRUE(e2e::WaitUntil([&] { return inside.load(); }, kWaitMs));
    auto ran = std::make_shared<std::atomic<bool>>(false);
    {
        int callersState = 5; // gone when the call returns
        EXPECT_EQ(engine->OnCamera([ran, &callersState](CCamera*) {
            *ran = true;
            return callersState;
        }),
                  0);
    }
    release = true;
    holder.join();
    // A call made after it is answered: the withdrawn one had its turn.
    EXPECT_EQ(engine->OnCamera([](CCamera*) { return 7; }), 7);
    EXPECT_FALSE(ran->load());
    engine->keepRunning = 0;
    runner.join();
}

TEST_F(ReaderEngine, terminate_from_the_runner_returns_at_once_and_the_next_call_joins)
{
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->runnerAlive != 0; }, kWaitMs));
    // As from a callback the runner makes.
    EXPECT_EQ(engine->OnCamera([e = engine.get()](CCamera*) { return e->Terminate() + 10; }), 11);
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->runnerAlive == 0; }, kWaitMs));
    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_NE(Log().find("RD::VR::OCR Runner exits\n"), std::string::npos);
}

TEST_F(ReaderEngine, a_runner_stuck_past_ten_seconds_is_let_go)
{
    platform::ManualClock clock(1000);
    platform::SetClock(&clock);
    std::atomic<bool> release{false};
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->runnerAlive != 0; }, kWaitMs));
    // The runner blocks in a call of its own (as in a host's callback).
    std::atomic<bool> inside{false};
    std::thread caller = HoldRunner(inside, release);
    ASSERT_TRUE(e2e::WaitUntil([&] { return inside.load(); }, kWaitMs));
    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_NE(Log().find("RD::Terminate::Begins"), std::string::npos);
    EXPECT_NE(Log().find("RD::Terminate::Forced Complete"), std::string::npos);
    EXPECT_EQ(engine->runnerAlive, 0);
    // The engine may go while the runner still holds its share.
    std::weak_ptr<CReaderEngine> weak = engine;
    engine.reset();
    release = true;
    caller.join();
    ASSERT_TRUE(e2e::WaitUntil([&] { return weak.expired(); }, kWaitMs));
    platform::SetClock(nullptr);
    engine = CReaderEngine::Create();
}

TEST_F(ReaderEngine, runner_processor_switch_pins_the_runner_thread_only)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "needs two processors";
    const auto maskOf = [](std::initializer_list<int> cpus) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int c : cpus)
            CPU_SET(c, &set);
        return set;
    };
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const struct {
        const char* name;
        const char* value; // null: switch unset
        cpu_set_t start;
        cpu_set_t expected;
    } cases[] = {
        {"on", "1", maskOf({0, 1}), maskOf({0})},
        {"on without processor 0", "1", maskOf({1}), maskOf({1})},
        {"off", nullptr, maskOf({0, 1}), maskOf({0, 1})},
        {"other value", "yes", maskOf({0, 1}), maskOf({0, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value != nullptr)
            setenv(CReaderEngine::kRunnerCpuSwitch, c.value, 1);
        else
            unsetenv(CReaderEngine::kRunnerCpuSwitch);
        cpu_set_t after;
        CPU_ZERO(&after);
        std::thread runner([&] {
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof c.start, &c.start), 0);
            engine->RunnerBegin();
            pthread_getaffinity_np(pthread_self(), sizeof after, &after);
            engine->RunnerEnd();
        });
        runner.join();
        EXPECT_TRUE(CPU_EQUAL(&after, &c.expected));
    }
    unsetenv(CReaderEngine::kRunnerCpuSwitch);
    cpu_set_t now;
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    EXPECT_TRUE(CPU_EQUAL(&now, &before)); // never the process
}
