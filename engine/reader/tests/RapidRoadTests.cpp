// Rapid capture on the camera simulator: a type-5 head that cycles its own
// lights, read by a running engine. One cycle per document gives each wished
// light's image and every frame of the cycle; late and missing frames, the
// give-up road and single images.
#include "AskedThroughExport.h"
#include "EngineOnSimulator.h"

#include "CRapidCapture.h"
#include "MrzRenderer.h"

#include "bstr/Bstr.h"

#include <opencv2/core.hpp>

#include <mutex>
#include <set>

using namespace enginesim;

namespace {

// What the host's callbacks received.
struct Received {
    struct Image {
        int type;
        cv::Size size;
    };
    struct Frame {
        int sequence;
        double interval;
        HBITMAP bitmap;
        cv::Mat pixels; // BGRA, bottom row first
    };
    std::mutex lock;
    std::vector<Image> images;
    std::vector<Frame> frames;
    std::vector<std::string> badDecodeTexts;
    std::vector<cv::Mat> badDecodeImages;

    static void OnImage(void* context, int type, HBITMAP bitmap)
    {
        auto* self = static_cast<Received*>(context);
        const cv::Mat pixels = BitmapPixels(bitmap);
        std::lock_guard<std::mutex> g(self->lock);
        self->images.push_back({type, pixels.size()});
    }
    static void OnRapid(void* context, int sequence, double interval, HBITMAP bitmap)
    {
        auto* self = static_cast<Received*>(context);
        const cv::Mat pixels = BitmapPixels(bitmap);
        std::lock_guard<std::mutex> g(self->lock);
        self->frames.push_back({sequence, interval, bitmap, pixels});
    }
    static void OnBadDecode(void* context, BSTR text, HBITMAP bitmap)
    {
        auto* self = static_cast<Received*>(context);
        const cv::Mat pixels = BitmapPixels(bitmap);
        std::lock_guard<std::mutex> g(self->lock);
        self->badDecodeTexts.push_back(platform::BstrToBytes(text));
        self->badDecodeImages.push_back(pixels);
    }
    std::vector<int> ImageTypes()
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<int> types;
        for (const Image& i : images)
            types.push_back(i.type);
        return types;
    }
    std::vector<int> Sequences()
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<int> s;
        for (const Frame& f : frames)
            s.push_back(f.sequence);
        return s;
    }
};

// A document's read and its cycle on a loaded machine under the sanitizers.
constexpr int kDocumentWaitMs = 240000;

// The type-5 head with rapid capture and a passport, placed by the test.
Scene RapidScene(std::vector<std::string> mrz = {})
{
    Scene s = SceneFor(0x2004);
    s.head.rapid = true;
    camsim::DocumentSetup d;
    d.name = "passport";
    d.render = "td3";
    d.seed = 3;
    d.mrz = std::move(mrz);
    s.documents.push_back(d);
    return s;
}

// The colour-bar start frame: its sample points in the colour store as the
// engine copied it (the type-5 head's rows and columns come as they are; the
// bitmap's rows run bottom-up).
bool ShowsColourBars(const cv::Mat& bgra)
{
    if (bgra.cols != 2048 || bgra.rows != 1536)
        return false;
    const struct {
        int column;
        cv::Vec3b bgr;
    } kBars[] = {{896, {0, 255, 0}}, {1408, {255, 0, 0}}, {1664, {0, 0, 255}}, {1920, {0, 0, 0}}};
    for (const int row : {384, 768, 1152})
        for (const auto& bar : kBars) {
            const cv::Vec4b p = bgra.at<cv::Vec4b>(bgra.rows - 1 - row, bar.column);
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - bar.bgr[c]) > 40)
                    return false;
        }
    return true;
}

// The engine's time at an eighth of real time: the camera simulator renders
// its 2048 x 1536 frames at a few a second on a loaded machine, and a cycle's
// frames still come well within the wait for them.
class SlowClock : public platform::Clock {
public:
    static constexpr uint64_t kSlower = 8;
    uint64_t NowMs() override { return m_base + (m_real.NowMs() - m_base) / kSlower; }
    void SleepMs(uint32_t ms) override { m_real.SleepMs(ms); }

private:
    platform::SystemClock m_real;
    const uint64_t m_base = m_real.NowMs();
};

struct RapidRoad : RunnerOnSimulator {
    Received received;
    SlowClock slowClock;

