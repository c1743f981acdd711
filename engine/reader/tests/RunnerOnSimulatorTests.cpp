// The runner against the camera simulator: the camera becomes ready, is
// lost when unplugged and ready again when plugged; reading starts and stops
// through the runner; host threads keep calling across it all; and the
// engine stops within its bounds.
#include "EngineOnSimulator.h"
#include "ReceivedByHost.h"

#include "CRapidCapture.h"
#include "FrameStores.h"
#include "MrzContent.h"
#include "MrzRenderer.h"

#include "bitmap/Bitmap.h"
#include "hid/Hid.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace enginesim;

namespace {

// The images a host's image callback received: type, size and mean.
struct TakenImages {
    struct Image {
        int type;
        int width, height;
        double mean; // of the blue, green and red bytes
    };
    std::mutex lock;
    std::vector<Image> images;
    static void On(void* context, int type, HBITMAP bitmap)
    {
        auto* self = static_cast<TakenImages*>(context);
        platform::BITMAPINFOHEADER h;
        void* bits = nullptr;
        Image image{type, 0, 0, 0};
        if (platform::GetDibSection(bitmap, &h, &bits) && bits != nullptr) {
            const cv::Mat pixels(h.biHeight, h.biWidth, CV_8UC4, bits);
            const cv::Scalar m = cv::mean(pixels);
            image = {type, pixels.cols, pixels.rows, (m[0] + m[1] + m[2]) / 3};
        }
        std::lock_guard<std::mutex> guard(self->lock);
        self->images.push_back(image);
    }
    std::vector<Image> Taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        return images;
    }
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
    TakenImages taken;
    engine->callbacks.image.Set(TakenImages::On, &taken);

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
    const std::vector<TakenImages::Image> images = taken.Taken();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].type, 2);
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
    EXPECT_EQ(taken.Taken().size(), 2u);
    engine->callbacks.image.Set(nullptr, nullptr);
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

namespace {

// An engine handing its images to `taken`, on a scene's camera.
struct SingleImages : RunnerOnSimulator {
    // An image's waits are counted in frame periods: on a loaded machine
    // under the sanitizers the frames come slowly.
    static constexpr int kImageWaitMs = 240000;
    TakenImages taken;
    HWND runner = 0;
    // Plays the scene until the camera is ready.
    void Ready(Scene scene)
    {
        Play(std::move(scene));
        engine->callbacks.image.Set(TakenImages::On, &taken);
        engine->hostWindow = host;
        ASSERT_EQ(engine->Initialise(0), 1);
        ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
        runner = platform::FindWindowHandle("VIDEORUNNER");
        ASSERT_NE(runner, 0u);
    }
};

// Time that moves only when the test moves it; sleeps are short real
// sleeps that leave it where it is.
class SteppedClock : public platform::Clock {
public:
    uint64_t NowMs() override { return m_base + m_offset.load(); }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5u))); }
    void Advance(uint64_t ms) { m_offset += ms; }

private:
    const uint64_t m_base = platform::NowMs();
    std::atomic<uint64_t> m_offset{0};
};

// The type-5 head and the specimen passport (rendered with `seed`, lying at
// `angle`), not yet on the glass.
Scene PassportScene(uint64_t seed, double angle)
{
    Scene scene = SceneFor(0x2004);
    camsim::DocumentSetup passport;
    passport.name = "passport";
    passport.render = "td3";
    passport.seed = seed;
    passport.angle = angle;
    scene.documents.push_back(passport);
    return scene;
}

} // namespace

