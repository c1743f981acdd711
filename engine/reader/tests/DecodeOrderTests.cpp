// One decode attempt by the barcode client's decode order, on an engine
// without a runner: the zone of a passport (or bare glass) in the camera's
// MRZ band of the grey store, and a scripted barcode client.
#include "CReaderEngine.h"

#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzContent.h"
#include "MrzPostProcess.h"
#include "MrzRenderer.h"
#include "MrzSegmentation.h"
#include "MrzTextTilt.h"
#include "CImageCapture.h"
#include "CropAndRotate.h"
#include "EngineStatics.h"
#include "bstr/Bstr.h"
#include "SceneRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ScriptedBarcode : BarcodeClient {
    int order = 0;
    bool reads = false;
    int runs = 0;
    void Load() override {}
    void Unload() override {}
    void Configure(int, RdBarcodeCallback, void*) override {}
    bool Loaded() const override { return true; }
    bool DecodeCurrentFrame(uint32_t, uint32_t) override { return false; }
    void StartTimers() override {}
    void ResetTimers() override {}
    void ClearResults() override {}
    bool IsActive() const override { return true; }
    int DecodeOrder() const override { return order; }
    bool Run(CCamera*, int) override
    {
        ++runs;
        return reads;
    }
};

constexpr int kBandTop = 340;

// The renderer of head `pid` with the camera's `noise` (none by default),
// with the specimen passport drawn from `seed` placed at 0 ms (at rest at
// once when `still`, else sliding in).
std::unique_ptr<camsim::SceneRenderer> PassportRenderer(uint16_t pid, bool still, double noise = 0, uint64_t seed = 1)
{
    auto r = std::make_unique<camsim::SceneRenderer>(pid, camsim::HeadSetup::DefaultSizes(), noise);
    camsim::DocumentSetup d;
    d.name = "pass";
    d.render = "td3";
    d.seed = seed;
    std::string error;
    EXPECT_TRUE(r->AddDocument(d, error)) << error;
    r->Place("pass", 0, still);
    return r;
}

// The grey store with a passport's zone in the band of a 1280 x 960 frame,
// or bare glass.
void LoadBand(bool passport)
{
    static cv::Mat zone;
    if (zone.empty())
        cv::cvtColor(PassportRenderer(0x2006, true)->Upright({1280, 280}, 1, 0), zone, cv::COLOR_BGR2GRAY);
    cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
    store.setTo(cv::Scalar(26));
    if (passport)
        zone.copyTo(store(cv::Rect(0, kBandTop, 1280, 280)));
}

// An engine without a runner on a 1280 x 960 head that does not crop, with
// its band at kBandTop; only validated zones are reported.
std::shared_ptr<CReaderEngine> BandEngine()
{
    InitMrzWindow(1280, 960);
    auto engine = CReaderEngine::Create();
    engine->frame = {1280, 960, kBandTop, 5, 0xDC};
    engine->cropFlag = 0;
    engine->mrzValidation = 1;
    return engine;
}

// An engine without a runner on a 1280 x 960 head of `pid` that crops; only
// validated zones are reported.
std::shared_ptr<CReaderEngine> CropEngine(uint16_t pid)
{
    InitMrzWindow(1280, 960);
    auto engine = CReaderEngine::Create();
    engine->frame = {1280, 960, 0, camsim::SceneRenderer::CameraType(pid, camsim::HeadSetup::DefaultSizes()), 0xDC};
    engine->cropFlag = 1;
    engine->mrzValidation = 1;
    return engine;
}

// The specimen passport's zone as the MRZ record carries it.
std::string SpecimenZone()
{
    std::string zone;
    for (const auto& line : mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3))
        zone += line + "\n";
    return zone;
}

} // namespace

TEST(DecodeByOrder, each_order_tries_barcode_and_zone_as_it_says)
{
    const auto engine = BandEngine();
    const auto barcode = std::make_shared<ScriptedBarcode>();
    engine->barcodeClient = barcode;

    struct Case {
        int order;
        bool reads;
        bool zone;
        int countdown;
        int result;
        int runs;
        int decoded;
    } cases[] = {
        {0, true, true, 6, 1, 1, 0},   {0, false, true, 6, 0, 1, 0},   {1, true, true, 6, 2, 0, 1},
        {1, true, false, 6, 0, 0, 0},  {2, true, true, 6, 1, 1, 0},    {2, false, true, 6, 2, 1, 1},
        {2, false, false, 6, 0, 1, 0}, {3, true, true, 5, 2, 0, 1},    {3, true, false, 5, 0, 0, 0},
        {3, true, false, 3, 1, 1, 0},  {3, false, false, 3, 0, 1, 0},  {4, true, false, 6, 0, 1, 0},
        {4, true, true, 6, 2, 1, 1},   {7, true, true, 6, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " reads " << c.reads << " zone " << c.zone
                                        << " countdown " << c.countdown);
        LoadBand(c.zone);
        engine->status.Clear({StatusWords::MrzDecoded});
        engine->barcodeRead = 0;
        engine->attemptCountdown = c.countdown;
        barcode->order = c.order;
        barcode->reads = c.reads;
        barcode->runs = 0;
        EXPECT_EQ(engine->DecodeStep(0), c.result);
        EXPECT_EQ(barcode->runs, c.runs);
        EXPECT_EQ(engine->status.Get(StatusWords::MrzDecoded), c.decoded);
        EXPECT_EQ(engine->barcodeRead, c.runs > 0 && c.reads ? 1 : 0);
    }
    // A decoded zone ends the attempts' decoding: nothing more runs.
    barcode->runs = 0;
    engine->status.Set(StatusWords::MrzDecoded, 1);
    EXPECT_EQ(engine->DecodeStep(0), 2);
    EXPECT_EQ(barcode->runs, 0);
}

