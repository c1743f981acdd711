// The document state machine on the camera simulator: scenes played to a
// running engine, with the exact notifications, MRZ record and images a host
// receives.
#include "AskedThroughExport.h"
#include "EngineOnSimulator.h"
#include "EngineParts.h"
#include "ReceivedByHost.h"

#include "BarcodeFixtures.h"

#include "MrzContent.h"
#include "MrzRenderer.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>
#include <tuple>

using namespace enginesim;
using hosttest::BarcodeReports;
using hosttest::Received;
using hosttest::ZoneText;
using namespace hosttest::notes;

namespace {

struct DocumentTimeline : RunnerOnSimulator {
    Received received;

    void SetUp() override
    {
        RunnerOnSimulator::SetUp();
        engine->hostWindow = host;
        // The glass is watched under the colour light (the renderer's
        // infrared look of the specimen is not read whole by the
        // recognition).
        engine->idleIllumination = 1;
        // Only a zone that matches a format is reported.
        engine->mrzValidation = 1;
        // Images at the reading size: no switch of the frame size.
        engine->imageResolutionIndex = 1;
        engine->callbacks.mrz.Set(Received::OnMrz, &received);
        engine->callbacks.image.Set(Received::OnImage, &received);
        engine->callbacks.badDecode.Set(Received::OnBadDecode, &received);
    }
    // Starts the engine on the scene and reading.
    void Start(Scene scene)
    {
        Play(std::move(scene));
        ASSERT_EQ(engine->Initialise(0), 1);
        ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
        // The engine's time moves with the frames its camera receives: its
        // waits counted in frame periods hold on a loaded machine.
        ASSERT_TRUE(UseFrameClock());
        ASSERT_EQ(engine->StartRead(), 1);
    }
    // The notifications after the camera became ready.
    std::vector<int> Document()
    {
        const auto ready = std::find(seen.begin(), seen.end(), RN_CAMERA_READY);
        return std::vector<int>(ready == seen.end() ? seen.end() : ready + 1, seen.end());
    }
};

// A passport ready to be placed, with the glass empty.
Scene PassportOffGlass(uint16_t pid)
{
    Scene s = SceneFor(pid);
    camsim::DocumentSetup d;
    d.name = "passport";
    d.render = "td3";
    d.seed = 3;
    s.documents.push_back(d);
    return s;
}

// A passport placed at `placeAt` ms, still at once or sliding in.
Scene PassportScene(uint16_t pid, uint32_t placeAt, bool still)
{
    Scene s = PassportOffGlass(pid);
    s.timeline.push_back({placeAt, camsim::SceneEvent::Kind::Place, "passport", still});
    return s;
}

} // namespace

