// The runner against the camera simulator: the camera becomes ready, is
// lost when unplugged and ready again when plugged; reading starts and stops
// through the runner; host threads keep calling across it all; and the
// engine stops within its bounds.
#include "EngineOnSimulator.h"

#include "CRapidCapture.h"
#include "FrameStores.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace enginesim;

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
    EXPECT_EQ(engine->cameraSerial.Get(), "");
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

TEST_F(RunnerOnSimulator, single_image_leaves_the_camera_as_found_and_posts_one_done)
{
    Play(SceneFor(0x2004));
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
    const HWND runner = platform::FindWindowHandle("VIDEORUNNER");
    ASSERT_NE(runner, 0u);
    const auto state = [&] {
        return engine->OnCamera([](CCamera* c) {
            return c == nullptr ? -1 : static_cast<int>(c->GetWidth()) * 10 + (c->IsRunning() ? 1 : 0);
        });
    };
    const int found = state();
    ASSERT_EQ(found, 12800); // 1280 wide, not streaming

    // Two requests in one pass: one image, the second's, one DONE. The
    // runner is held in a camera call while they are queued.
    std::atomic<bool> release{false};
    std::thread holder([&] {
        engine->OnCamera([&](CCamera*) {
            while (!release)
                std::this_thread::yield();
            return 1;
        });
    });
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->PendingCameraCalls() == 0; }, kWaitMs));
    ASSERT_TRUE(platform::PostWindowMessage(runner, WM_READER_TAKE_IMAGE, 1, 0));
    ASSERT_TRUE(platform::PostWindowMessage(runner, WM_READER_TAKE_IMAGE, 2, 1)); // high resolution
    release = true;
    holder.join();
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE));
    EXPECT_EQ(state(), found);
    const std::string log = Log();
    EXPECT_NE(log.find("ICI::Starts(2, 1)"), std::string::npos) << log;
    EXPECT_EQ(log.find("ICI::Starts(1, 0)"), std::string::npos);
    EXPECT_NE(log.find("ICI::Starting Camera"), std::string::npos);
    EXPECT_NE(log.find("changeResolution - New resolution set to 2048 x 1536"), std::string::npos);
    EXPECT_NE(log.find("Stopping Camera (2, 1)"), std::string::npos);
    EXPECT_NE(log.find("ICI::Completes(2, 1)"), std::string::npos);

    // While reading, the camera keeps streaming after the image.
    ASSERT_EQ(engine->StartRead(), 1);
    ASSERT_TRUE(platform::PostWindowMessage(runner, WM_READER_TAKE_IMAGE, 1, 0));
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, 2));
    EXPECT_EQ(state(), 12801);
    EXPECT_EQ(Count(RN_DOCUMENT_DONE), 2);
}

TEST_F(RunnerOnSimulator, settling_ends_on_a_picture_not_on_a_black_frame)
{
    Play(SceneFor(0x2004));
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
    ASSERT_EQ(engine->StartRead(), 1);
    const uint8_t* colour = FrameStores::Instance().Colour();
    const auto sampleBlack = [colour] {
        const uint8_t* a = colour + 200 * FrameStores::kColourStride + 400 * 3;
        const uint8_t* b = colour + 150 * FrameStores::kColourStride + 450 * 3;
        return a[0] == 0 && a[1] == 0 && a[2] == 0 && b[0] == 0 && b[1] == 0 && b[2] == 0;
    };
    // The simulator draws each light's picture once, the first time it is
    // shown: every light is shown once before the switches are timed.
    for (const int light : {1, 2, 0}) {
        EXPECT_EQ(engine->OnCamera([&](CCamera* camera) {
            if (camera == nullptr || SelectIllumination(camera, light) != 1)
                return 0;
            return e2e::WaitUntil(
                       [&] { return camera->CopyFrame(0, 960, 0, 0, 0) == 0 && !sampleBlack(); }, kWaitMs)
                       ? 1
                       : 0;
        }),
                  1);
    }
    ASSERT_TRUE(UseFrameClock());
    for (const int light : {1, 2, 0, 1}) {
        SCOPED_TRACE(light);
        const int black = engine->OnCamera([&](CCamera* camera) {
            if (camera == nullptr || SelectIllumination(camera, light) != 1)
                return -1;
            engine->WaitFrames(engine->settleFrames);
            return sampleBlack() ? 1 : 0;
        });
        EXPECT_EQ(black, 0);
    }
    platform::SetClock(nullptr);
    engine->OnCamera([](CCamera* camera) {
        if (camera != nullptr)
            camera->SetRapidMode(false);
        return 1;
    });
    EXPECT_NE(Log().find(">>>>> !!!!! BLACK FRAME RECEIVED !!!!! <<<<<"), std::string::npos);
}

TEST_F(RunnerOnSimulator, single_image_on_a_camera_that_does_not_start_still_posts_done)
{
    Play(SceneFor(0x2004));
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
    // Unplugged, and asked for an image before the runner notices.
    const int after = engine->OnCamera([&](CCamera* camera) {
        std::string error;
        if (camera == nullptr || !sim->Command("unplug", error))
            return -1;
        engine->TakeSingleImage(1, 1);
        return static_cast<int>(camera->GetWidth()) * 10 + (camera->IsRunning() ? 1 : 0);
    });
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE));
    const std::string log = Log();
    EXPECT_NE(log.find("ICI::Camera doesn't start"), std::string::npos) << log;
    EXPECT_NE(log.find("ICI::Completes(1, 1)"), std::string::npos);
    EXPECT_EQ(after % 10, 0); // not left streaming
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
    EXPECT_EQ(Count(RN_DOCUMENT_DONE), 1);
}

TEST_F(RunnerOnSimulator, a_rapid_head_gets_its_registers_and_lights_at_hardware_load)
{
    for (const bool rapid : {true, false}) {
        Scene scene = SceneFor(0x2005);
        scene.head.rapid = rapid;
        Play(scene);
        engine->hostWindow = host;
        seen.clear();
        ASSERT_EQ(engine->Initialise(0), 1);
        ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
        const std::shared_ptr<CRapidCapture> object = engine->Rapid();
        ASSERT_NE(object, nullptr) << "every head with a control channel and 2048 x 1536 has one";
        EXPECT_EQ(object->IsCapable(), rapid ? 1 : 0);
        EXPECT_EQ(engine->rapidCapture.load(), rapid ? 1 : 0);
        if (rapid) {
            // Colour only, the wishes' default: the start frame and three frames.
            ASSERT_TRUE(e2e::WaitUntil([&] { return sim->Head()->RapidLights() == 4; }));
            EXPECT_EQ(sim->Head()->RapidMode(), 1);
            EXPECT_EQ(object->GetCycle().frames, 4);
        }
        EXPECT_EQ(engine->Terminate(), 1);
        ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
        EXPECT_EQ(engine->Rapid(), nullptr) << "the object goes with its camera";
        sim->Stop();
        sim.reset();
        std::fclose(simLog);
        simLog = nullptr;
    }
}
