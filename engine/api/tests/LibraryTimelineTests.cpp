// Documents on the glass as a host sees them through libDocuvane.so, with
// the barcode library beside it: the rd exports set the engine up, and the
// notifications, the MRZ record, the images, the barcodes and the status
// words are what the host receives. The engine's time moves with the frames the camera simulator
// sends, so that its waits counted in frame periods hold on a loaded machine.
#include "LibraryFixture.h"
#include "ReceivedByHost.h"

#include "BarcodeFixtures.h"
#include "Clock.h"
#include "MrzContent.h"
#include "MrzRenderer.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace libtest;
using hosttest::BarcodeReports;
using hosttest::Received;
using hosttest::ZoneText;
using namespace hosttest::notes;

namespace {

// The engine finds the barcode library in its program directory.
const bool kBarcodeLibrary = (WithBarcodeLibrary() = true);

// Time that moves one frame period with each frame the simulator sends. A
// sleep lasts until that time has moved on as far (a light's settling is
// counted in frames), or ten times as long as asked has really passed (no
// frames come while the camera stands still).
class SentFrameClock : public platform::Clock {
public:
    SentFrameClock(const CameraSimulator& sim, double fps)
        : m_sim(sim), m_base(platform::NowMs()), m_from(sim.FramesSent()), m_periodMs(1000 / fps)
    {
    }
    uint64_t NowMs() override
    {
        return m_base + static_cast<uint64_t>(static_cast<double>(m_sim.FramesSent() - m_from) * m_periodMs);
    }
    void SleepMs(uint32_t ms) override
    {
        const uint64_t until = NowMs() + ms;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(10ull * ms);
        do
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2u)));
        while (NowMs() < until && std::chrono::steady_clock::now() < bound);
    }

private:
    const CameraSimulator& m_sim;
    const uint64_t m_base;
    const uint64_t m_from;
    const double m_periodMs;
};

// The specimen passport's page, drawn at the pitch camsim draws it.
mrzrender::Rendered PassportPage()
{
    static mrzrender::MrzRenderer renderer;
    mrzrender::Rng rng(3);
    mrzrender::Degradation d = mrzrender::Degradation::Nominal();
    d.pitch = 23;
    return renderer.RenderPage(mrzrender::DocFormat::TD3, mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3), d, rng);
}

// A document from a page: its colour look (`colour`, else the page), and the
// infrared look of the host's idle light, where the zone reads as in colour
// (grey, lighter).
camsim::DocumentSetup PageDocument(const std::string& dir, const std::string& name, const cv::Mat& page,
                                   const cv::Mat& colour = cv::Mat())
{
    cv::Mat grey, infrared;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, infrared, cv::COLOR_GRAY2BGR);
    infrared.convertTo(infrared, -1, 0.8, 45);
    camsim::DocumentSetup d;
    d.name = name;
    d.white = dir + "/" + name + ".png";
    d.ir = dir + "/" + name + ".ir.png";
    EXPECT_TRUE(cv::imwrite(d.white, colour.empty() ? page : colour));
    EXPECT_TRUE(cv::imwrite(d.ir, infrared));
    return d;
}

// The glass with the document placed at once, lying still.
Scene SceneWith(const camsim::DocumentSetup& document)
{
    Scene s;
    s.head.productId = 0x2004;
    s.fps = 15;
    s.noise = 2;
    s.documents.push_back(document);
    s.timeline.push_back({0, camsim::SceneEvent::Kind::Place, document.name, true});
    return s;
}

