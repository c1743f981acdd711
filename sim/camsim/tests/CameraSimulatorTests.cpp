// The simulated camera as the engine meets it: frames turned so that the
// engine's frame copy shows them upright, black frames after changes, the
// older head's properties over the video device, and unplugging camsim.
#include "CameraSimulator.h"
#include "SceneRenderer.h"

#include "E2eSupport.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "hid/Hid.h"
#include "video/Video.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so camsim inherits this test's environment, including the machine root.
extern char** environ;

using namespace camsim;
using platform::testing::TempRoot;
namespace video = platform::video;
namespace hid = platform::hid;

namespace {

// The engine's frame copy of a whole frame: rows kept in order on types 2
// and 5, else flipped; columns mirrored on types 3, 4 and 6.
cv::Mat EngineCopy(const std::vector<uint8_t>& frame, int width, int height, int type)
{
    // Wraps the frame bytes without copying; nothing is written through src.
    const cv::Mat src(height, width, CV_8UC3, const_cast<uint8_t*>(frame.data()));
    const bool inOrder = type == 2 || type == 5;
    const bool mirror = type == 3 || type == 4 || type == 6;
    cv::Mat dest(height, width, CV_8UC3);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            dest.at<cv::Vec3b>(r, c) = src.at<cv::Vec3b>(inOrder ? r : height - 1 - r, mirror ? width - 1 - c : c);
    return dest;
}

cv::Point2d Centroid(const cv::Mat& mask)
{
    const cv::Moments m = cv::moments(mask, true);
    // (-1, -1) marks an empty mask, which the callers' x >= 0 checks catch.
    return m.m00 > 0 ? cv::Point2d(m.m10 / m.m00, m.m01 / m.m00) : cv::Point2d(-1, -1);
}

// What a host's frame callback saw: each frame's sequence and whether it was
// all zero.
struct Frames {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<uint64_t, bool>> seen;