TEST_F(DocumentTimeline, passport_still_is_read_with_each_light_and_removed)
{
    engine->status.Set(StatusWords::IrImages, 1);
    engine->status.Set(StatusWords::UvImages, 1);
    engine->SetSounder(1);
    Start(PassportScene(0x2004, 0, true));
    ASSERT_TRUE(WaitFor(kDone, 1, kDocumentWaitMs));
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDecoded, kDone}));
    {
        std::lock_guard<std::mutex> lock(received.lock);
        ASSERT_EQ(received.mrz.size(), 1u);
        const auto& words = received.mrz[0];
        EXPECT_EQ(words[0], ZoneText(mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3)));
        EXPECT_EQ(words[8], "P "); // the code's filler shown as a blank
        EXPECT_FALSE(words[1].empty());
    }
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2}));
    {
        std::lock_guard<std::mutex> lock(received.lock);
        // Each light's picture is its own.
        for (size_t a = 0; a < received.images.size(); ++a)
            for (size_t b = a + 1; b < received.images.size(); ++b)
                EXPECT_GT(cv::norm(received.images[a].Mean() - received.images[b].Mean()), 3.0)
                    << a << " " << b << " " << received.images[a].Mean() << " " << received.images[b].Mean() << " "
                    << received.images[a].pixels.size();
    }
    EXPECT_EQ(engine->status.Get(StatusWords::MrzDecoded), 1);
    EXPECT_EQ(engine->status.Get(StatusWords::Passport), 1);
    EXPECT_EQ(engine->status.Get(StatusWords::DocumentInProcess), 1);
    EXPECT_EQ(engine->status.Get(StatusWords::DecodeInProgress), 0);
    EXPECT_EQ(engine->status.Get(StatusWords::BadDecode), 0);

    // The good read on the head: pattern 1 (sent as 6 with the service
    // sounder) and the green lamps.
    EXPECT_TRUE(WaitTold("lamps 3F")) << ::testing::PrintToString(HeadSignals());
    EXPECT_TRUE(WaitTold("sounder pattern 6", 2)) << "camera ready, then the good read";

    Command("remove");
    ASSERT_TRUE(WaitFor(kRemoved, 1, kDocumentWaitMs));
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDecoded, kDone, kRemoved}));
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(engine->status.Get(StatusWords::MrzDecoded), 0);
    EXPECT_EQ(engine->status.Get(StatusWords::DocumentInProcess), 0);
    EXPECT_EQ(engine->status.Get(StatusWords::Passport), 0);
    EXPECT_EQ(engine->status.Get(StatusWords::Reading), 1);
    const std::string log = Log();
    for (const char* line : {"RD::VR::Document Decode Attempt 6", "RD::GrabDocumentImages::Starts", "RD::SetColour",
                             "RD::SetInfrared1", "RD::SetUV", "RD::GrabDocumentImages::Completes",
                             "RD::VR::Document Removed"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

namespace {

// An MRZ callback that stops the engine, as a host may.
struct TerminateInCallback {
    CReaderEngine* engine = nullptr;
    std::atomic<int> result{-1};
    std::atomic<bool> onRunner{false};
    static void OnMrz(void* context, __DOCUVANEMRZDATA*)
    {
        auto* self = static_cast<TerminateInCallback*>(context);
        self->onRunner = self->engine->OnRunnerThread();
        self->result = self->engine->Terminate();
    }
};

} // namespace

TEST_F(DocumentTimeline, terminate_from_the_mrz_callback_returns_at_once_and_the_next_initialise_joins)
{
    TerminateInCallback inside;
    inside.engine = engine.get();
    engine->callbacks.mrz.Set(TerminateInCallback::OnMrz, &inside);
    Start(PassportScene(0x2004, 0, true));
    ASSERT_TRUE(e2e::WaitUntil([&] { return inside.result != -1; }, kDocumentWaitMs));
    EXPECT_EQ(inside.result, 1);
    EXPECT_TRUE(inside.onRunner);
    // The runner ends by itself after the callback and lets go of the camera.
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST, 1, kDocumentWaitMs));
    ASSERT_TRUE(e2e::WaitUntil([&] { return engine->runnerAlive == 0; }, kWaitMs));
    EXPECT_EQ(engine->keepRunning, 0);
    EXPECT_EQ(e2e::Count(Log(), "RD::VR::OCR Runner exits\n"), 1u);

    // The engine's time went with that camera's frames.
    platform::SetClock(nullptr);
    // Started again: the ended threads are joined first.
    ASSERT_EQ(engine->Initialise(0), 1);
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY, 2));
    EXPECT_EQ(engine->Terminate(), 1);
    EXPECT_EQ(engine->runnerAlive, 0);
    const std::string log = Log();
    EXPECT_EQ(e2e::Count(log, "RD::VR::OCR Runner exits\n"), 2u);
    EXPECT_EQ(log.find("RD::Terminate::Forced Complete"), std::string::npos);
}

namespace {

// A sheet of paper with no zone, as a scene's document drawn from a file.
// It carries no text: a row of text in the zone's typeface may read as a
// short zone of one of the extra formats (nine characters are a one-line
// document number's).
Scene SheetScene(const std::string& dir)
{
    cv::Mat page(693, 984, CV_8UC3);
    cv::randn(page, cv::Scalar(228, 232, 236), cv::Scalar(4, 4, 4));
    const std::string file = dir + "/sheet.png";
    EXPECT_TRUE(cv::imwrite(file, page));
    Scene s = SceneFor(0x2004);
    camsim::DocumentSetup sheet;
    sheet.name = "sheet";
    sheet.white = file;
    s.documents.push_back(sheet);
    s.timeline.push_back({0, camsim::SceneEvent::Kind::Place, "sheet"});
    return s;
}

} // namespace

