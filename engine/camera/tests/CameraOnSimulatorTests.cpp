// The camera against the camera simulator: the simulated head's factory
// NVRAM, its identity, the light it is told to show, the black frames of a
// switch, the picture upright on every head, and the camera going away.
#include "CCamera.h"
#include "EngineLogRoot.h"
#include "FrameStores.h"
#include "NvramCache.h"

#include "CameraSimulator.h"
#include "E2eSupport.h"
#include "SceneRenderer.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>

using camsim::CameraSimulator;
using camsim::HeadSetup;
using camsim::Scene;
using FrameSize = platform::video::FrameSize;

namespace {

constexpr uint32_t kWaitMs = 20000;

Scene SceneFor(uint16_t pid, double fps = 15)
{
    Scene s;
    s.head.productId = pid;
    s.fps = fps;
    s.noise = 2;
    return s;
}

bool Black(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; i += 97)
        if (data[i] != 0)
            return false;
    return true;
}

// The colour store's window of the camera's frame size.
cv::Mat Shown(const CCamera& camera)
{
    const cv::Mat store(FrameStores::kHeight, FrameStores::kWidth, CV_8UC3, FrameStores::Instance().Colour());
    return store(cv::Rect(0, 0, static_cast<int>(camera.GetWidth()), static_cast<int>(camera.GetHeight()))).clone();
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    const cv::Scalar m = cv::mean(d);
    return (m[0] + m[1] + m[2]) / 3;
}

cv::Point2d Centroid(const cv::Mat& mask)
{
    const cv::Moments m = cv::moments(mask, true);
    return m.m00 > 0 ? cv::Point2d(m.m10 / m.m00, m.m01 / m.m00) : cv::Point2d(-1, -1);
}

// A passport the renderer draws, and camsim's picture of it at rest on a
// pid_2004 head, without noise.
camsim::DocumentSetup Passport(uint64_t seed)
{
    camsim::DocumentSetup doc;
    doc.name = "pass";
    doc.render = "td3";
    doc.seed = seed;
    return doc;
}

std::unique_ptr<camsim::SceneRenderer> Reference(const camsim::DocumentSetup& doc)
{
    auto reference = std::make_unique<camsim::SceneRenderer>(0x2004, HeadSetup::DefaultSizes(), 0);
    std::string error;
    if (!reference->AddDocument(doc, error))
        return nullptr;
    reference->Place(doc.name, 0);
    return reference;
}

struct OnSimulator : EngineLogRoot {
    std::unique_ptr<CameraSimulator> sim;
    std::FILE* simLog = nullptr;

