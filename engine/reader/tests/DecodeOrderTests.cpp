// One decode attempt by the barcode client's decode order, on an engine
// without a runner: the zone of a passport (or bare glass) in the camera's
// MRZ band of the grey store, and a scripted barcode client.
#include "CReaderEngine.h"

#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzContent.h"
#include "MrzSegmentation.h"
#include "CImageCapture.h"
#include "EngineStatics.h"
#include "bstr/Bstr.h"
#include "SceneRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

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

// The grey store with a passport's zone in the band of a 1280 x 960 frame,
// or bare glass.
void LoadBand(bool passport)
{
    static cv::Mat zone;
    if (zone.empty()) {
        camsim::SceneRenderer r(0x2006, camsim::HeadSetup::DefaultSizes(), 0);
        camsim::DocumentSetup d;
        d.name = "pass";
        d.render = "td3";
        std::string error;
        EXPECT_TRUE(r.AddDocument(d, error)) << error;
        r.Place("pass", 0, true);
        cv::cvtColor(r.Upright({1280, 280}, 1, 0), zone, cv::COLOR_BGR2GRAY);
    }
    cv::Mat store = greyStoreMat()(cv::Rect(0, 0, 1280, 960));
    store.setTo(cv::Scalar(26));
    if (passport)
        zone.copyTo(store(cv::Rect(0, kBandTop, 1280, 280)));
}

} // namespace

TEST(DecodeByOrder, each_order_tries_barcode_and_zone_as_it_says)
{
    InitMrzWindow(1280, 960);
    const auto engine = CReaderEngine::Create();
    engine->frame = {1280, 960, kBandTop, 5, 0xDC};
    engine->cropFlag = 0;
    engine->mrzValidation = 1;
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
    InitMrzWindow(1280, 960);
    const auto engine = CReaderEngine::Create();
    engine->frame = {1280, 960, kBandTop, 5, 0xDC};
    engine->cropFlag = 0;
    engine->mrzValidation = 1;
    MrzRecords records;
    engine->callbacks.mrz.Set(MrzRecords::On, &records);
    std::string zone;
    for (const auto& line : mrzrender::SpecimenMrz(mrzrender::DocFormat::TD3))
        zone += line + "\n";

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