TEST_F(DocumentTimeline, passport_sliding_in_is_read_once_it_lies_still)
{
    engine->status.Set(StatusWords::Rfid, 1); // no chip reader: the document ends without a chip read
    const Scene scene = PassportOffGlass(0x2004);
    // Each frame with the passport in view costs an attempt while it does not
    // decode (its zone runs past the frame's edge), and an engine that keeps
    // up with the camera tries every frame: the six attempts would be spent on
    // the slide's frames before the passport lies still. One more attempt for
    // each frame of the slide leaves it the usual attempts at rest, however
    // fast the engine reads.
    const int slideFrames =
        static_cast<int>(std::ceil(camsim::SceneRenderer::kSlideMs * scene.fps / 1000.0));
    Start(scene);
    engine->attemptsPerDocument = CReaderEngine::kAttemptsPerDocument + slideFrames;
    // Laid down once the engine reads: it sees the slide whatever its start took.
    Command("place passport");
    ASSERT_TRUE(WaitFor(kDone, 1, kDocumentWaitMs));
    Command("remove");
    ASSERT_TRUE(WaitFor(kRemoved, 1, kDocumentWaitMs));
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDecoded, kDone, kRemoved}));
    // The colour image, once, of the document at rest.
    std::lock_guard<std::mutex> lock(received.lock);
    ASSERT_EQ(received.images.size(), 1u);
    EXPECT_EQ(received.images[0].type, 1);
    ASSERT_EQ(received.mrz.size(), 1u);
    EXPECT_EQ(received.mrz[0][0], ZoneText(mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3)));
}

TEST_F(DocumentTimeline, page_without_zone_gives_up_with_the_good_signal)
{
    Start(SheetScene(root.Dir()));
    ASSERT_TRUE(WaitFor(kDone, 1, kDocumentWaitMs));
    // Five attempts, then the give-up images under their own lights.
    const std::string log = Log();
    EXPECT_NE(log.find("RD::VR::Document Decode Attempt 2"), std::string::npos);
    EXPECT_EQ(log.find("RD::VR::Document Decode Attempt 1\n"), std::string::npos);
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(engine->goodRead, 1);
    EXPECT_EQ(engine->status.Get(StatusWords::BadDecode), 0);
    EXPECT_EQ(engine->status.Get(StatusWords::DecodeInProgress), 0);
    Command("remove");
    ASSERT_TRUE(WaitFor(kRemoved, 1, kDocumentWaitMs));
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDone, kRemoved}));
    EXPECT_EQ(engine->goodRead, 0);
    std::lock_guard<std::mutex> lock(received.lock);
    EXPECT_TRUE(received.badDecodeTexts.empty());
}

TEST_F(DocumentTimeline, page_without_zone_in_airport_mode_is_a_bad_decode_with_one_done)
{
    engine->airportMode = 1;
    // The host asks for the infrared image and the bad-decode image only.
    AskBadDecodeImages(*engine, 1, 0, 0, 1);
    engine->SetSounder(1);
    Start(SheetScene(root.Dir()));
    ASSERT_TRUE(WaitFor(kDone, 1, kDocumentWaitMs));
    EXPECT_EQ(engine->status.Get(StatusWords::BadDecode), 1);
    EXPECT_EQ(engine->goodRead, 0);
    Command("remove");
    ASSERT_TRUE(WaitFor(kRemoved, 1, kDocumentWaitMs));
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kBad, kDone, kRemoved}));
    // The bad decode on the head: pattern 2 (sent as 5) and the red lamps.
    EXPECT_TRUE(WaitTold("sounder pattern 5")) << ::testing::PrintToString(HeadSignals());
    EXPECT_TRUE(WaitTold("lamps CF")) << ::testing::PrintToString(HeadSignals());
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{0}));
    std::lock_guard<std::mutex> lock(received.lock);
    ASSERT_EQ(received.badDecodeImages.size(), 1u);
    EXPECT_EQ(received.badDecodeImages[0], cv::Size(1280, 960));
}