namespace {

struct MrzRecords {
    std::vector<std::string> zones;
    static void On(void* context, __DOCUVANEMRZDATA* record)
    {
        static_cast<MrzRecords*>(context)->zones.push_back(platform::BstrToBytes(record->Mrz));
    }
};

} // namespace

TEST(DecodeMrz, reads_the_band_turned_half_round_and_reports_the_record)
{
    const auto engine = BandEngine();
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    const std::string zone = SpecimenZone();

    LoadBand(true);
    EXPECT_EQ(engine->DecodeMrz(), 1);
    EXPECT_FALSE(EngineStatics::Instance().ImageCapture().ImageTurned());
    EXPECT_EQ(engine->status.Get(StatusWords::Passport), 1);

    // Upside down: read on the frame turned by 180 degrees, and the images
    // are turned with it.
    engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
    LoadBand(true);
    cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
    cv::flip(store.clone(), store, -1);
    EXPECT_EQ(engine->DecodeMrz(), 1);
    EXPECT_TRUE(EngineStatics::Instance().ImageCapture().ImageTurned());
    ASSERT_EQ(records.zones.size(), 2u);
    EXPECT_EQ(records.zones[0], zone);
    EXPECT_EQ(records.zones[1], zone);

    // Bare glass: nothing, and the window back on the whole frame.
    LoadBand(false);
    EXPECT_EQ(engine->DecodeMrz(), 0);
    EXPECT_EQ(records.zones.size(), 2u);
    EXPECT_FALSE(EngineStatics::Instance().ImageCapture().ImageTurned());
}

TEST(DecodeMrz, a_pages_labels_under_a_longer_line_of_words_are_no_zone)
{
    // "FORM12" over "NATIONALITY" fit the two-line 6/11 layout, which has no
    // check digit: alone in the band they are read as that layout (they hold
    // a digit, so they are not taken for words by what they hold). Under a
    // longer line of words they are a page's labels: no zone is seen, and
    // nothing is reported.
    const auto engine = BandEngine();
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    mrzrender::MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    for (const bool words : {false, true}) {
        std::vector<std::string> lines = {"FORM12", "NATIONALITY"};
        if (words)
            lines.insert(lines.begin(), "VISA SURNAME");
        mrzrender::Rng rng(5);
        const mrzrender::Rendered band = renderer.RenderBand(lines, mrzrender::Degradation::Nominal(), rng);
        ASSERT_FALSE(band.image.empty());
        cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
        store.setTo(cv::Scalar(band.image.at<uchar>(0, 0)));
        band.image.copyTo(store(cv::Rect(100, kBandTop + 40, band.image.cols, band.image.rows)));
        records.zones.clear();
        EXPECT_EQ(engine->DecodeMrz(), words ? 0 : 1) << words;
        EXPECT_EQ(records.zones, words ? std::vector<std::string>{} : std::vector<std::string>{"FORM12\nNATIONALITY\n"});
    }
}

