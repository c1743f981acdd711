// The runner against the camera simulator: the camera becomes ready, is
// lost when unplugged and ready again when plugged; reading starts and stops
// through the runner; host threads keep calling across it all; and the
// engine stops within its bounds.
#include "CReaderEngine.h"
#include "EngineLogRoot.h"

#include "CCamera.h"
#include "CameraSimulator.h"
#include "E2eSupport.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using camsim::CameraSimulator;
using camsim::Scene;

namespace {

constexpr int kWaitMs = 30000;

Scene SceneFor(uint16_t pid)
{
    Scene s;
    s.head.productId = pid;
    s.fps = 15;
    s.noise = 2;
    return s;
}

struct RunnerOnSimulator : EngineLogRoot {
    std::unique_ptr<CameraSimulator> sim;
    std::FILE* simLog = nullptr;
    std::shared_ptr<CReaderEngine> engine = CReaderEngine::Create();
    HWND host = platform::CreateWindowHandle("host");
    std::vector<int> seen; // the notifications so far

    void Play(Scene scene)
    {
        simLog = std::fopen((root.Dir() + "/camsim.log").c_str(), "w");
        sim = std::make_unique<CameraSimulator>(std::move(scene), 33, simLog);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    void Command(const char* line)
    {
        std::string error;
        ASSERT_TRUE(sim->Command(line, error)) << error;
    }
    void TearDown() override
    {
        engine->Terminate();
        if (sim)
            sim->Stop();
        sim.reset();
        if (simLog)
            std::fclose(simLog);
        platform::DestroyWindowHandle(host);
        EngineLogRoot::TearDown();
    }
    // Waits for the n-th notification `code` since the start.
    bool WaitFor(int code, int n = 1)
    {
        return e2e::WaitUntil(
            [&] {
                platform::MSG msg;
                while (platform::PeekWindowMessage(host, msg, true))
                    if (msg.message == WM_READER_NOTIFY)
                        seen.push_back(static_cast<int>(msg.wParam));
                return std::count(seen.begin(), seen.end(), code) >= n;
            },
            kWaitMs);
    }
    int Count(int code) const { return static_cast<int>(std::count(seen.begin(), seen.end(), code)); }
};

} // namespace

TEST_F(RunnerOnSimulator, ready_lost_and_ready_again)
{
    Play(SceneFor(0x2004));
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
    EXPECT_EQ(seen.front(), RN_RUNNER_STARTED);
    EXPECT_EQ(engine->status.Get(StatusWords::CameraReady), 1);
    EXPECT_EQ(engine->firmwareText.Get().rfind("Camera ", 0), 0u) << engine->firmwareText.Get();
    EXPECT_NE(engine->firmwareText.Get().find("; FPGA "), std::string::npos);
    EXPECT_FALSE(engine->cameraSerial.Get().empty());

    EXPECT_EQ(engine->StartRead(), 1);
    EXPECT_EQ(engine->status.Get(StatusWords::Reading), 1);
    EXPECT_EQ(engine->StartRead(), 1); // already streaming

    Command("unplug");
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
    EXPECT_EQ(engine->status.Get(StatusWords::CameraReady), 0);
    EXPECT_EQ(engine->status.Get(StatusWords::Reading), 0);
    EXPECT_EQ(engine->firmwareText.Get(), "");
    EXPECT_NE(Log().find("RD::VR::Camera Aborted C 1, S 1, B0"), std::string::npos);

    Command("plug");
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY, 2));
    EXPECT_EQ(engine->status.Get(StatusWords::CameraReady), 1);
    // Ready again without a new start; reading is started again.
    EXPECT_EQ(engine->status.Get(StatusWords::Reading), 0);
    EXPECT_EQ(engine->StartRead(), 1);
    EXPECT_EQ(engine->StopRead(), 1);
    EXPECT_EQ(engine->status.Get(StatusWords::Reading), 0);
    EXPECT_EQ(engine->StopRead(), 0); // not streaming

    EXPECT_EQ(engine->Terminate(), 1);
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST, 2)); // the clean-up lets go of the camera
    EXPECT_FALSE(engine->HasCamera());
    const std::string log = Log();
    for (const char* line : {"RD::VR::New Camera Created", "RD::VR::Running Serial Number: ",
                             "RD::VR::Init Complete - Width 1280, Height 960", "RD::VR::OCR Runner exits\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("RD::Terminate::Forced Complete"), std::string::npos);
}

TEST_F(RunnerOnSimulator, without_a_head_a_camera_is_made_again_each_step)
{
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            const std::string log = Log();
            const size_t first = log.find("RD::VR::New Camera Created");
            return first != std::string::npos && log.find("RD::VR::New Camera Created", first + 1) != std::string::npos;
        },
        kWaitMs));
    EXPECT_EQ(engine->status.Get(StatusWords::CameraReady), 0);
    // A head plugged later is found.
    Play(SceneFor(0x2005));
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
    EXPECT_EQ(engine->Terminate(), 1);
}

TEST_F(RunnerOnSimulator, host_threads_call_the_camera_across_unplug_and_replug)
{
    Play(SceneFor(0x2004));
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY));

    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&, i] {
            while (!stop) {
                if (i == 0) {
                    engine->StartRead();
                    engine->StopRead();
                } else {
                    engine->OnCamera([](CCamera* camera) {
                        return camera == nullptr ? 0 : static_cast<int>(camera->GetWidth() + camera->GetHeight());
                    });
                    engine->cameraSerial.Get();
                    engine->firmwareText.Get();
                }
                ++calls;
            }
        });
    }
    Command("unplug");
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
    Command("plug");
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY, 2));
    stop = true;
    for (auto& t : callers)
        t.join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_EQ(engine->OnCamera([](CCamera*) { return 1; }), 0); // the runner is gone
}