TEST_F(SingleImages, single_image_is_the_document_cut_from_the_frame)
{
    Scene scene = PassportScene(1, 4);
    scene.timeline.push_back({0, camsim::SceneEvent::Kind::Place, "passport", true});
    ASSERT_NO_FATAL_FAILURE(Ready(scene));
    // The engine's waits counted in frame periods hold on a loaded machine.
    ASSERT_TRUE(UseFrameClock());

    // Cropped: the document's place comes from a frame taken for it, the
    // camera not streaming before.
    ASSERT_TRUE(platform::PostWindowMessage(runner, WM_READER_TAKE_IMAGE, 1, 0));
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, 1, kImageWaitMs));
    std::vector<TakenImages::Image> images = taken.Taken();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].type, 1);
    // The passport page, straightened: about 125 by 88 mm, smaller than the
    // frame, and a picture, not a black frame.
    EXPECT_LT(images[0].width, 1280);
    EXPECT_LT(images[0].height, 960);
    ASSERT_GT(images[0].height, 0);
    EXPECT_NEAR(static_cast<double>(images[0].width) / images[0].height, 125.0 / 88.0, 0.12)
        << images[0].width << "x" << images[0].height;
    EXPECT_GT(images[0].mean, 40.0);
    EXPECT_NE(Log().find("RD::GrabAndDecode::(Colour) m_cximage Callback called"), std::string::npos);

    // Without the crop: the capture region of the size the frame was taken
    // at (the image resolution index is 0, 2048 x 1536), under infrared.
    engine->cropFlag = 0;
    ASSERT_EQ(engine->imageResolutionIndex, 0);
    const struct {
        int highResolution;
        int width, height;
    } sizes[] = {{0, 1280, 960}, {1, 2048, 1536}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.highResolution);
        const size_t before = taken.Taken().size();
        ASSERT_TRUE(platform::PostWindowMessage(runner, WM_READER_TAKE_IMAGE, 0, size.highResolution));
        ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, static_cast<int>(before) + 1, kImageWaitMs));
        images = taken.Taken();
        ASSERT_EQ(images.size(), before + 1);
        EXPECT_EQ(images.back().type, 0);
        EXPECT_EQ(images.back().width, size.width);
        EXPECT_EQ(images.back().height, size.height);
        EXPECT_GT(images.back().mean, 10.0);
    }
    EXPECT_EQ(Count(RN_DOCUMENT_DONE), 3);
}

TEST_F(SingleImages, a_type_7_head_after_a_type_4_head_has_no_rapid_capture)
{
    Scene first = SceneFor(0x2003);
    first.head.rapid = true;
    ASSERT_NO_FATAL_FAILURE(Ready(first));
    EXPECT_EQ(engine->cameraType, 4);
    // Rapid capture asked for on the capable head.
    engine->rapidCapture = 1;

    sim->Stop();
    sim.reset();
    std::fclose(simLog);
    simLog = nullptr;
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
    Play(SceneFor(0x2006));
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY, 2));
    EXPECT_EQ(engine->cameraType, 7);
    EXPECT_EQ(engine->rapidCapture, 0) << "a head without rapid capture: the flag goes with the object";
    ASSERT_TRUE(UseFrameClock());

    // A single image on it is taken the ordinary way.
    runner = platform::FindWindowHandle("VIDEORUNNER");
    ASSERT_TRUE(platform::PostWindowMessage(runner, WM_READER_TAKE_IMAGE, 0, 0));
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, 1, kImageWaitMs));
    const std::vector<TakenImages::Image> images = taken.Taken();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].type, 0);
    EXPECT_EQ(images[0].width, 1280);
    EXPECT_GT(images[0].mean, 0.0);
    platform::SetClock(nullptr);
    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_EQ(Log().find("RD::Terminate::Forced Complete"), std::string::npos);
}

TEST_F(RunnerOnSimulator, a_head_held_by_another_program_is_made_again_each_second_until_it_starts)
{
    Play(SceneFor(0x2004));
    // Another program holds the head's control channel: the camera does not
    // start.
    platform::hid::DeviceHandle held;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (const platform::hid::DeviceInfo& d : platform::hid::EnumerateDevices())
                if (d.path.find("pid_2004&mi_02") != std::string::npos)
                    return platform::hid::OpenDevice(d, held) == platform::hid::kHidOk;
            return false;
        },
        kWaitMs));

    // Kept for the process: a thread may still read it as it is replaced.
    static SteppedClock clock;
    platform::SetClock(&clock);
    engine->hostWindow = host;
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->runnerAlive != 0; }, kWaitMs));
    const auto count = [&](const char* line) { return e2e::Count(Log(), line); };
    const auto passes = [&](int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(engine->OnCamera([](CCamera*) { return 1; }), 1);
    };
    // The first step 500 ms after the start, then one each second: made at
    // one, started and let go at the next, made again at the one after.
    // Between steps the runner passes and does nothing to the camera.
    struct Step {
        uint64_t advanceMs;
        size_t made, started;
    };
    const Step steps[] = {{499, 0, 0}, {1, 1, 0}, {999, 1, 0}, {1, 1, 1}, {1000, 2, 1}, {1000, 2, 2}, {1000, 3, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.made << " made, " << step.started << " started");
        clock.Advance(step.advanceMs);
        ASSERT_TRUE(e2e::WaitUntil(
            [&] { return count("RD::VR::New Camera Created") >= step.made && count("CCamera::Start attempt") >= step.started; },
            kWaitMs));
        passes(20);
        EXPECT_EQ(count("RD::VR::New Camera Created"), step.made);
        EXPECT_EQ(count("CCamera::Start attempt"), step.started);
    }
    EXPECT_FALSE(WaitFor(RN_CAMERA_READY, 1, 0));
    EXPECT_EQ(engine->status.Get(StatusWords::CameraReady), 0);

    // Let go, the head starts at a later step.
    platform::SetClock(nullptr);
    held.reset();
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
    EXPECT_EQ(engine->cameraType, 5);
}