// How like two pictures are, whatever their size: the mean grey difference
// of both brought to 160 x 112.
double Unlike(const cv::Mat& a, const cv::Mat& b)
{
    const auto small = [](const cv::Mat& m) {
        cv::Mat grey, out;
        cv::cvtColor(m, grey, m.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        cv::resize(grey, out, cv::Size(160, 112), 0, 0, cv::INTER_AREA);
        return out;
    };
    return cv::mean(cv::abs(small(a) - small(b)))[0];
}

struct LibraryTimeline : Library {
    Received received;
    std::unique_ptr<SentFrameClock> clock;

    void SetUp() override
    {
        // The barcode library looks at every frame, but the attempts read
        // only the zone (the order tests switch barcode decoding on).
        RD(rdEnableBarcode)(0);
        ASSERT_EQ(RD(rdRegisterMrzCallback)(Received::OnMrz, &received), 1);
        ASSERT_EQ(RD(rdRegisterImageCallback)(Received::OnImage, &received), 1);
        ASSERT_EQ(RD(rdRegisterBadDecodeCallback)(Received::OnBadDecode, &received), 1);
    }
    void TearDown() override
    {
        platform::SetClock(nullptr);
        Library::TearDown();
        RD(rdRegisterMrzCallback)(nullptr, nullptr);
        RD(rdRegisterImageCallback)(nullptr, nullptr);
        RD(rdRegisterBadDecodeCallback)(nullptr, nullptr);
    }
    // The engine initialised with the host's wishes (images at the reading
    // size), ready, its time on the simulator's frames, and reading.
    void Start(Scene scene, int ir, int colour, int uv)
    {
        RD(rdSelectImageCaptureResolution)(1);
        Play(std::move(scene));
        ASSERT_EQ(RD(rdInitialiseReader)(ir, colour, uv, 0, 0), 1);
        ASSERT_EQ(RD(rdSethWnd)(host), 1);
        ASSERT_TRUE(CameraReady());
        clock = std::make_unique<SentFrameClock>(*sim, 15);
        platform::SetClock(clock.get());
        ASSERT_EQ(RD(rdStartRead)(), 1);
    }
    // The notifications after the camera became ready.
    std::vector<int> Document()
    {
        Take();
        const auto ready = std::find(seen.begin(), seen.end(), RN_CAMERA_READY);
        return std::vector<int>(ready == seen.end() ? seen.begin() : ready + 1, seen.end());
    }
    static __DOCUVANESTATUS Status()
    {
        __DOCUVANESTATUS s {};
        EXPECT_EQ(RD(rdQueryReaderState)(&s), 1);
        return s;
    }
    bool Remove()
    {
        std::string error;
        EXPECT_TRUE(sim->Command("remove", error)) << error;
        return e2e::WaitUntil(
            [&] {
                Take();
                return Notifications(kRemoved) >= 1;
            },
            kDocumentWaitMs);
    }
    bool WaitDone()
    {
        return e2e::WaitUntil(
            [&] {
                Take();
                return Notifications(kDone) >= 1;
            },
            kDocumentWaitMs);
    }
};

} // namespace

TEST_F(LibraryTimeline, passport_still_is_read_under_each_light_and_its_removal_clears_the_status)
{
    const mrzrender::Rendered page = PassportPage();
    ASSERT_FALSE(page.image.empty());
    RD(rdSetMRZValidation)(1);
    Start(SceneWith(PageDocument(library.root.Dir(), "passport", page.image)), 1, 1, 1);
    ASSERT_TRUE(WaitDone()) << Log();
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDecoded, kDone}));
    {
        std::lock_guard<std::mutex> guard(received.lock);
        ASSERT_EQ(received.mrz.size(), 1u);
        const auto& words = received.mrz[0];
        EXPECT_EQ(words[0], ZoneText(mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3)));
        EXPECT_EQ(words[1], "L898902C3");  // document number
        EXPECT_EQ(words[6], "ERIKSSON");   // surname
        EXPECT_EQ(words[8], "P ");         // the code's filler shown as a blank
    }
    // Colour, infrared and ultraviolet, each its own picture.
    ASSERT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2}));
    {
        std::lock_guard<std::mutex> guard(received.lock);
        for (size_t a = 0; a < received.images.size(); ++a)
            for (size_t b = a + 1; b < received.images.size(); ++b)
                EXPECT_GT(cv::norm(received.images[a].Mean() - received.images[b].Mean()), 3.0)
                    << a << " " << b;
    }
    __DOCUVANESTATUS s = Status();
    EXPECT_EQ(s.MrzDecoded, 1);
    EXPECT_EQ(s.Passport, 1);
    EXPECT_EQ(s.DocumentInProcess, 1);
    EXPECT_EQ(s.DecodeInProgress, 0);
    EXPECT_EQ(s.BadDecode, 0);
    EXPECT_EQ(s.Reading, 1);

    ASSERT_TRUE(Remove());
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDecoded, kDone, kRemoved}));
    s = Status();
    EXPECT_EQ(s.MrzDecoded, 0);
    EXPECT_EQ(s.Passport, 0);
    EXPECT_EQ(s.DocumentInProcess, 0);
    EXPECT_EQ(s.Reading, 1);
    EXPECT_EQ(received.ImageTypes(), (std::vector<int>{1, 0, 2}));
}

TEST_F(LibraryTimeline, passport_upside_down_is_read_on_the_turned_frame_and_its_image_comes_upright)
{
    const mrzrender::Rendered page = PassportPage();
    cv::Mat turned;
    cv::rotate(page.image, turned, cv::ROTATE_180);
    RD(rdSetMRZValidation)(1);
    RD(rdRotateGetImage)(1);
    Start(SceneWith(PageDocument(library.root.Dir(), "turned", turned)), 0, 1, 0);
    ASSERT_TRUE(WaitDone()) << Log();
    RD(rdRotateGetImage)(0);
    EXPECT_EQ(Document(), (std::vector<int>{kDetected, kDecoded, kDone}));
    std::lock_guard<std::mutex> guard(received.lock);
    ASSERT_EQ(received.mrz.size(), 1u);
    EXPECT_EQ(received.mrz[0][0], ZoneText(mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3)));
    ASSERT_EQ(received.images.size(), 1u);
    EXPECT_EQ(received.images[0].type, 1);
    // The colour image is the page as printed, not as it lay.
    const cv::Mat& image = received.images[0].pixels;
    EXPECT_LT(Unlike(image, page.image), Unlike(image, turned) / 2)
        << Unlike(image, page.image) << " " << Unlike(image, turned);
    EXPECT_EQ(Status().MrzDecoded, 1);
}