    void SetUp() override
    {
        RunnerOnSimulator::SetUp();
        engine->hostWindow = host;
        engine->mrzValidation = 1;
        engine->callbacks.image.Set(Received::OnImage, &received);
        engine->callbacks.rapidImage.Set(Received::OnRapid, &received);
        engine->callbacks.badDecode.Set(Received::OnBadDecode, &received);
        engine->status.Set(StatusWords::IrImages, 1);
        engine->status.Set(StatusWords::ColourImages, 1);
        engine->status.Set(StatusWords::UvImages, 1);
    }
    // Starts the engine reading in rapid mode.
    void Start(Scene scene)
    {
        Play(std::move(scene));
        ASSERT_EQ(engine->Initialise(0), 1);
        ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
        ASSERT_EQ(engine->rapidCapture.load(), 1) << "the head answered the capability query";
        ASSERT_EQ(engine->StartRead(), 1);
        // The switch to rapid mode runs whole in one runner pass: once the
        // camera streams 2048 x 1536 it is over.
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                return engine->OnCamera([](CCamera* camera) {
                    return camera != nullptr && camera->GetWidth() == 2048 ? 1 : 0;
                }) == 1;
            },
            kWaitMs));
        platform::SetClock(&slowClock);
    }
    // The host's image request at the high resolution (the message
    // rdGetImage posts).
    void TakeImage(int illumination)
    {
        uint32_t error = 0;
        ASSERT_TRUE(platform::PostWindowMessage(engine->runnerWindow.load(), WM_READER_TAKE_IMAGE,
                                                static_cast<uintptr_t>(illumination), 1, &error));
    }
    // Places the passport and waits for its n-th DONE.
    void ReadDocument(int n = 1)
    {
        Command("place passport still");
        ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, n, kDocumentWaitMs)) << ::testing::PrintToString(seen);
    }
};

} // namespace

TEST_F(RapidRoad, one_cycle_gives_each_light_and_every_frame_with_its_own_bitmap)
{
    Start(RapidScene());
    ReadDocument();
    EXPECT_EQ(Count(RN_MRZ_DECODED), 1);
    EXPECT_EQ(Told("rapid cycle"), 1) << "one cycle for the document";
    EXPECT_EQ(Told("rapid lights 14"), 1) << "all three lights, sent once at the hardware load";
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(received.Sequences(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::lock_guard<std::mutex> g(received.lock);
    for (const Received::Image& i : received.images)
        EXPECT_GT(i.size.area(), 0);
    ASSERT_EQ(received.frames.size(), 10u);
    EXPECT_TRUE(ShowsColourBars(received.frames[0].pixels)) << "the start frame comes first";
    std::set<HBITMAP> bitmaps;
    for (const Received::Frame& f : received.frames) {
        EXPECT_NE(f.bitmap, 0u);
        bitmaps.insert(f.bitmap);
        EXPECT_EQ(f.pixels.size(), cv::Size(2048, 1536));
    }
    EXPECT_EQ(bitmaps.size(), 10u) << "each frame its own bitmap";
    for (size_t i = 1; i < received.frames.size(); ++i)
        EXPECT_FALSE(ShowsColourBars(received.frames[i].pixels)) << i;
}

TEST_F(RapidRoad, a_late_frame_is_reported_to_the_head_and_the_images_still_come)
{
    Scene scene = RapidScene();
    scene.head.lateAt = 2;
    scene.head.lateMs = 4000; // half a second of the engine's time
    Start(scene);
    ReadDocument();
    EXPECT_TRUE(WaitTold("frame dropped")) << "{10, 10, 0, 0}";
    const std::string log = Log();
    EXPECT_NE(log.find("\nDelay Encountered"), std::string::npos);
    EXPECT_NE(log.find("\nDrop frame detected   2  "), std::string::npos);
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(received.Sequences(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::lock_guard<std::mutex> g(received.lock);
    ASSERT_EQ(received.frames.size(), 10u);
    EXPECT_GT(received.frames[2].interval, 0.2) << "the late frame's interval";
    EXPECT_TRUE(ShowsColourBars(received.frames[0].pixels));
}

TEST_F(RapidRoad, a_cut_cycle_gives_what_came_and_the_next_cycle_is_whole)
{
    Scene scene = RapidScene();
    scene.head.cutAfter = 5; // the start frame, three colour frames and one infrared
    Start(scene);
    ReadDocument();
    // What came: the cycle's five frames, and the head's stream after them up
    // to the cycle's length, each once.
    EXPECT_EQ(received.Sequences(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2}));
    Command("remove");
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_REMOVED, 1, kDocumentWaitMs));
    ReadDocument(2);
    EXPECT_EQ(Told("rapid cycle"), 2);
    // The next cycle whole, from its own start frame.
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2, 1, 0, 2}));
    EXPECT_EQ(received.Sequences(),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::lock_guard<std::mutex> g(received.lock);
    ASSERT_EQ(received.frames.size(), 20u);
    EXPECT_TRUE(ShowsColourBars(received.frames[0].pixels));
    EXPECT_TRUE(ShowsColourBars(received.frames[10].pixels)) << "the second cycle starts at its own start frame";
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19})
        EXPECT_FALSE(ShowsColourBars(received.frames[i].pixels)) << i;
}