    video::FrameCallback Callback()
    {
        return [this](const video::Frame& f) {
            bool zero = true;
            // Samples every 7th byte; a frame counts as black only when every sample is 0, which a
            // rendered picture never is because of the floor of 16.
            for (size_t i = 0; zero && i < f.length; i += 7)
                zero = f.data[i] == 0;
            std::lock_guard<std::mutex> g(lock);
            seen.emplace_back(f.sequence, zero);
            changed.notify_all();
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return seen.size();
    }
    // Waits for the first black frame after index `from` and the first
    // picture after it; the number of black frames in that run, or -1.
    int BlackRunAfter(size_t from)
    {
        std::unique_lock<std::mutex> g(lock);
        int run = -1;
        // The predicate rescans from `from` on every wake-up. Example: picture, black, black,
        // picture gives run 2 and stops; if no picture follows a black run within 20 s, run is
        // reset to -1 and that is returned.
        changed.wait_for(g, std::chrono::seconds(20), [&] {
            run = -1;
            for (size_t i = from; i < seen.size(); ++i) {
                if (seen[i].second)
                    run = run < 0 ? 1 : run + 1;
                else if (run > 0)
                    return true;
            }
            run = -1;
            return false;
        });
        return run;
    }
};

// A scene at 30 frames a second with noise 2 and no documents.
Scene SceneFor(uint16_t pid)
{
    Scene s;
    s.head.productId = pid;
    s.fps = 30;
    s.noise = 2;
    return s;
}

std::string VideoPath(uint16_t pid, uint32_t instance)
{
    char text[160];
    // The pid is written as four hex digits and the instance in decimal, matching the device paths
    // camsim registers.
    snprintf(text, sizeof text, "\\\\?\\usb#vid_0db5&pid_%04x&mi_00#0&%u#%s\\global", pid, instance,
             video::kVideoClassGuid);
    return text;
}

// A noiseless pid_2004 head with a TD1 card named "card", off the glass.
Scene CardScene()
{
    Scene scene = SceneFor(0x2004);
    // Without noise the frame means in the timeline tests stay clear of their thresholds.
    scene.noise = 0;
    DocumentSetup card;
    card.name = "card";
    card.render = "td1";
    scene.documents.push_back(card);
    return scene;
}

// Opens the card scene's camera of that instance at 1280 x 960.
void OpenCardCamera(uint32_t instance, video::DeviceHandle& cam)
{
    ASSERT_TRUE(
        e2e::WaitUntil([&] { return video::OpenPath(VideoPath(0x2004, instance), cam) == video::kVideoOk; }));
    ASSERT_EQ(cam->SetFrameSize(1280, 960), video::kVideoOk);
}

} // namespace

TEST(CameraSimulator, corner_marker_comes_out_upright_through_the_engines_frame_copy_for_every_head)
{
    TempRoot root;
    // A small card: white, a red patch at its top left, a blue one at its
    // bottom right.
    cv::Mat card(200, 400, CV_8UC3, cv::Scalar(230, 230, 230));
    // Red at the card's top left and blue at its bottom right: after the engine copy, red's
    // centroid must lie left of and above blue's, or the frame is turned wrongly.
    card(cv::Rect(10, 10, 60, 40)).setTo(cv::Scalar(0, 0, 220));
    card(cv::Rect(330, 150, 60, 40)).setTo(cv::Scalar(220, 0, 0));
    const std::string file = root.Dir() + "/card.png";
    ASSERT_TRUE(cv::imwrite(file, card));
    DocumentSetup doc;
    doc.name = "card";
    doc.white = file;

    const struct {
        uint16_t pid;
        std::vector<video::FrameSize> sizes;
        video::FrameSize size;
        int type;
    } heads[] = {
        {0x1003, HeadSetup::DefaultSizes(), {1280, 960}, 3},
        {0x1003, {{2048, 1536}, {1280, 280}}, {1280, 280}, 2},
        {0x2003, HeadSetup::DefaultSizes(), {1280, 960}, 4},
        {0x2004, HeadSetup::DefaultSizes(), {1280, 960}, 5},
        {0x2005, HeadSetup::DefaultSizes(), {832, 624}, 6},
        {0x2006, HeadSetup::DefaultSizes(), {1280, 280}, 7},
        {0x2004, HeadSetup::DefaultSizes(), {2048, 1536}, 5},
    };
    for (const auto& h : heads) {
        // Noise 0 keeps the colour thresholds below exact.
        SceneRenderer r(h.pid, h.sizes, 0);
        ASSERT_EQ(r.Type(), h.type);
        std::string error;
        ASSERT_TRUE(r.AddDocument(doc, error)) << error;
        // Placed at 0 and rendered at 1000 ms, past the 600 ms slide, so the card lies at rest.
        r.Place("card", 0);
        std::vector<uint8_t> frame;
        r.Render(h.size, 1, 1000, 0, frame);
        ASSERT_EQ(frame.size(), h.size.width * h.size.height * 3u);
        const cv::Mat shown = EngineCopy(frame, static_cast<int>(h.size.width), static_cast<int>(h.size.height), h.type);
        cv::Mat red, blue;
        // Bounds are BGR: strong red with little blue or green, then the reverse for blue.
        cv::inRange(shown, cv::Scalar(0, 0, 150), cv::Scalar(60, 60, 255), red);
        cv::inRange(shown, cv::Scalar(150, 0, 0), cv::Scalar(255, 60, 60), blue);
        const cv::Point2d r0 = Centroid(red), b0 = Centroid(blue);
        SCOPED_TRACE("pid " + std::to_string(h.pid) + " type " + std::to_string(h.type));
        ASSERT_GE(r0.x, 0);
        ASSERT_GE(b0.x, 0);
        EXPECT_LT(r0.x, b0.x);
        EXPECT_LT(r0.y, b0.y);
        // No pixel is black: an all-zero frame means a switch.
        double least = 0;
        // As one channel, minMaxLoc sees every byte of every pixel.
        cv::minMaxLoc(shown.reshape(1), &least);
        EXPECT_GE(least, SceneRenderer::kFloor);
    }
}

TEST(CameraSimulator, exactly_two_black_frames_follow_each_change_of_control_light_or_size)
{
    TempRoot root;
    // Each test uses its own instance number so the virtual devices of different tests do not
    // collide.
    CameraSimulator sim(SceneFor(0x2004), 21, nullptr);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;

    video::DeviceHandle cam;
    ASSERT_TRUE(e2e::WaitUntil([&] { return video::OpenPath(VideoPath(0x2004, 21), cam) == video::kVideoOk; }));
    hid::DeviceHandle head;
    const std::string headPath = "\\\\?\\hid#vid_0db5&pid_2004&mi_02#0&21#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    ASSERT_TRUE(e2e::WaitUntil([&] { return hid::OpenPath(headPath, head) == hid::kHidOk; }));

    ASSERT_EQ(cam->SetFrameSize(1280, 960), video::kVideoOk);
    Frames frames;
    ASSERT_EQ(cam->StartStreaming(frames.Callback()), video::kVideoOk);
    // The size set before streaming is followed by its two black frames.
    EXPECT_EQ(frames.BlackRunAfter(0), 2);

    size_t from = frames.Count();
    ASSERT_EQ(cam->SetProperty(video::PropertySet::VideoProcAmp, video::kProcAmpSharpness, 2, video::kPropertyManual),
              video::kVideoOk);
    EXPECT_EQ(frames.BlackRunAfter(from), 2);

    // An LED command over the control channel: the colour light.
    from = frames.Count();
    // Same layout as SendHead's report below; the simulator's response is checked through the
    // frames and Illumination().
    uint8_t led[65] = {0, 5, 2, 2, 1, 1, 200};
    ASSERT_EQ(head->SetOutputReport(led, sizeof led, 5000), hid::kHidOk);
    EXPECT_EQ(frames.BlackRunAfter(from), 2);
    ASSERT_TRUE(e2e::WaitUntil([&] { return sim.Head()->Illumination() == 1; }));

    from = frames.Count();
    ASSERT_EQ(cam->SetFrameSize(2048, 1536), video::kVideoOk);
    EXPECT_EQ(frames.BlackRunAfter(from), 2);
    // Four changes of two black frames each give at least 8.
    EXPECT_GE(sim.BlackFramesSent(), 8u);

    ASSERT_EQ(cam->StopStreaming(), video::kVideoOk);
    cam.reset();
    head.reset();
    sim.Stop();
}

TEST(CameraSimulator, older_head_answers_properties_over_the_video_device_and_keeps_nvram_on_command_writes)
{
    TempRoot root;
    CameraSimulator sim(SceneFor(0x1003), 22, nullptr);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    // The older head has no HID head object, as the enumeration below also checks.
    EXPECT_EQ(sim.Head(), nullptr);
    for (const auto& d : hid::EnumerateDevices())
        EXPECT_NE(d.productId, 0x1003) << "the older head has no control channel";

    video::DeviceHandle cam;
    ASSERT_TRUE(e2e::WaitUntil([&] { return video::OpenPath(VideoPath(0x1003, 22), cam) == video::kVideoOk; }));
    uint32_t value = 0;
    ASSERT_EQ(cam->GetMakerProperty(1, value), video::kVideoOk);
    EXPECT_EQ(value, 0x4C535254u);
    ASSERT_EQ(cam->GetMakerProperty(3, value), video::kVideoOk);
    EXPECT_EQ(value, 0x5A512345u);
    // A property the head does not have is refused, not answered with 0.
    EXPECT_EQ(cam->GetMakerProperty(15, value), video::kVideoNotSupported);

    // The command register takes the sounder and lamps but stores nothing;
    // a settings property is stored with its block's CRC made good.
    const hidsim::CameraHeadNvram before = sim.VideoNvram();
    ASSERT_EQ(cam->SetMakerProperty(0, 0x030201), video::kVideoOk);
    // A write to property 0 leaves the first stored word as it was.
    EXPECT_EQ(sim.VideoNvram().At(0), before.At(0));
    ASSERT_EQ(cam->SetMakerProperty(21, 0x00400120), video::kVideoOk);
    const hidsim::CameraHeadNvram after = sim.VideoNvram();
    // Property 21 lands in block 1 at Dword index 4, and that block's CRC is recomputed.
    EXPECT_EQ(after.Dword(1, 4), 0x00400120u);
    EXPECT_TRUE(after.CrcGood(1));
    cam.reset();
    sim.Stop();
}

TEST(CameraSimulator, camsim_program_is_unplugged_and_plugged_from_its_standard_input)
{
    TempRoot root;
    const std::string scene = root.Dir() + "/passport.scene";
    std::ofstream(scene) << "head pid=2005\nrate 30\ndocument pass render=td3\nat 0 place pass\n";

    int input[2];
    // Close-on-exec keeps the write end out of camsim, so closing it here gives camsim end of
    // input; the dup2 below makes the read end camsim's standard input.
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, input[0], 0);
    const std::string program = platform::testing::BinDirectory() + "/camsim";
    std::vector<std::string> args = {program, "--scene", scene, "--instance", "23"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The parent needs only the write end.
    close(input[0]);
    struct Stopper {
        pid_t pid;
        int fd;
        // Runs even when an ASSERT leaves the test early: ends camsim's input, asks it to stop
        // with SIGTERM and reaps it.
        ~Stopper()
        {
            close(fd);
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    } stopper{pid, input[1]};
    auto say = [&](const std::string& line) {
        // True only when the whole line, newline included, was written in one call.
        return write(input[1], (line + "\n").data(), line.size() + 1) == static_cast<ssize_t>(line.size() + 1);
    };

    video::DeviceHandle cam;
    ASSERT_TRUE(e2e::WaitUntil([&] { return video::OpenPath(VideoPath(0x2005, 23), cam) == video::kVideoOk; }));
    hid::DeviceHandle head;
    const std::string headPath = "\\\\?\\hid#vid_0db5&pid_2005&mi_02#0&23#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    ASSERT_TRUE(e2e::WaitUntil([&] { return hid::OpenPath(headPath, head) == hid::kHidOk; }));
    ASSERT_EQ(cam->SetFrameSize(832, 624), video::kVideoOk);
    Frames frames;
    ASSERT_EQ(cam->StartStreaming(frames.Callback()), video::kVideoOk);
    // Three frames show streaming is under way before the unplug.
    ASSERT_TRUE(e2e::WaitUntil([&] { return frames.Count() >= 3; }));

    ASSERT_TRUE(say("unplug"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !cam->IsConnected(); }));
    EXPECT_FALSE(cam->IsStreaming());
    uint8_t report[65];
    size_t got = 0;
    // A read on an unplugged head fails as not connected rather than waiting out its 10 s timeout.
    EXPECT_EQ(head->Read(report, sizeof report, got, 10000), hid::kHidDeviceNotConnected);
    EXPECT_TRUE(video::EnumerateVirtualCameras().empty());

    ASSERT_TRUE(say("plug"));
    // Handles from before the unplug are dropped, and new ones are opened on the plugged devices.
    cam.reset();
    head.reset();
    ASSERT_TRUE(e2e::WaitUntil([&] { return video::OpenPath(VideoPath(0x2005, 23), cam) == video::kVideoOk; }));
    ASSERT_TRUE(e2e::WaitUntil([&] { return hid::OpenPath(headPath, head) == hid::kHidOk; }));
}

TEST(CameraSimulator, camsim_refuses_a_bad_scene_with_its_line)
{
    TempRoot root;
    const std::string scene = root.Dir() + "/bad.scene";
    std::ofstream(scene) << "head pid=2004\nrate 60\n";
    std::string out;
    EXPECT_EQ(platform::testing::RunProgram({platform::testing::BinDirectory() + "/camsim", "--scene", scene}, out, 2),
              2);
    // A rate outside 7.5 to 30 is refused with exit code 2, naming the scene line.
    EXPECT_NE(out.find("line 2: rate is 7.5 to 30"), std::string::npos) << out;
    // An unreadable scene file is also a command-line error, exit code 2.
    EXPECT_EQ(platform::testing::RunProgram({platform::testing::BinDirectory() + "/camsim", "--scene",
                                             root.Dir() + "/missing.scene"},
                                            out, 2),
              2);
}

TEST(CameraSimulator, events_from_standard_input_happen_now_or_in_their_place_on_the_timeline)
{
    TempRoot root;
    CameraSimulator sim(CardScene(), 24, nullptr);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    video::DeviceHandle cam;
    OpenCardCamera(24, cam);

    // The mean of the newest frame: the dark glass, or a document on it.
    std::mutex lock;
    double mean = 0;
    double newestTime = 0;
    ASSERT_EQ(cam->StartStreaming([&](const video::Frame& f) {
        uint64_t sum = 0;
        // Samples every 97th byte.
        for (size_t i = 0; i < f.length; i += 97)
            sum += f.data[i];
        std::lock_guard<std::mutex> g(lock);
        // The divisor is the number of samples, the length divided by 97 and rounded up.
        mean = static_cast<double>(sum) / static_cast<double>((f.length + 96) / 97);
        newestTime = f.sampleTime;
    }),
              video::kVideoOk);
    auto meanNow = [&] {
        std::lock_guard<std::mutex> g(lock);
        return mean;
    };
    // The noiseless glass sits near 26 above the floor of 16, with no marks, so its mean falls
    // between 16 and 40.
    ASSERT_TRUE(e2e::WaitUntil([&] { return meanNow() > 16 && meanNow() < 40; })) << "glass";

    ASSERT_TRUE(sim.Command("place card", error)) << error;
    ASSERT_TRUE(e2e::WaitUntil([&] { return meanNow() > 60; })) << "the card lies on the glass";
    // An event for a time already past happens at once.
    ASSERT_TRUE(sim.Command("at 0 remove", error)) << error;
    ASSERT_TRUE(e2e::WaitUntil([&] { return meanNow() < 40; })) << "the card is taken away";
    // One still to come waits for its time.
    double now = 0;
    {
        std::lock_guard<std::mutex> g(lock);
        now = newestTime;
    }
    // Frame sample times are in seconds; the event is set 1.5 s after the newest frame, in
    // milliseconds.
    const uint32_t later = static_cast<uint32_t>(now * 1000) + 1500;
    ASSERT_TRUE(sim.Command("at " + std::to_string(later) + " place card", error)) << error;
    ASSERT_TRUE(e2e::WaitUntil([&] { return meanNow() > 60; }));
    {
        std::lock_guard<std::mutex> g(lock);
        // The first frame showing the card again must not come before the event's time.
        EXPECT_GE(newestTime * 1000, later);
    }
    // A head line is refused once the camera is running, and place needs a name.
    EXPECT_FALSE(sim.Command("head pid=2003", error));
    EXPECT_FALSE(sim.Command("place", error));
    cam.reset();
    sim.Stop();
}

TEST(CameraSimulator, journal_gives_the_monotonic_time_of_each_steps_first_picture)
{
    TempRoot root;
    const std::string journal = root.Dir() + "/camsim.log";
    std::FILE* log = std::fopen(journal.c_str(), "w");
    ASSERT_NE(log, nullptr);
    CameraSimulator sim(CardScene(), 25, log);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    video::DeviceHandle cam;
    OpenCardCamera(25, cam);
    auto monotonicMs = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        // Milliseconds on CLOCK_MONOTONIC, the clock the journal uses.
        return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
    };
    // When the host first saw the card, on the same clock.
    std::mutex lock;
    uint64_t cardSeenMs = 0;
    ASSERT_EQ(cam->StartStreaming([&](const video::Frame& f) {
        uint64_t sum = 0;
        for (size_t i = 0; i < f.length; i += 97)
            sum += f.data[i];
        std::lock_guard<std::mutex> g(lock);
        // Records the first frame whose sampled mean exceeds 60, the card and not the glass.
        if (cardSeenMs == 0 && sum > 60 * ((f.length + 96) / 97))
            cardSeenMs = monotonicMs();
    }),
              video::kVideoOk);
    const uint64_t before = monotonicMs();
    // Placed still, so its first frame already shows the card without sliding.
    ASSERT_TRUE(sim.Command("place card still", error)) << error;
    ASSERT_TRUE(e2e::WaitUntil([&] {
        std::lock_guard<std::mutex> g(lock);
        return cardSeenMs != 0;
    }));
    ASSERT_TRUE(sim.Command("remove", error)) << error;
    const std::string prefix = "first frame of remove at monotonic ";
    // The removal's delivery line is written only after the placement's, so once it appears the
    // placement's line is complete in the file.
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadFile(journal).find(prefix) != std::string::npos; }));
    cam.reset();
    sim.Stop();
    std::fclose(log);

    const std::string text = e2e::ReadFile(journal);
    const std::string place = "first frame of place card at monotonic ";
    const size_t at = text.find(place);
    ASSERT_NE(at, std::string::npos) << text;
    // The delivery of a step is journalled once, not for every frame.
    EXPECT_EQ(e2e::Count(text, place), 1u) << text;
    EXPECT_LT(text.find("place card at "), at) << "the step comes first";
    const uint64_t delivered = std::stoull(text.substr(at + place.size()));
    std::lock_guard<std::mutex> g(lock);
    // The delivery lies between the command and the host seeing the card, on the same clock.
    EXPECT_GE(delivered, before);
    EXPECT_LE(delivered, cardSeenMs);
    EXPECT_LT(at, text.find(prefix));
}