namespace {

const barcodetest::Fixture& BoardingPass()
{
    const auto& all = barcodetest::Fixtures();
    return *std::find_if(all.begin(), all.end(),
                         [](const barcodetest::Fixture& f) { return f.format == ZXing::BarcodeFormat::PDF417; });
}

struct OrderCase {
    int order;
    bool mrz;     // the MRZ record reaches the host
    bool barcode; // the barcode reaches the host
    std::vector<int> notifications; // until the document is taken away
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << "order " << c.order; }

struct DecodeOrder : LibraryTimeline, ::testing::WithParamInterface<OrderCase> {};

} // namespace

// A passport with a boarding pass's code printed in coloured ink: the code
// shows under the colour light only, so the glass watched under infrared
// never sees it, and only the barcode's run through the lights reads it.
TEST_P(DecodeOrder, each_order_reads_zone_and_code_as_it_says)
{
    const OrderCase c = GetParam();
    const mrzrender::Rendered page = PassportPage();
    const barcodetest::Fixture& pass = BoardingPass();
    const barcodetest::CodeImage code = barcodetest::DrawCode(pass.format, pass.contents, 3, 90);
    cv::Mat colour = page.image.clone();
    const cv::Rect at(colour.cols - code.width - 30, 30, code.width, code.height);
    ASSERT_TRUE((cv::Rect(0, 0, colour.cols, colour.rows) & at) == at);
    const cv::Mat grey(code.height, code.width, CV_8UC1, const_cast<uint8_t*>(code.pixels.data()));
    cv::cvtColor(grey, colour(at), cv::COLOR_GRAY2BGR);

    BarcodeReports reports;
    ASSERT_EQ(RD(rdRegisterBarcodeCallback)(BarcodeReports::On, &reports), 1);
    RD(rdSetMRZValidation)(1);
    ASSERT_EQ(RD(rdEnableBarcode)(1), 1);
    ASSERT_EQ(RD(rdSetDecodeOrder)(static_cast<unsigned>(c.order)), static_cast<unsigned>(c.order));
    Start(SceneWith(PageDocument(library.root.Dir(), "coded", page.image, colour)), 0, 0, 0);
    const int dones = static_cast<int>(std::count(c.notifications.begin(), c.notifications.end(), kDone));
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            Take();
            return Notifications(kDone) >= dones && (!c.barcode || reports.Count() >= 1);
        },
        kDocumentWaitMs))
        << Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return Status().DecodeInProgress == 0; }, kDocumentWaitMs));
    EXPECT_EQ(Document(), c.notifications);
    {
        std::lock_guard<std::mutex> guard(received.lock);
        EXPECT_EQ(received.mrz.size(), c.mrz ? 1u : 0u);
    }
    {
        std::lock_guard<std::mutex> guard(reports.lock);
        ASSERT_EQ(reports.seen.size(), c.barcode ? 1u : 0u);
        if (c.barcode) {
            EXPECT_EQ(reports.seen[0].symbology, pass.symbologyId);
            EXPECT_EQ(reports.seen[0].text, pass.expected);
        }
    }
    const __DOCUVANESTATUS s = Status();
    EXPECT_EQ(s.MrzDecoded, c.mrz ? 1 : 0);
    EXPECT_EQ(s.DocumentInProcess, 1);
    ASSERT_TRUE(Remove());
    std::vector<int> removed = c.notifications;
    removed.push_back(kRemoved);
    EXPECT_EQ(Document(), removed);
    RD(rdEnableBarcode)(0);
    RD(rdRegisterBarcodeCallback)(nullptr, nullptr);
}

// Barcode only and barcode first end the attempts with the code; the zone
// first decodes at the first attempt, before the code's late turn; both
// reads the zone and the code. A run that reads the code ends without DONE
// of its own: the barcode library counts the code in view until it has been
// gone 300 ms, so the glass's next frame is a barcode in view, which posts
// DONE with the good signal (after the zone's DONE with order 4).
INSTANTIATE_TEST_SUITE_P(Orders, DecodeOrder,
                         ::testing::Values(OrderCase{0, false, true, {kDetected, kDone}},
                                           OrderCase{1, true, false, {kDetected, kDecoded, kDone}},
                                           OrderCase{2, false, true, {kDetected, kDone}},
                                           OrderCase{3, true, false, {kDetected, kDecoded, kDone}},
                                           OrderCase{4, true, true, {kDetected, kDecoded, kDone, kDone}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return "order_" + std::to_string(info.param.order);
                         });