namespace {

// The reading runs of the decode driver: for each, whether the grey store
// held the frame turned by 180 degrees, and whether the window was
// straightened.
struct RunLog : DecodeObserver {
    std::vector<bool> turned;
    std::vector<bool> straightened;
    // Whether each run's rows were read and judged.
    std::vector<bool> read;
    void StageBegins(Stage) override {}
    void StageEnds(Stage) override {}
    void RunBegins(const MrzWindow&, bool t, const MrzTextTilt* s) override
    {
        turned.push_back(t);
        straightened.push_back(s != nullptr);
        read.push_back(false);
    }
    void Clear()
    {
        turned.clear();
        straightened.clear();
        read.clear();
    }
    void RunJudged(bool, bool) override { read.back() = true; }
};

// The frame of LoadBand turned about the band's middle by `degrees`
// (counter-clockwise, as the document would lie askew on the glass), and
// made `scale` times as large.
void TiltFrame(double degrees, double scale = 1.0)
{
    cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(640, kBandTop + 140), degrees, scale);
    cv::warpAffine(store.clone(), store, m, store.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

// A row found through (640, 470) at `degrees`, of `pitch` and blobs of
// `height` (0: not measured).
MrzTextTilt RowThroughBand(double degrees, double pitch, int height = 0)
{
    MrzTextTilt tilt;
    tilt.found = true;
    tilt.degrees = degrees;
    tilt.x = 640;
    tilt.y = 470;
    tilt.pitch = pitch;
    tilt.height = height;
    return tilt;
}

// One segmentation run over the band of the grey store, from empty labels.
void SegmentBand()
{
    SetMrzWindow(kBandTop, 280, 0, 1280);
    FrameStores::Instance().ClearLabels();
    RunMrzOcr();
}

} // namespace

TEST(MrzTextTilt, measures_the_angle_of_the_zone_rows_in_the_window)
{
    InitMrzWindow(1280, 960);
    // Counter-clockwise turns lift the rows' right ends: rows grow downwards,
    // so their angle in the image is the turn's negative.
    for (const double degrees : {-20.0, -12.0, -6.0, 0.0, 1.0, 6.0, 12.0, 20.0}) {
        SCOPED_TRACE(testing::Message() << "turned by " << degrees);
        LoadBand(true);
        TiltFrame(degrees);
        SegmentBand();
        const MrzTextTilt tilt = MeasureMrzTextTilt();
        ASSERT_TRUE(tilt.found);
        EXPECT_NEAR(tilt.degrees, -degrees, 0.3);
        EXPECT_GE(tilt.characters, 30);
        EXPECT_EQ(MrzTextOffLevel(tilt), std::fabs(degrees) > kMrzLevelTolerance);
        EXPECT_EQ(MrzTextBeyondReading(tilt), std::fabs(degrees) > kMrzReadTolerance);
        // Rows of a zone line's length within what the reading reads are
        // read before the tilt is measured (near its limit either may be).
        if (std::fabs(degrees) <= 2 || std::fabs(degrees) >= 12) {
            EXPECT_EQ(MrzRowsWithinReading(), std::fabs(degrees) <= 2);
        }
    }
    // Bare glass has no row.
    LoadBand(false);
    SegmentBand();
    EXPECT_FALSE(MeasureMrzTextTilt().found);
    EXPECT_FALSE(MrzRowsWithinReading());
}

TEST(MrzTextTilt, a_scan_by_vectors_measures_what_a_scan_by_words_does)
{
    // Zones turned either way, and bare glass, each measured over windows
    // of row counts around the eight labels of a vector, at the band's
    // edges and cut short; then labels of random components.
    InitMrzWindow(1280, 960);
    struct Window {
        int firstRow, rowCount, firstColumn, columnCount;
    } windows[] = {
        {kBandTop, 280, 0, 1280}, {kBandTop + 3, 277, 0, 1280}, {kBandTop + 1, 7, 5, 600},
        {kBandTop + 60, 161, 200, 900}, {kBandTop + 100, 9, 0, 1280},
    };
    const auto same = [](const MrzTextTilt& a, const MrzTextTilt& b) {
        return a.found == b.found && a.degrees == b.degrees && a.x == b.x && a.y == b.y &&
               a.characters == b.characters && a.pitch == b.pitch && a.height == b.height && a.above == b.above &&
               a.below == b.below;
    };
    int found = 0;
    for (const double degrees : {-14.0, 0.0, 7.0, 99.0}) {
        LoadBand(degrees != 99.0); // 99: bare glass
        if (degrees != 99.0)
            TiltFrame(degrees);
        SegmentBand();
        for (const Window& w : windows) {
            SCOPED_TRACE(testing::Message() << degrees << " degrees, window of " << w.rowCount << " rows at "
                                            << w.firstRow);
            SetMrzWindow(w.firstRow, w.rowCount, w.firstColumn, w.columnCount);
            const MrzTextTilt byWords = MeasureMrzTextTilt(MrzTiltScan::Plain);
            EXPECT_TRUE(same(MeasureMrzTextTilt(MrzTiltScan::Vector), byWords));
            found += byWords.found ? 1 : 0;
        }
    }
    EXPECT_GE(found, 3);
    // Short runs of component labels (kept and erased) amid paper and bare
    // ink, some of blob size.
    uint16_t* const labels = FrameStores::Instance().Labels();
    FrameStores::Instance().ClearLabels();
    uint32_t state = 61;
    for (int x = 0; x < 1280; ++x)
        for (int y = kBandTop; y < kBandTop + 280; ++y) {
            state = state * 1664525u + 1013904223u;
            const int blob = (x / 24) * 12 + (y - kBandTop) / 24;
            const bool ink = (x % 24) < 14 && ((y - kBandTop) % 24) < 20 && (state >> 28) != 0;
            labels[FrameStores::LabelIndex(x, y)] =
                static_cast<uint16_t>(ink ? 2 * (blob + 2) + (state >> 27 & 1) : (state >> 26 & 1));
        }
    for (const Window& w : windows) {
        SCOPED_TRACE(testing::Message() << "random components, window of " << w.rowCount << " rows at " << w.firstRow);
        SetMrzWindow(w.firstRow, w.rowCount, w.firstColumn, w.columnCount);
        EXPECT_TRUE(same(MeasureMrzTextTilt(MrzTiltScan::Vector), MeasureMrzTextTilt(MrzTiltScan::Plain)));
    }
}

TEST(MrzTextTilt, only_a_zone_lines_row_turned_beyond_the_reading_goes_straight_to_straightening)
{
    // Rows of blobs 30 px tall.
    struct Case {
        const char* what;
        double degrees;
        int characters;
        double pitch;
        bool found;
        bool beyond;
    } cases[] = {
        {"a zone line turned by 9 degrees", 9, 30, 24, true, true},
        {"the other way", -9, 30, 24, true, true},
        {"within what the reading reads", 4.5, 30, 24, true, false},
        {"just beyond it", -5.5, 30, 24, true, true},
        {"a short row: a label, or a one-line zone", 9, 12, 24, true, false},
        {"blobs closer than their height: pieces of characters or texture", 9, 30, 11, true, false},
        {"no row", 9, 30, 24, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MrzTextTilt t;
        t.found = c.found;
        t.degrees = c.degrees;
        t.characters = c.characters;
        t.pitch = c.pitch;
        t.height = 30;
        EXPECT_EQ(MrzTextBeyondReading(t), c.beyond);
    }
}

TEST(MrzTextTilt, the_turned_frames_tilt_lies_on_the_same_text)
{
    // Measured on the frame turned by 180 degrees, the row keeps its angle
    // and its middle lands where the tilt as it came, turned, puts it.
    InitMrzWindow(1280, 960);
    LoadBand(true);
    TiltFrame(11);
    SegmentBand();
    const MrzTextTilt asItCame = MeasureMrzTextTilt();
    turnGreyStore180(960, 1280);
    SegmentBand();
    const MrzTextTilt measured = MeasureMrzTextTilt();
    ASSERT_TRUE(asItCame.found);
    ASSERT_TRUE(measured.found);
    const MrzTextTilt turned = MrzTextTiltTurned(asItCame, {1280, 960});
    EXPECT_EQ(turned.degrees, asItCame.degrees);
    EXPECT_NEAR(measured.degrees, turned.degrees, 0.3);
    // The same row: the turned middle lies on the row measured there.
    const double across = (turned.y - measured.y) * std::cos(turned.degrees * CV_PI / 180) -
                          (turned.x - measured.x) * std::sin(turned.degrees * CV_PI / 180);
    EXPECT_NEAR(across, 0, 3);
    // The zone's other line lies on the other side of it.
    EXPECT_EQ(turned.above, asItCame.below);
    EXPECT_EQ(turned.below, asItCame.above);
    EXPECT_NEAR(measured.above, turned.above, asItCame.height / 2.0);
    EXPECT_NEAR(measured.below, turned.below, asItCame.height / 2.0);
}

TEST(MrzTextTilt, segmentation_reads_only_the_straightened_rows_of_the_text)
{
    // A passport's two lines turned by 12 degrees, alone on their band or
    // at the foot of the page's print: once straightened, both lines lie
    // whole in the rows segmentation reads, which leave out the band's
    // empty rows (and, alone, all but the zone and its margin).
    InitMrzWindow(1280, 960);
    mrzrender::MrzRenderer renderer;
    mrzrender::Rng rng(3);
    const cv::Mat zoneAlone =
        renderer.RenderBand(mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3), mrzrender::Degradation::Nominal(), rng)
            .image;
    ASSERT_FALSE(zoneAlone.empty());
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "the zone alone" : "below the page's print");
        LoadBand(true);
        if (alone) {
            cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
            store.setTo(cv::Scalar(zoneAlone.at<uchar>(0, 0)));
            zoneAlone.copyTo(store(cv::Rect(60, kBandTop + 140 - zoneAlone.rows / 2, zoneAlone.cols, zoneAlone.rows)));
        }
        TiltFrame(12);
        SegmentBand();
        const MrzTextTilt tilt = MeasureMrzTextTilt();
        ASSERT_TRUE(tilt.found);
        // The print above the zone follows it at a line's spacing.
        EXPECT_EQ(tilt.above > tilt.below + 2 * tilt.pitch, !alone) << tilt.above << " " << tilt.below;