namespace {

// A sample of a frame's bytes, enough to tell the lights' pictures and the
// colour bars apart.
std::vector<uint8_t> Signature(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> s;
    // Samples every 4093rd byte, enough to tell apart the pictures under the three lights.
    for (size_t i = 0; i < length; i += 4093)
        s.push_back(data[i]);
    return s;
}

// The start frame's bar colours where rapid capture samples them (row 384),
// with each channel `off` levels towards grey.
bool ShowsBars(const uint8_t* data, size_t length, int off)
{
    // Only full-sensor frames can show the bars.
    if (length < size_t{2048} * 1536 * 3)
        return false;
    const struct {
        int column;
        int bgr[3];
    } bars[] = {{1920, {0, 0, 0}}, {1664, {0, 0, 255}}, {1408, {255, 0, 0}}, {896, {0, 255, 0}}};
    for (const auto& b : bars)
        for (int k = 0; k < 3; ++k) {
            // Example: with off 30, the red bar at column 1664 must read (30, 30, 225) in BGR.
            const int want = b.bgr[k] == 0 ? off : 255 - off;
            // Byte index of row 384, that column, channel k in a 2048-wide BGR frame.
            if (data[(size_t{384} * 2048 + size_t(b.column)) * 3 + size_t(k)] != want)
                return false;
        }
    return true;
}

// Which picture each streamed frame showed: 'S' the colour bars, 'C', 'I',
// 'U' a light's picture, '.' anything else.
struct RapidFrames {
    std::mutex lock;
    std::condition_variable changed;
    std::string seen;
    std::vector<double> times;  // each frame's sample time
    std::vector<uint8_t> looks[3];  // infrared, colour, ultraviolet
    int barsOff = 0;