    void Play(Scene scene, uint32_t instance = 31)
    {
        simLog = std::fopen((root.Dir() + "/camsim.log").c_str(), "w");
        sim = std::make_unique<CameraSimulator>(std::move(scene), instance, simLog);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    void TearDown() override
    {
        if (sim)
            sim->Stop();
        sim.reset();
        if (simLog)
            std::fclose(simLog);
        EngineLogRoot::TearDown();
    }
    std::string SimLog() { return e2e::ReadFile(root.Dir() + "/camsim.log"); }

    // The simulator plugs its devices on its own threads: Start is tried
    // until it finds them, then the hardware is loaded.
    static ::testing::AssertionResult Ready(CCamera& camera)
    {
        if (!e2e::WaitUntil([&] { return camera.Start() == 0; }, kWaitMs))
            return ::testing::AssertionFailure() << "the camera did not start";
        if (camera.InitialiseHardware() != 1)
            return ::testing::AssertionFailure() << "InitialiseHardware failed";
        return ::testing::AssertionSuccess();
    }

    // Collects every frame the camera receives from now on, through the
    // frame callback's rapid list, which is told to take them all.
    static void CollectAll(CCamera& camera)
    {
        camera.EmptyRapidList();
        camera.Grabber().SetRapidCapture([](const uint8_t*, size_t) { return true; }, 1 << 30);
        camera.SetRapidMode(true);
    }
    // The number of black frames before the first picture that follows
    // them (-1 when none came in time). The camera sends two black frames
    // after its latest change; on a busy machine frames fall between the
    // changes of one switch, or are dropped, so the camera may see more or
    // fewer.
    static int BlackRunBeforePicture(CCamera& camera)
    {
        int run = -1;
        const bool seen = e2e::WaitUntil(
            [&] {
                while (auto frame = camera.TakeRapidFrame()) {
                    if (Black(frame->data.get(), frame->length)) {
                        run = run < 0 ? 1 : run + 1;
                    } else if (run > 0) {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
        camera.SetRapidMode(false);
        camera.EmptyRapidList();
        return seen ? run : -1;
    }
    // Copies frames into the stores until `good` says the picture is there.
    static bool CopyUntil(CCamera& camera, const std::function<bool()>& good)
    {
        return e2e::WaitUntil(
            [&] {
                return camera.CopyFrame(0, static_cast<int>(camera.GetHeight()), 1, 0, 0) == 0 && good();
            },
            kWaitMs);
    }
};

} // namespace

TEST_F(OnSimulator, factory_nvram_gives_serial_flags_and_resolution)
{
    Play(SceneFor(0x2004));
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    EXPECT_EQ(camera.GetSerialNumber(), "2137-074565");
    EXPECT_EQ(camera.GetHardwareFlags(), 0xDCu);
    EXPECT_EQ(camera.GetYOffset(), 0);
    EXPECT_EQ(camera.GetMrzRowOffset(), 575);
    NvramCache& cache = NvramCache::Instance();
    uint8_t status = 99;
    EXPECT_FLOAT_EQ(cache.GetFloat(0, 48, &status), 300.0f);
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(cache.GetFloat(0, 52, &status), 300.0f);
    EXPECT_EQ(cache.GetWord(0, 42), 919);
    EXPECT_EQ(cache.GetWord(2, 4), 280);  // red exposure
    EXPECT_NE(Log().find("Firmware version = "), std::string::npos);
}

TEST_F(OnSimulator, y_offsets_of_the_heads)
{
    const struct {
        uint16_t pid;
        uint32_t flags, yOffset;
        int32_t expected;
        int mrzRow;
    } cases[] = {
        {0x2004, 0xDC, 300, 300, 300},
        {0x1003, 0xDC, 0x1234, 0x1234 - 55, 575},  // type 3, bit 8 clear
        {0x1003, 0x1DC, 0x1234, 0x1234, 575},
        {0x2005, 0xDC, 0xFFFFFFFF, 0, 280},
        {0x2006, 0x42, 300, 300, 0},
    };
    uint32_t instance = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        Scene scene = SceneFor(c.pid);
        scene.head.identity.flags = c.flags;
        scene.head.identity.yOffset = c.yOffset;
        Play(scene, ++instance);
        {
            CCamera camera(0);
            ASSERT_TRUE(Ready(camera));
            EXPECT_EQ(camera.GetYOffset(), c.expected);
            EXPECT_EQ(camera.GetMrzRowOffset(), c.mrzRow);
        }
        sim->Stop();
    }
}

TEST_F(OnSimulator, identification_different_or_erased_takes_default_flags)
{
    const std::string differentId = "0 00000000" "44332211" + std::string(100, '0') + "\n";
    const std::string erased = "0 " + std::string(120, 'F') + "\n";
    const struct {
        const char* name;
        uint16_t pid;
        std::string nvram;
        uint32_t flags;
    } cases[] = {
        {"different on type 5", 0x2004, differentId, 0xDC},
        {"different on type 7", 0x2006, differentId, 0x42},
        {"erased on type 6", 0x2005, erased, 0xDC},
    };
    uint32_t instance = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = root.Dir() + "/nvram.txt";
        std::ofstream(file) << c.nvram;
        Scene scene = SceneFor(c.pid);
        scene.head.identity.flags = 0x3FF;
        scene.head.nvramFile = file;
        Play(scene, ++instance);
        {
            CCamera camera(0);
            ASSERT_TRUE(Ready(camera));
            EXPECT_EQ(camera.GetHardwareFlags(), c.flags);
            EXPECT_EQ(camera.GetSerialNumber(), "");
            EXPECT_NE(camera.GetCameraType(), 0);
        }
        sim->Stop();
    }
}

TEST_F(OnSimulator, idle_light_uses_leds_8_and_9_with_levels_split_by_255)
{
    Scene scene = SceneFor(0x2004);
    scene.head.identity.flags = 0xDC | CCamera::kEmbeddedValues | CCamera::kRedLeds;
    Play(scene);
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    EXPECT_EQ(camera.GetIllumination(3).LeftLed, 600);
    EXPECT_EQ(camera.GetIllumination(3).Exposure, 280);
    ASSERT_EQ(SelectIllumination(&camera, 1), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return sim->Head()->Illumination() == 1; }));
    ASSERT_EQ(SelectIllumination(&camera, 4), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return sim->Head()->Illumination() == 4; }));
    // 600 goes as 2 and 90.
    ASSERT_TRUE(e2e::WaitUntil([&] {
        const std::string log = SimLog();
        return log.find("out 2 0005020801025A") != std::string::npos &&
               log.find("out 2 0005020901025A") != std::string::npos;
    }));
}