namespace {

// The zone-only head (pid_2006) with a passport placed later.
Scene ZoneHeadScene(uint32_t flags, bool marks)
{
    Scene s = PassportScene(0x2006, 1500, true);
    s.head.identity.flags = flags;
    s.head.marks = marks;
    return s;
}

} // namespace

struct ZoneOnlyHead : DocumentTimeline, ::testing::WithParamInterface<std::pair<uint32_t, bool>> {};

namespace {

// The encoded images of the multiple-image callback: type, format bit and
// the decoded size.
struct Encoded {
    std::mutex lock;
    std::vector<std::tuple<int, int, cv::Size>> images;
    static void On(void* context, int type, uint8_t* bytes, int count, int bit)
    {
        auto* self = static_cast<Encoded*>(context);
        const cv::Mat image =
            bytes == nullptr ? cv::Mat() : cv::imdecode(std::vector<uint8_t>(bytes, bytes + count), cv::IMREAD_COLOR);
        std::lock_guard<std::mutex> lock(self->lock);
        self->images.emplace_back(type, bit, image.size());
    }
};

} // namespace

TEST_P(ZoneOnlyHead, passport_is_read_under_infrared_and_its_removal_seen)
{
    Encoded encoded;
    engine->callbacks.multipleImage.Set(Encoded::On, &encoded);
    engine->formatMasks[CReaderEngine::kDocumentImageFormats] = 0x3;
    engine->status.Set(StatusWords::IrImages, 1);
    engine->status.Set(StatusWords::UvImages, 1);
    engine->status.Set(StatusWords::AutoStop, 1);
    Start(ZoneHeadScene(GetParam().first, GetParam().second));
    ASSERT_TRUE(WaitFor(kDone, 1, kDocumentWaitMs));
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDecoded, kDone}));
    // No colour and no ultraviolet light on these heads.
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{0}));
    {
        std::lock_guard<std::mutex> lock(received.lock);
        ASSERT_EQ(received.mrz.size(), 1u);
        EXPECT_EQ(received.mrz[0][0], ZoneText(mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3)));
        ASSERT_EQ(received.images.size(), 1u);
        EXPECT_EQ(received.images[0].pixels.size(), cv::Size(1280, 280));
    }
    {
        // The same image as BMP, then JPEG.
        std::lock_guard<std::mutex> lock(encoded.lock);
        const std::vector<std::tuple<int, int, cv::Size>> want = {{0, 1, cv::Size(1280, 280)},
                                                                  {0, 2, cv::Size(1280, 280)}};
        EXPECT_EQ(encoded.images, want);
    }
    Command("remove");
    ASSERT_TRUE(WaitFor(kRemoved, 1, kDocumentWaitMs));
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDecoded, kDone, kRemoved}));
    // AutoStop: a decoded document's removal stops reading.
    EXPECT_EQ(engine->status.Get(StatusWords::Reading), 0);
}

INSTANTIATE_TEST_SUITE_P(DotDetect, ZoneOnlyHead,
                         ::testing::Values(std::pair<uint32_t, bool>{0x43, true}, std::pair<uint32_t, bool>{0x42, false}));

namespace {

// A barcode client whose decoder reads what the test says.
struct BarcodeInView : BarcodeClient {
    std::atomic<bool> inView{false};
    std::atomic<int> looks{0};
    void Load() override {}
    void Unload() override {}
    void Configure(int, RdBarcodeCallback, void*) override {}
    bool Loaded() const override { return true; }
    bool DecodeCurrentFrame(uint32_t, uint32_t) override
    {
        ++looks;
        return inView;
    }
    void StartTimers() override {}
    void ResetTimers() override {}
    void ClearResults() override {}
    bool IsActive() const override { return false; }
    int DecodeOrder() const override { return 0; }
    bool Run(CCamera*, int) override { return false; }
};

} // namespace