TEST_F(RapidRoad, giving_up_hands_over_the_asked_infrared_image_and_the_infrared_frame)
{
    // A zone with a wrong check digit: read, never valid.
    std::vector<std::string> mrz = mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3);
    char& digit = mrz[1][9];
    digit = digit == '9' ? '0' : static_cast<char>(digit + 1);
    engine->airportMode = 1;
    // The host asks for the infrared image and the bad-decode image only.
    AskBadDecodeImages(*engine, 1, 0, 0, 1);
    Start(RapidScene(mrz));
    ReadDocument();
    EXPECT_EQ(Count(RN_BAD_DECODE), 1);
    EXPECT_EQ(Count(RN_MRZ_DECODED), 0);
    EXPECT_EQ(engine->status.Get(StatusWords::BadDecode), 1);
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{0})) << "the infrared give-up image alone";
    std::lock_guard<std::mutex> g(received.lock);
    ASSERT_EQ(received.badDecodeImages.size(), 1u);
    EXPECT_FALSE(received.badDecodeTexts[0].empty());
    const cv::Mat& bad = received.badDecodeImages[0];
    ASSERT_EQ(bad.size(), cv::Size(2048, 1536));
    // The infrared frame's green bytes (the cycle's position 6) as they are,
    // not the colour frame's (position 3).
    ASSERT_EQ(received.frames.size(), 10u);
    const auto green = [](const cv::Mat& bgra) {
        cv::Mat g;
        cv::extractChannel(bgra, g, 1);
        return g;
    };
    EXPECT_EQ(cv::norm(green(bad), green(received.frames[6].pixels), cv::NORM_L1), 0.0);
    EXPECT_GT(cv::norm(green(bad), green(received.frames[3].pixels), cv::NORM_L1), 0.0);
}
TEST_F(RapidRoad, a_single_image_comes_also_when_no_document_image_is_wished)
{
    // The host wants only the images it asks for.
    for (const auto wish : {StatusWords::IrImages, StatusWords::ColourImages, StatusWords::UvImages})
        engine->status.Set(wish, 0);
    Start(RapidScene());
    TakeImage(0);
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, 1, kDocumentWaitMs));
    EXPECT_EQ(Told("rapid cycle"), 1) << ::testing::PrintToString(seen) << Log();
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{0}));
    EXPECT_EQ(received.Sequences(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(RapidRoad, a_single_image_takes_a_cycle_of_its_light_and_other_types_none)
{
    Start(RapidScene());
    // Infrared alone: the start frame and three frames, then the wishes again.
    TakeImage(0);
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, 1, kDocumentWaitMs));
    EXPECT_EQ(Told("rapid lights 8"), 1);
    EXPECT_EQ(Told("rapid cycle"), 1);
    EXPECT_TRUE(WaitTold("rapid lights 14", 2));
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{0}));
    EXPECT_EQ(received.Sequences(), (std::vector<int>{0, 1, 2, 3}));
    // Illumination 4 has no cycle: nothing is asked of the head but the
    // wishes' lights again.
    TakeImage(4);
    ASSERT_TRUE(WaitFor(RN_DOCUMENT_DONE, 2, kDocumentWaitMs));
    EXPECT_TRUE(WaitTold("rapid lights 14", 3));
    EXPECT_EQ(Told("rapid cycle"), 1);
    EXPECT_EQ(Told("rapid lights 0"), 0);
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{0}));
}