TEST_F(OnSimulator, corner_marker_comes_out_upright_on_every_head)
{
    // A card: a red patch at its top left, a blue one at its bottom right.
    cv::Mat card(200, 400, CV_8UC3, cv::Scalar(230, 230, 230));
    card(cv::Rect(10, 10, 60, 40)).setTo(cv::Scalar(0, 0, 220));
    card(cv::Rect(330, 150, 60, 40)).setTo(cv::Scalar(220, 0, 0));
    const std::string file = root.Dir() + "/card.png";
    ASSERT_TRUE(cv::imwrite(file, card));
    const struct {
        uint16_t pid;
        std::vector<FrameSize> sizes;
        int type;
    } heads[] = {
        {0x1003, HeadSetup::DefaultSizes(), 3},
        {0x1003, {{2048, 1536}, {1280, 280}}, 2},
        {0x2003, HeadSetup::DefaultSizes(), 4},
        {0x2004, HeadSetup::DefaultSizes(), 5},
        {0x2005, HeadSetup::DefaultSizes(), 6},
        {0x2006, HeadSetup::DefaultSizes(), 7},
    };
    uint32_t instance = 60;
    for (const auto& h : heads) {
        SCOPED_TRACE(h.type);
        Scene scene = SceneFor(h.pid, 30);
        scene.head.sizes = h.sizes;
        camsim::DocumentSetup doc;
        doc.name = "card";
        doc.white = file;
        scene.documents.push_back(doc);
        scene.timeline.push_back({0, camsim::SceneEvent::Kind::Place, "card"});
        Play(scene, ++instance);
        {
            CCamera camera(0);
            ASSERT_TRUE(Ready(camera));
            EXPECT_EQ(camera.GetCameraType(), h.type);
            ASSERT_EQ(SelectIllumination(&camera, 1), 1);
            ASSERT_EQ(camera.Run(), 0);
            cv::Point2d red, blue;
            const bool found = CopyUntil(camera, [&] {
                const cv::Mat shown = Shown(camera);
                cv::Mat r, b;
                cv::inRange(shown, cv::Scalar(0, 0, 150), cv::Scalar(60, 60, 255), r);
                cv::inRange(shown, cv::Scalar(150, 0, 0), cv::Scalar(255, 60, 60), b);
                // Still, and both patches whole.
                if (cv::countNonZero(r) < 60 * 40 * 9 / 10 || cv::countNonZero(b) < 60 * 40 * 9 / 10)
                    return false;
                red = Centroid(r);
                blue = Centroid(b);
                return true;
            });
            ASSERT_TRUE(found);
            EXPECT_LT(red.x, blue.x);
            EXPECT_LT(red.y, blue.y);
            camera.StopCamera();
        }
        sim->Stop();
    }
}

TEST_F(OnSimulator, unplugging_makes_the_health_check_fail)
{
    Play(SceneFor(0x2005));
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    ASSERT_EQ(camera.Run(), 0);
    EXPECT_EQ(camera.GrabNow(), 1);
    std::string error;
    ASSERT_TRUE(sim->Command("unplug", error)) << error;
    ASSERT_TRUE(e2e::WaitUntil([&] { return camera.GrabNow() == 0; }, kWaitMs));
    EXPECT_EQ(camera.AbortCamera(), 1);
    // Plugged again, a new camera object finds it.
    ASSERT_TRUE(sim->Command("plug", error)) << error;
    CCamera again(0);
    ASSERT_TRUE(Ready(again));
    EXPECT_EQ(again.GrabNow(), 1);
}