    video::FrameCallback Callback()
    {
        return [this](const video::Frame& f) {
            char kind = ShowsBars(f.data, f.length, barsOff) ? 'S' : '.';
            if (kind == '.') {
                const std::vector<uint8_t> s = Signature(f.data, f.length);
                for (int light = 0; light < 3; ++light)
                    if (s == looks[light])
                        kind = "ICU"[light];
            }
            std::lock_guard<std::mutex> g(lock);
            seen += kind;
            times.push_back(f.sampleTime);
            changed.notify_all();
        };
    }
    // Waits until `count` frames came after the index `from`, counted from
    // the first start frame when `fromBars`.
    std::string After(size_t from, size_t count, bool fromBars = false)
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::seconds(30), [&] {
            // With fromBars, the count starts at the first start frame at or after from; without
            // one the wait goes on.
            const size_t start = fromBars ? seen.find('S', from) : from;
            return start != std::string::npos && seen.size() >= start + count;
        });
        // Returns whatever came since from, even when the 30 s wait ran out.
        return seen.size() > from ? seen.substr(from) : std::string();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return seen.size();
    }
};

bool SendHead(hid::DeviceHandle& head, uint8_t command, uint8_t sub, uint8_t a, uint8_t b)
{
    // The same report layout as the LED command in the black-frame test, with the command,
    // sub-command and two arguments filled in.
    uint8_t r[65] = {0, 5, command, sub, 1, a, b};
    return head->SetOutputReport(r, sizeof r, 5000) == hid::kHidOk;
}

} // namespace