namespace {

// An image callback that holds the runner until the test lets it go.
struct BlockingImageCallback {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    static void On(void* context, int, HBITMAP)
    {
        auto* self = static_cast<BlockingImageCallback*>(context);
        self->inside = true;
        while (!self->release)
            std::this_thread::yield();
    }
};

struct HeldRunner : SingleImages {
    // A single image whose callback holds the runner, and a stop while it
    // does: ten seconds pass on the engine's clock.
    void StopWhileHeld(BlockingImageCallback& blocking)
    {
        engine->callbacks.image.Set(BlockingImageCallback::On, &blocking);
        ASSERT_TRUE(platform::PostWindowMessage(runner, WM_READER_TAKE_IMAGE, 1, 0));
        ASSERT_TRUE(e2e::WaitUntil([&] { return blocking.inside.load(); }, kWaitMs));
        static platform::ManualClock clock;
        clock.Set(platform::NowMs());
        platform::SetClock(&clock);
        EXPECT_EQ(engine->Terminate(), 1);
        platform::SetClock(nullptr);
    }
};

} // namespace

TEST_F(HeldRunner, a_host_callback_blocking_past_ten_seconds_is_let_go_and_the_runner_cleans_up_on_return)
{
    ASSERT_NO_FATAL_FAILURE(Ready(SceneFor(0x2004)));
    BlockingImageCallback blocking;
    ASSERT_NO_FATAL_FAILURE(StopWhileHeld(blocking));
    const std::string log = Log();
    EXPECT_NE(log.find("RD::Terminate::Begins"), std::string::npos);
    EXPECT_NE(log.find("RD::Terminate::Forced Complete"), std::string::npos);
    EXPECT_EQ(engine->runnerAlive, 0);

    // The host lets go of the engine; the runner still holds its share, ends
    // the image when the callback returns, and lets go of the camera.
    std::weak_ptr<CReaderEngine> weak = engine;
    engine.reset();
    blocking.release = true;
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, 1, kImageWaitMs));
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
    ASSERT_TRUE(e2e::WaitUntil([&] { return weak.expired(); }, kWaitMs));
    engine = CReaderEngine::Create();
}

TEST_F(HeldRunner, initialising_again_after_a_forced_stop_reads_once_the_held_runner_returns)
{
    ASSERT_NO_FATAL_FAILURE(Ready(PassportScene(3, 0)));
    BlockingImageCallback blocking;
    ASSERT_NO_FATAL_FAILURE(StopWhileHeld(blocking));
    ASSERT_NE(Log().find("RD::Terminate::Forced Complete"), std::string::npos);

    // The host initialises again while its callback still holds the old
    // runner, then the callback returns: the old runner ends its image and
    // lets go of the camera, and the new one opens it.
    ASSERT_EQ(engine->Initialise(0), 1);
    engine->callbacks.image.Set(nullptr, nullptr);
    blocking.release = true;
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST, 1, kImageWaitMs));
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY, 2)) << "no runner after the second initialise";

    // A passport laid on the glass is read.
    hosttest::Received received;
    engine->callbacks.mrz.Set(hosttest::Received::OnMrz, &received);
    engine->idleIllumination = 1; // the glass watched under the colour light
    ASSERT_TRUE(UseFrameClock());
    ASSERT_EQ(engine->StartRead(), 1);
    Command("place passport still");
    ASSERT_TRUE(WaitFor(RN_MRZ_DECODED, 1, kImageWaitMs));
    std::lock_guard<std::mutex> lock(received.lock);
    ASSERT_EQ(received.mrz.size(), 1u);
    EXPECT_EQ(received.mrz[0][0], hosttest::ZoneText(mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3)));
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