        StraightenMrzWindow(greyStoreMat()(cv::Rect(0, 0, 1280, 960)).clone(), tilt);
        int firstRow = 0, rowCount = 0;
        MrzStraightenedTextRows(tilt, firstRow, rowCount);
        EXPECT_GE(firstRow, kBandTop);
        EXPECT_LT(rowCount, alone ? 160 : 250);
        ClearOcrState();
        SegmentBand();
        ASSERT_GE(mrzRowCount(), 2);
        for (int r = mrzRowCount() - 2; r < mrzRowCount(); ++r) {
            ASSERT_EQ(mrzRowChars(r), 44);
            for (int j = 0; j < 44; ++j) {
                const MrzCharBox& box = g_MrzOcr.rowTable.boxes[r][j];
                EXPECT_GE(box.top, firstRow) << r << " " << j;
                EXPECT_LT(box.bottom, firstRow + rowCount) << r << " " << j;
            }
        }
    }
}

TEST(MrzTextTilt, tells_rows_lying_upside_down_from_rows_the_right_way_up)
{
    InitMrzWindow(1280, 960);
    for (const bool upsideDown : {false, true}) {
        SCOPED_TRACE(upsideDown ? "upside down" : "the right way up");
        LoadBand(true);
        if (upsideDown)
            turnGreyStore180(960, 1280);
        ClearOcrState();
        SegmentBand();
        ASSERT_GT(mrzRowCount(), 0);
        const MrzRowTable before = g_MrzOcr.rowTable;
        EXPECT_EQ(MrzRowsReadBetterTurned(), upsideDown);
        // The boxes sampled are left as segmentation wrote them.
        EXPECT_EQ(std::memcmp(&before, &g_MrzOcr.rowTable, sizeof before), 0);
    }
    // No rows: nothing to turn.
    LoadBand(false);
    ClearOcrState();
    SegmentBand();
    EXPECT_FALSE(MrzRowsReadBetterTurned());
}