TEST_F(DocumentTimeline, barcode_in_view_is_signalled_once_until_it_goes)
{
    const auto barcode = std::make_shared<BarcodeInView>();
    engine->barcodeClient = barcode;
    Scene glass = SceneFor(0x2004);
    Start(glass);
    const auto looksMore = [&](int n) {
        const int from = barcode->looks;
        return e2e::WaitUntil([&] { return barcode->looks >= from + n; }, kDocumentWaitMs);
    };
    ASSERT_TRUE(looksMore(3));
    barcode->inView = true;
    ASSERT_TRUE(WaitFor(kDone, 1, kDocumentWaitMs));
    ASSERT_TRUE(looksMore(5)); // still in view: no second signal
    barcode->inView = false;
    ASSERT_TRUE(e2e::WaitUntil([&] { return Log().find("\n\n Barcode Disappear \n\n") != std::string::npos; },
                               kDocumentWaitMs));
    barcode->inView = true;
    ASSERT_TRUE(WaitFor(kDone, 2, kDocumentWaitMs));
    barcode->inView = false;
    ASSERT_TRUE(looksMore(3));
    WaitFor(-1, 1, 0);
    EXPECT_EQ(Document(), (std::vector<int>{kDone, kDone}));
    EXPECT_EQ(engine->status.Get(StatusWords::DocumentInProcess), 0);
}

// The parts every library engine carries: the colour head's presence test
// and the barcode client over the barcode library beside the tests.

TEST_F(DocumentTimeline, colour_head_sees_no_document_on_empty_glass_and_one_placed)
{
    PlugDocumentParts(*engine);
    Start(PassportScene(0x2005, 3600000, true));
    // Four seconds of frames of the empty glass.
    const uint32_t from = platform::GetTickCount();
    ASSERT_TRUE(e2e::WaitUntil([&] { return platform::GetTickCount() - from >= 4000; }, kDocumentWaitMs));
    EXPECT_FALSE(WaitFor(kDetected, 1, 0));
    EXPECT_EQ(engine->status.Get(StatusWords::DocumentInProcess), 0);
    Command("place passport still");
    ASSERT_TRUE(WaitFor(kDetected, 1, kDocumentWaitMs));
}

namespace {

// A light page carrying the fixture's code in its middle.
std::string PageWithCode(const std::string& dir, const barcodetest::Fixture& f)
{
    const barcodetest::CodeImage code = barcodetest::DrawCode(f.format, f.contents, 5, 160);
    cv::Mat page(900, 1300, CV_8UC3, cv::Scalar(245, 245, 245));
    const cv::Mat grey(code.height, code.width, CV_8UC1, const_cast<uint8_t*>(code.pixels.data()));
    cv::cvtColor(grey, page(cv::Rect((page.cols - code.width) / 2, (page.rows - code.height) / 2, code.width,
                                     code.height)),
                 cv::COLOR_GRAY2BGR);
    const std::string path = dir + "/" + f.name + ".png";
    cv::imwrite(path, page);
    return path;
}

} // namespace

TEST_F(DocumentTimeline, code_in_view_reaches_the_host_with_its_symbology)
{
    PlugDocumentParts(*engine);
    BarcodeReports reports;
    engine->callbacks.barcode.Set(BarcodeReports::On, &reports);
    Scene s = SceneFor(0x2004);
    // The boarding pass on a page.
    const auto pass = std::find_if(barcodetest::Fixtures().begin(), barcodetest::Fixtures().end(),
                                   [](const barcodetest::Fixture& f) { return f.format == ZXing::BarcodeFormat::PDF417; });
    ASSERT_NE(pass, barcodetest::Fixtures().end());
    camsim::DocumentSetup d;
    d.name = "pass";
    d.white = PageWithCode(root.Dir(), *pass);
    s.documents.push_back(d);
    Start(std::move(s));
    Command("place pass still");
    EXPECT_TRUE(e2e::WaitUntil([&] { return reports.Has(*pass); }, kDocumentWaitMs));
}