TEST(CameraSimulator, rapid_head_streams_a_cycle_of_bars_then_three_frames_per_light_with_its_faults)
{
    const struct {
        const char* head;
        uint8_t lights;
        std::string first, second;  // the two cycles, each from its start frame
        int barsOff;
        int latePosition;  // of the first cycle; -1: none
    } cases[] = {
        {"", 14, "SCCCIIIUUU", "SCCCIIIUUU", 0, -1},
        {"cut=3", 12, "SCC", "SCCCIII", 0, -1},
        {"late=2:400 bars=30", 10, "SIIIUUU", "SIIIUUU", 30, 2},
    };
    uint32_t instance = 40;
    for (const auto& c : cases) {
        TempRoot root;
        std::string error;
        Scene scene = SceneFor(0x2005);
        ASSERT_TRUE(ParseScene(std::string("head pid=2005 rapid=on sizes=2048x1536,1280x960 ") + c.head +
                                   "\nnoise 0\nrate 30\ndocument card render=td3 seed=4\nat 0 place card still\n",
                               "", scene, error))
            << error;
        CameraSimulator sim(scene, ++instance, nullptr);
        ASSERT_TRUE(sim.Start(error)) << error;

        RapidFrames frames;
        frames.barsOff = c.barsOff;
        // A separate renderer with the same pid, sizes, no noise and the card lying still
        // reproduces camsim's pictures, so their signatures identify which light each streamed
        // frame used.
        SceneRenderer looks(0x2005, scene.head.sizes, 0);
        ASSERT_TRUE(looks.AddDocument(scene.documents[0], error)) << error;
        looks.Place("card", 0, true);
        std::vector<uint8_t> picture;
        for (int light = 0; light < 3; ++light) {
            looks.Render({2048, 1536}, light, 1000, 0, picture);
            frames.looks[light] = Signature(picture.data(), picture.size());
        }

        video::DeviceHandle cam;
        ASSERT_TRUE(e2e::WaitUntil([&] { return video::OpenPath(VideoPath(0x2005, instance), cam) == video::kVideoOk; }));
        hid::DeviceHandle head;
        const std::string headPath = "\\\\?\\hid#vid_0db5&pid_2005&mi_02#0&" + std::to_string(instance) +
                                     "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        ASSERT_TRUE(e2e::WaitUntil([&] { return hid::OpenPath(headPath, head) == hid::kHidOk; }));
        ASSERT_EQ(cam->SetFrameSize(2048, 1536), video::kVideoOk);
        ASSERT_EQ(cam->StartStreaming(frames.Callback()), video::kVideoOk);
        ASSERT_TRUE(SendHead(head, 3, 17, 1, 0));
        ASSERT_TRUE(SendHead(head, 3, 24, c.lights, 0));
        // Cycles are started only once the head reports the light setting from the case.
        ASSERT_TRUE(e2e::WaitUntil([&] { return sim.Head()->RapidLights() == c.lights; }));
        // Four frames carry the stream past the black frames after the size change.
        frames.After(0, 4);  // past the black frames of the size

        for (int n = 0; n < 2; ++n) {
            const std::string& want = n == 0 ? c.first : c.second;
            const size_t from = frames.Count();
            ASSERT_TRUE(SendHead(head, 3, 25, 0, 0));
            // One frame more than the cycle, so the frame after it is seen as well.
            const std::string got = frames.After(from, want.size() + 1, true);
            const size_t start = got.find('S');
            ASSERT_NE(start, std::string::npos) << c.head << ": " << got;
            // Expects exactly the cycle from its start frame, followed by a frame that matches no
            // light.
            EXPECT_EQ(got.substr(start, want.size() + 1), want + '.') << c.head << ": " << got;
            std::lock_guard<std::mutex> g(frames.lock);
            if (n == 0 && c.latePosition > 0) {
                // The position counts from the start frame; the check requires at least 0.39 s
                // between that frame's sample time and the previous one.
                const size_t p = from + start + size_t(c.latePosition);
                ASSERT_LT(p, frames.times.size());
                EXPECT_GE(frames.times[p] - frames.times[p - 1], 0.39) << c.head;
            }
        }
        ASSERT_EQ(cam->StopStreaming(), video::kVideoOk);
        cam.reset();
        head.reset();
        sim.Stop();
    }
}
