// The quick MRZ band search and the presence tests of the heads that do not
// crop, on frames drawn by the camera simulator's renderer.
#include "CReaderEngine.h"
#include "MrzBandFinder.h"

#include "CCamera.h"
#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "SceneRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <map>

using camsim::DocumentSetup;
using camsim::HeadSetup;
using camsim::SceneRenderer;

namespace {

// The upright grey picture of a zone-only head (pid_2006) with a passport
// on the glass or not, and the glass's marks or not.
// (Each picture is drawn once.)
cv::Mat ZoneFrame(bool passport, bool marks)
{
    static std::map<std::pair<bool, bool>, cv::Mat> drawn;
    cv::Mat& grey = drawn[{passport, marks}];
    if (grey.empty()) {
        SceneRenderer r(0x2006, HeadSetup::DefaultSizes(), 0);
        r.SetGlassMarks(marks);
        DocumentSetup d;
        d.name = "pass";
        d.render = "td3";
        std::string error;
        EXPECT_TRUE(r.AddDocument(d, error)) << error;
        if (passport)
            r.Place("pass", 0);
        cv::cvtColor(r.Upright({1280, 280}, 0, 5000), grey, cv::COLOR_BGR2GRAY);
    }
    return grey.clone();
}

MrzBandFinder::Frame FrameOf(const cv::Mat& grey)
{
    return {grey.data, static_cast<int>(grey.step), grey.cols, grey.rows};
}

void ToGreyStore(const cv::Mat& grey)
{
    std::memset(FrameStores::Instance().Grey(), 0, FrameStores::kGreyBytes);
    grey.copyTo(greyStoreMat()(cv::Rect(0, 0, grey.cols, grey.rows)));
}

} // namespace

TEST(MrzBandFinder, finds_the_zone_on_a_frame_of_280_rows)
{
    const cv::Mat grey = ZoneFrame(true, false);
    MrzBandFinder finder;
    finder.FilterBandRows(FrameOf(grey), 0);
    const MrzBand band = finder.FindMrzBand(FrameOf(grey), 0);
    ASSERT_FALSE(band.Empty());
    EXPECT_GE(band.firstRow, 0);
    EXPECT_LE(band.lastRow, 280);
    EXPECT_LE(band.lastColumn, 1280);
    // The zone's two lines lie in the lower part of the frame and across most
    // of its width.
    EXPECT_GT(band.lastRow - band.firstRow, 40);
    EXPECT_GT(band.lastColumn - band.firstColumn, 700);
}

TEST(MrzBandFinder, no_zone_rows_no_band)
{
    struct Case {
        const char* name;
        cv::Mat grey;
        int yOffset;
    } cases[] = {
        {"empty glass", ZoneFrame(false, false), 0},
        {"glass with marks", ZoneFrame(false, true), 0},
        {"40 rows", ZoneFrame(true, false)(cv::Rect(0, 0, 1280, 40)).clone(), 0},
        {"offset beyond the frame", ZoneFrame(true, false), 300},
        {"narrow frame", cv::Mat(280, 3, CV_8UC1, cv::Scalar(100)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MrzBandFinder finder;
        finder.FilterBandRows(FrameOf(c.grey), c.yOffset);
        EXPECT_TRUE(finder.FindMrzBand(FrameOf(c.grey), c.yOffset).Empty());
    }
    // A frame of fewer than 64 rows holding the zone's rows is searched
    // without reading past it.
    const cv::Mat full = ZoneFrame(true, false);
    const cv::Mat low = full(cv::Rect(0, 200, 1280, 60)).clone();
    MrzBandFinder finder;
    finder.FilterBandRows(FrameOf(low), 0);
    const MrzBand band = finder.FindMrzBand(FrameOf(low), 0);
    EXPECT_LE(band.lastRow, 60);
}

TEST(DocumentPresent, glass_marks_tell_an_empty_glass_on_zone_only_heads)
{
    const auto engine = CReaderEngine::Create();
    engine->frame = {1280, 280, 0, 7, CCamera::kDotDetect};
    struct Case {
        const char* name;
        cv::Mat grey;
        int present;
    } cases[] = {
        {"empty glass with both marks", ZoneFrame(false, true), 0},
        {"passport over the marks", ZoneFrame(true, true), 1},
        {"glass without marks", ZoneFrame(false, false), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToGreyStore(c.grey);
        engine->cropFlag = 1;
        EXPECT_EQ(engine->DocumentPresent(), c.present) << engine->presenceProfile;
        EXPECT_EQ(engine->cropFlag, 0);
    }
    // One mark covered: present.
    cv::Mat oneMark = ZoneFrame(false, true);
    oneMark(cv::Rect(740, 0, 100, 280)).setTo(cv::Scalar(30));
    ToGreyStore(oneMark);
    EXPECT_EQ(engine->DocumentPresent(), 1);
    // Only peaks at 200..260 and 760..820: empty.
    cv::Mat peaks(280, 1280, CV_8UC1, cv::Scalar(30));
    peaks(cv::Rect(200, 0, 60, 280)).setTo(cv::Scalar(200));
    peaks(cv::Rect(760, 0, 60, 280)).setTo(cv::Scalar(200));
    ToGreyStore(peaks);
    EXPECT_EQ(engine->DocumentPresent(), 0) << engine->presenceProfile;
    EXPECT_NE(engine->presenceProfile.find("Doc N ; "), std::string::npos);
}

TEST(DocumentPresent, zone_only_heads_without_marks_look_for_the_zone)
{
    const auto engine = CReaderEngine::Create();
    for (const int type : {2, 7}) {
        SCOPED_TRACE(type);
        engine->frame = {1280, 280, 0, type, 0x42};
        ToGreyStore(ZoneFrame(false, false));
        engine->cropFlag = 1;
        EXPECT_EQ(engine->DocumentPresent(), 0);
        EXPECT_EQ(engine->cropFlag, 0); // the zone's rows are read in the frame
        ToGreyStore(ZoneFrame(true, false));
        EXPECT_EQ(engine->DocumentPresent(), 1);
    }
}