TEST_F(OnSimulator, command_register_never_reaches_the_nvram)
{
    Play(SceneFor(0x2004));
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    const auto before = sim->Head()->NvramBlock(0);
    EXPECT_EQ(camera.SetProperty(0, 0x030201), 1);
    uint8_t reply[65];
    ASSERT_EQ(camera.Hid().Request(0, 0, 0, nullptr, 0, reply, sizeof reply), 1);  // the head is past it
    EXPECT_EQ(sim->Head()->NvramBlock(0), before);

    EXPECT_EQ(camera.SetProperty(4, 320), 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return sim->Head()->NvramBlock(0)[16] == 320 % 256; }));
    EXPECT_EQ(sim->Head()->BadCrcWrites(), 0u);
    camera.AbortCamera();
    CCamera reloaded(0);
    ASSERT_TRUE(Ready(reloaded));
    EXPECT_EQ(reloaded.GetYOffset(), 320);
}

TEST_F(OnSimulator, switches_are_followed_by_two_black_frames_then_the_new_light)
{
    Scene scene = SceneFor(0x2004, 10);
    const camsim::DocumentSetup doc = Passport(3);
    scene.documents.push_back(doc);
    scene.timeline.push_back({0, camsim::SceneEvent::Kind::Place, "pass"});
    Play(scene);
    const auto reference = Reference(doc);
    ASSERT_TRUE(reference);

    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    ASSERT_EQ(camera.Run(), 0);
    const FrameSize size{camera.GetWidth(), camera.GetHeight()};
    for (int light : {0, 1, 2, 4}) {
        SCOPED_TRACE(light);
        const uint64_t blackBefore = sim->BlackFramesSent();
        CollectAll(camera);
        ASSERT_EQ(SelectIllumination(&camera, light), 1);
        EXPECT_GE(BlackRunBeforePicture(camera), 1);
        const cv::Mat upright = reference->Upright(size, light, 5000);
        EXPECT_TRUE(CopyUntil(camera, [&] { return MeanDifference(Shown(camera), upright) < 6; }));
        EXPECT_GE(sim->BlackFramesSent() - blackBefore, 2u);
    }
}

// The camera finds camsim's passport scene, loads its NVRAM, and shows the
// passport upright in the colour store under infrared, colour and ultraviolet
// light, each switch followed by two black frames.
TEST_F(OnSimulator, passport_scene_is_shown_upright_under_every_light)
{
    const std::string scene = root.Dir() + "/passport.scene";
    std::ofstream(scene) << "head pid=2004\nrate 10\nnoise 2\ndocument pass render=td3 seed=7\nat 0 place pass\n";
    e2e::Child camsimProgram({platform::testing::BinDirectory() + "/camsim", "--scene", scene, "--instance", "71"});
    ASSERT_TRUE(camsimProgram.Running());

    // The picture camsim means, without its noise. (The two black frames a
    // switch is followed by are counted in the simulator's own process by
    // switches_are_followed_by_two_black_frames_then_the_new_light: frames
    // that a busy machine drops do not reach the camera.)
    const auto reference = Reference(Passport(7));
    ASSERT_TRUE(reference);

    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    EXPECT_EQ(camera.GetCameraType(), 5);
    uint8_t status = 99;
    EXPECT_FLOAT_EQ(NvramCache::Instance().GetFloat(0, 48, &status), 300.0f);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(camera.Run(), 0);
    const FrameSize size{camera.GetWidth(), camera.GetHeight()};
    // The passport comes to rest under the idle light first.
    ASSERT_TRUE(CopyUntil(camera, [&] { return MeanDifference(Shown(camera), reference->Upright(size, 4, 5000)) < 6; }));
    for (int light : {0, 1, 2}) {
        SCOPED_TRACE(light);
        const cv::Mat upright = reference->Upright(size, light, 5000);
        cv::Mat turned;
        cv::rotate(upright, turned, cv::ROTATE_180);
        CollectAll(camera);
        ASSERT_EQ(SelectIllumination(&camera, light), 1);
        EXPECT_GE(BlackRunBeforePicture(camera), 1);
        double straight = 0, round = 0;
        const bool matched = CopyUntil(camera, [&] {
            const cv::Mat shown = Shown(camera);
            straight = MeanDifference(shown, upright);
            round = MeanDifference(shown, turned);
            return straight < 6;
        });
        EXPECT_TRUE(matched) << "difference " << straight;
        EXPECT_GT(round, 2 * straight);
    }
    camera.StopCamera();
    EXPECT_EQ(camsimProgram.Stop(), 0);
}