TEST(MrzTextTilt, the_straightened_window_says_where_each_point_went)
{
    // A bright dot on dark paper, straightened about a row through the
    // window's middle: the map returned takes the dot to where the window
    // shows it, turned and enlarged alike.
    InitMrzWindow(1280, 960);
    struct Case {
        double degrees, pitch;
        cv::Point dot;
    } cases[] = {{6, 24, {900, 500}}, {-12, 24, {300, 420}}, {15, 13, {700, 520}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, pitch " << c.pitch);
        cv::Mat source(960, 1280, CV_8UC1, cv::Scalar(30));
        cv::rectangle(source, cv::Rect(c.dot.x - 1, c.dot.y - 1, 3, 3), cv::Scalar(250), cv::FILLED);
        SetMrzWindow(kBandTop, 280, 0, 1280);
        const cv::Matx23d toStore = StraightenMrzWindow(source, RowThroughBand(c.degrees, c.pitch));
        const cv::Vec2d expected = toStore * cv::Vec3d(c.dot.x, c.dot.y, 1);
        cv::Mat bright;
        cv::threshold(greyStoreMat()(cv::Rect(0, kBandTop, 1280, 280)), bright, 140, 255, cv::THRESH_BINARY);
        const cv::Moments m = cv::moments(bright, true);
        ASSERT_GT(m.m00, 0);
        EXPECT_NEAR(m.m10 / m.m00, expected[0], 1.0);
        EXPECT_NEAR(m.m01 / m.m00 + kBandTop, expected[1], 1.0);
    }
}

TEST(MrzTextTilt, only_the_rows_of_the_text_are_straightened)
{
    // A row of 30 px characters alone: the rows 45 px above and below the
    // window's middle are turned (the dot near the row lands where the map
    // says), the window's rows beyond them repeat their edge rows.
    InitMrzWindow(1280, 960);
    cv::Mat source(960, 1280, CV_8UC1);
    cv::randu(source, cv::Scalar(0), cv::Scalar(120));
    cv::rectangle(source, cv::Rect(899, 499, 3, 3), cv::Scalar(250), cv::FILLED);
    SetMrzWindow(kBandTop, 280, 0, 1280);
    const MrzTextTilt tilt = RowThroughBand(6, 24, 30);
    int firstRow = 0, rowCount = 0;
    MrzStraightenedTextRows(tilt, firstRow, rowCount);
    const int middle = kBandTop + 140;
    EXPECT_NEAR(firstRow, middle - 45, 1);
    EXPECT_NEAR(firstRow + rowCount - 1, middle + 45, 1);

    const cv::Matx23d toStore = StraightenMrzWindow(source, tilt);
    const cv::Mat window = greyStoreMat()(cv::Rect(0, kBandTop, 1280, 280));
    cv::Mat bright;
    cv::threshold(window, bright, 140, 255, cv::THRESH_BINARY);
    const cv::Moments m = cv::moments(bright, true);
    ASSERT_GT(m.m00, 0);
    const cv::Vec2d expected = toStore * cv::Vec3d(900, 500, 1);
    EXPECT_NEAR(m.m10 / m.m00, expected[0], 1.0);
    EXPECT_NEAR(m.m01 / m.m00 + kBandTop, expected[1], 1.0);
    const int top = firstRow - kBandTop, bottom = top + rowCount - 1;
    EXPECT_EQ(cv::norm(window.row(0), window.row(top), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(window.row(279), window.row(bottom), cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(window.row(top), window.row(top + 1), cv::NORM_INF), 0);
}

TEST(MrzTextTilt, the_turned_frame_straightened_is_the_straightened_window_turned)
{
    // The band maps onto itself under the frame's half turn: the turned
    // frame straightened by the turned tilt is the window straightened as it
    // came, turned about its middle, and so is the map that wrote it. The
    // decode driver reads an upside-down zone from that window turned.
    InitMrzWindow(1280, 960);
    LoadBand(true);
    TiltFrame(11);
    SegmentBand();
    const MrzTextTilt tilt = MeasureMrzTextTilt();
    ASSERT_TRUE(tilt.found);
    const MrzWindow& w = g_MrzOcr.window;
    ASSERT_EQ(w.left + w.right, 1279);
    ASSERT_EQ(w.top + w.bottom, 959);
    const cv::Rect area(w.left, w.top, w.right - w.left + 1, w.bottom - w.top + 1);
    const cv::Mat frame = greyStoreMat()(cv::Rect(0, 0, 1280, 960)).clone();
    const cv::Matx23d map = StraightenMrzWindow(frame, tilt);
    cv::Mat expected;
    cv::flip(greyStoreMat()(area), expected, -1);

    cv::Mat turnedFrame;
    cv::flip(frame, turnedFrame, -1);
    const cv::Matx23d turnedMap = StraightenMrzWindow(turnedFrame, MrzTextTiltTurned(tilt, {1280, 960}));
    cv::Mat difference;
    cv::absdiff(greyStoreMat()(area), expected, difference);
    EXPECT_LT(cv::mean(difference)[0], 0.5);
    const cv::Matx33d half(-1, 0, 1279, 0, -1, 959, 0, 0, 1);
    const cv::Matx33d asItCame(map(0, 0), map(0, 1), map(0, 2), map(1, 0), map(1, 1), map(1, 2), 0, 0, 1);
    const cv::Matx23d turned = (half * asItCame * half).get_minor<2, 3>(0, 0);
    EXPECT_LT(cv::norm(turned - turnedMap, cv::NORM_INF), 0.01);
}

TEST(DecodeMrz, a_small_zone_lying_askew_is_enlarged_as_it_is_straightened)
{
    const auto engine = BandEngine();
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    // A document photographed small: the zone at a pitch of 13 pixels,
    // turned by 15 degrees. Its '<' fall below segmentation's smallest blob
    // unless the straightened window brings the row towards the flatbed's
    // pitch.
    LoadBand(true);
    TiltFrame(15.0, 0.52);
    InitMrzWindow(1280, 960);
    SegmentBand();
    const MrzTextTilt tilt = MeasureMrzTextTilt();
    ASSERT_TRUE(tilt.found);
    EXPECT_NEAR(tilt.pitch, 13.0, 1.0);
    EXPECT_NEAR(MrzTextEnlargement(tilt, 1280), std::min(2.0, kMrzNominalPitch / tilt.pitch), 1e-9);

    LoadBand(true);
    TiltFrame(15.0, 0.52);
    EXPECT_EQ(engine->DecodeMrz(), 1);
    ASSERT_FALSE(records.zones.empty());
    EXPECT_EQ(records.zones.back(), SpecimenZone());
    // At the flatbed's own pitch nothing is enlarged.
    MrzTextTilt nominal = tilt;
    nominal.pitch = 24;
    EXPECT_EQ(MrzTextEnlargement(nominal, 1280), 1.0);
}

TEST(DecodeMrz, reads_a_zone_lying_askew_in_the_window_straightened)
{
    const auto engine = BandEngine();
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    RunLog runs;
    engine->decodeObserver = &runs;
    const std::string zone = SpecimenZone();

    // Turned either way by 12 degrees, beyond what the reading reads: the
    // rows as it came are not read, nor is the frame turned by 180 degrees;
    // the window straightened reads the zone, and the frame counts as not
    // turned.
    for (const double degrees : {12.0, -12.0}) {
        SCOPED_TRACE(testing::Message() << "turned by " << degrees);
        engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
        runs.Clear();
        LoadBand(true);
        TiltFrame(degrees);
        EXPECT_EQ(engine->DecodeMrz(), 1);
        EXPECT_EQ(runs.turned, (std::vector<bool>{false, false}));
        EXPECT_EQ(runs.straightened, (std::vector<bool>{false, true}));
        EXPECT_EQ(runs.read, (std::vector<bool>{false, true}));
        EXPECT_FALSE(EngineStatics::Instance().ImageCapture().ImageTurned());
        ASSERT_FALSE(records.zones.empty());
        EXPECT_EQ(records.zones.back(), zone);
    }

    // Askew and upside down: the straightened rows lie upside down and are
    // not read; the turned frame straightened reads them, and the images
    // are turned with it.
    engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
    runs.Clear();
    records.zones.clear();
    LoadBand(true);
    TiltFrame(12);
    cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
    cv::flip(store.clone(), store, -1);
    EXPECT_EQ(engine->DecodeMrz(), 1);
    EXPECT_EQ(runs.turned, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(runs.straightened, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(runs.read, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(EngineStatics::Instance().ImageCapture().ImageTurned());
    ASSERT_EQ(records.zones.size(), 1u);
    EXPECT_EQ(records.zones[0], zone);
    engine->decodeObserver = nullptr;
}

TEST(DecodeMrz, reads_level_frames_and_bare_glass_no_more_often_than_before)
{
    const auto engine = BandEngine();
    RunLog runs;
    engine->decodeObserver = &runs;

    struct Case {
        bool passport;
        double degrees;
        int decoded;
        std::vector<bool> runs;
    } cases[] = {
        {true, 0, 1, {false}},                // read as it came
        {true, 1.5, 1, {false}},              // within what segmentation reads
        {true, 4, 1, {false}},                // within what the reading reads
        {false, 0, 0, {false, true}},         // bare glass: as it came and turned, nothing more
        {false, 12, 0, {false, true}},        // the same turned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "passport " << c.passport << " turned by " << c.degrees);
        engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
        runs.Clear();
        LoadBand(c.passport);
        TiltFrame(c.degrees);
        EXPECT_EQ(engine->DecodeMrz(), c.decoded);
        EXPECT_EQ(runs.turned, c.runs);
        EXPECT_EQ(runs.straightened, std::vector<bool>(c.runs.size(), false));
        EXPECT_EQ(runs.read, std::vector<bool>(c.runs.size(), true));
    }
    engine->decodeObserver = nullptr;
}

TEST(DecodeMrz, reads_an_upside_down_zone_whose_window_shows_only_labels)
{
    // A band high in the frame, so that the frame turned by 180 degrees
    // brings other rows into it: as it came the band shows lines of labels,
    // a layout by their lengths (a line of nine letters; or the words of a
    // line read as one row of thirty, or of two lines as two rows of 36, as
    // long as zone lines but without any '<'), and the zone lies upside down
    // lower on the page.
    const auto engine = BandEngine();
    constexpr int kHighBand = 100;
    engine->frame.mrzRowOffset = kHighBand;
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    RunLog runs;
    engine->decodeObserver = &runs;
    mrzrender::MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    const std::vector<std::vector<std::string>> labels = {
        {"SIGNATURE"},
        {"DOCUMENTEXPIRYCODEGIVENSURNAME"},
        {"ISSUETHEDOCUMENTHOLDERENTRIESNUMBERS", "PLACETHEAUTHORITYSURNAMECODEDATESOFA"},
    };
    for (const std::vector<std::string>& words : labels) {
        SCOPED_TRACE(words[0]);
        mrzrender::Rng rng(7);
        const cv::Mat label = renderer.RenderBand(words, mrzrender::Degradation::Nominal(), rng).image;
        ASSERT_FALSE(label.empty());
        ASSERT_LE(label.cols, 1180);
        const cv::Rect labelAt(100, kHighBand + 100, label.cols, label.rows);

        records.zones.clear();
        engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
        runs.Clear();
        LoadBand(true);
        cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
        cv::Mat zone;
        cv::flip(store(cv::Rect(0, kBandTop, 1280, 280)), zone, -1);
        store.setTo(cv::Scalar(label.at<uchar>(0, 0)));
        zone.copyTo(store(cv::Rect(0, 960 - kHighBand - 280, 1280, 280)));
        label.copyTo(store(labelAt));

        EXPECT_EQ(engine->DecodeMrz(), 1);
        EXPECT_EQ(runs.turned, (std::vector<bool>{false, true}));
        EXPECT_TRUE(EngineStatics::Instance().ImageCapture().ImageTurned());
        ASSERT_EQ(records.zones.size(), 1u);
        EXPECT_EQ(records.zones[0], SpecimenZone());

        // The label row alone: nothing more is found, and everything stands
        // as the read as it came left it: the layout seen, the frame not
        // turned.
        engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
        runs.Clear();
        store.setTo(cv::Scalar(label.at<uchar>(0, 0)));
        label.copyTo(store(labelAt));
        const cv::Mat asItCame = store.clone();
        EXPECT_EQ(engine->DecodeMrz(), 0);
        EXPECT_EQ(runs.turned, (std::vector<bool>{false, true}));
        EXPECT_EQ(engine->mrzLayout, 1);
        EXPECT_FALSE(EngineStatics::Instance().ImageCapture().ImageTurned());
        EXPECT_EQ(cv::norm(store, asItCame, cv::NORM_INF), 0);
        EXPECT_EQ(records.zones.size(), 1u);
    }
    engine->decodeObserver = nullptr;
}

TEST(DecodeMrz, an_upside_down_zone_read_short_where_it_lies_is_read_on_the_frame_turned)
{
    // A zone upside down in the band, level or within what the reading
    // reads. Its rows are read turned where they lie; the 9/30/30 layout
    // shows its short line last that way up, and its rows are taken as its
    // middle line alone, a one-line layout of 30 that fails its check: the
    // frame is turned by 180 degrees and the whole zone read there. The
    // layouts read whole turned where they lie take no second run.
    const auto engine = BandEngine();
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    RunLog runs;
    engine->decodeObserver = &runs;
    mrzrender::MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    struct Case {
        mrzrender::DocFormat format;
        double degrees;
        std::vector<bool> runs;
    } cases[] = {
        {mrzrender::DocFormat::NineThirty, 0, {false, true}},
        {mrzrender::DocFormat::NineThirty, 3, {false, true}},
        {mrzrender::DocFormat::NineThirty, -4, {false, true}},
        {mrzrender::DocFormat::TD1, 0, {false}},
        {mrzrender::DocFormat::OneLine30, 0, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << mrzrender::Layout(c.format).name << " turned by " << c.degrees);
        const std::vector<std::string> lines = mrzrender::SpecimenMrz(c.format);
        mrzrender::Rng rng(7);
        const cv::Mat band = renderer.RenderBand(lines, mrzrender::Degradation::Nominal(), rng).image;
        ASSERT_FALSE(band.empty());
        cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
        store.setTo(cv::Scalar(band.at<uchar>(0, 0)));
        band.copyTo(store(cv::Rect(1280 - band.cols, kBandTop + 140 - band.rows / 2, band.cols, band.rows)));
        TiltFrame(180 + c.degrees);
        records.zones.clear();
        runs.Clear();
        engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
        EXPECT_EQ(engine->DecodeMrz(), 1);
        EXPECT_EQ(runs.turned, c.runs);
        EXPECT_TRUE(EngineStatics::Instance().ImageCapture().ImageTurned());
        std::string zone;
        for (const std::string& line : lines)
            zone += line + "\n";
        EXPECT_EQ(records.zones, std::vector<std::string>{zone});
    }
    engine->decodeObserver = nullptr;
}

TEST(DecodeMrz, a_passport_sliding_in_is_reported_only_with_its_whole_zone)
{
    // The frames of a passport sliding in from the right on a cropping head,
    // 8 ms apart (the zone moves by less than a character between two): the
    // start of its zone shows before the rest, and its two lines cut after 34
    // characters hold every check digit of a 34-character format.
    const auto renderer = PassportRenderer(0x2004, false);
    const auto engine = CropEngine(0x2004);
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    const auto read = [&](uint64_t ms) {
        const cv::Mat picture = renderer->Upright({1280, 960}, 1, ms);
        FrameStores::Instance().ClearColour();
        picture.copyTo(colourStoreMat()(cv::Rect(0, 0, picture.cols, picture.rows)));
        engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
        if (engine->DocumentPresent() != 0)
            engine->DecodeMrz();
    };
    for (uint64_t ms = 300; ms < camsim::SceneRenderer::kSlideMs; ms += 8)
        read(ms);
    for (const std::string& zone : records.zones)
        EXPECT_EQ(zone, SpecimenZone());
    // At rest: read whole.
    records.zones.clear();
    read(camsim::SceneRenderer::kSlideMs);
    ASSERT_EQ(records.zones.size(), 1u);
    EXPECT_EQ(records.zones[0], SpecimenZone());
}

TEST(DecodeMrz, a_zone_the_frames_edge_cuts_is_not_reported_whatever_its_margin)
{
    // Frames of a passport sliding in from the right on a cropping head, with
    // the camera's noise. 456 ms after it was laid down the frame's edge cuts
    // its zone's lines after 34 characters; the character beyond the last one
    // read is cut and left out, so the last read ends about two pitches in
    // from the straightened image's side, and the lines cut short still match
    // a 34-character format with every check digit. Turned half round, the
    // passport slides in upside down from the left.
    const auto renderer = PassportRenderer(0x2004, false, 2, 3);
    const auto engine = CropEngine(0x2004);
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);

    struct Case {
        const char* what;
        uint64_t ms;
        bool turned;
        bool reported;
    } cases[] = {
        {"cut, its last character read two pitches in from the side", 456, false, false},
        {"cut, upside down", 456, true, false},
        {"whole, its side 11 px inside the frame's edge", 580, false, true},
        {"at rest", camsim::SceneRenderer::kSlideMs, false, true},
        {"at rest, upside down", camsim::SceneRenderer::kSlideMs, true, true},
    };
    std::vector<uint8_t> bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderer->Render({1280, 960}, 1, c.ms, 2, bytes);
        cv::Mat picture(960, 1280, CV_8UC3, bytes.data());
        if (c.turned)
            cv::flip(picture, picture, -1);
        FrameStores::Instance().ClearColour();
        picture.copyTo(colourStoreMat()(cv::Rect(0, 0, picture.cols, picture.rows)));
        engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
        records.zones.clear();
        ASSERT_EQ(engine->DocumentPresent(), 1);
        EXPECT_EQ(engine->DecodeMrz(), c.reported ? 1 : 0);
        if (!c.reported) {
            EXPECT_TRUE(records.zones.empty()) << records.zones[0];
            continue;
        }
        ASSERT_EQ(records.zones.size(), 1u);
        EXPECT_EQ(records.zones[0], SpecimenZone());
        EXPECT_EQ(EngineStatics::Instance().ImageCapture().ImageTurned(), c.turned);
    }
}

TEST(DecodeMrz, a_zone_the_crop_cuts_where_the_light_fails_is_not_reported)
{
    // The passport at rest, lit unevenly: the light falls across the frame
    // from full at one side to `far` of it at the other. Lit to a quarter,
    // the crop finds the page only as far as it stands out from the glass,
    // a side well inside the frame, and that side cuts the zone's lines
    // after 34 characters (the 35th is still whole before it), which hold
    // every check digit of a 34-character format. Lit to a half, the whole
    // page and zone are found.
    const auto renderer = PassportRenderer(0x2004, true);
    const auto engine = CropEngine(0x2004);
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    const cv::Mat upright = renderer->Upright({1280, 960}, 1, camsim::SceneRenderer::kSlideMs);

    struct Case {
        const char* what;
        double far;
        bool turned;
        bool reported;
    } cases[] = {
        {"lit to a quarter: cut by the crop's side", 0.25, false, false},
        {"lit to a quarter, upside down", 0.25, true, false},
        {"lit to a half: whole", 0.5, false, true},
        {"lit to a half, upside down", 0.5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat picture = upright.clone();
        if (c.turned)
            cv::flip(picture, picture, -1);
        // The light falls along the passport's lines, towards their ends.
        for (int y = 0; y < picture.rows; ++y)
            for (int x = 0; x < picture.cols; ++x) {
                const int along = c.turned ? picture.cols - 1 - x : x;
                const double gain = 1 - (1 - c.far) * along / (picture.cols - 1.0);
                cv::Vec3b& p = picture.at<cv::Vec3b>(y, x);
                for (int k = 0; k < 3; ++k)
                    p[k] = cv::saturate_cast<uint8_t>(p[k] * gain);
            }
        FrameStores::Instance().ClearColour();
        picture.copyTo(colourStoreMat()(cv::Rect(0, 0, picture.cols, picture.rows)));
        engine->status.Clear({StatusWords::MrzDecoded, StatusWords::Passport});
        records.zones.clear();
        ASSERT_EQ(engine->DocumentPresent(), 1);
        // The document as the crop found it lies whole in the frame.
        EXPECT_FALSE(EngineStatics::Instance().CropEngine().ReachesFrameEdge());
        EXPECT_EQ(engine->DecodeMrz(), c.reported ? 1 : 0);
        if (!c.reported) {
            EXPECT_TRUE(records.zones.empty()) << records.zones[0];
            continue;
        }
        ASSERT_EQ(records.zones.size(), 1u);
        EXPECT_EQ(records.zones[0], SpecimenZone());
        EXPECT_EQ(EngineStatics::Instance().ImageCapture().ImageTurned(), c.turned);
    }
}
