#include "EdgeRegionDumps.h"
#include "EdgeRegionFinder.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>

TEST(EdgeRegionFinder, grow_rect_clips_without_shrinking)
{
    EdgeRegionFinder f;
    const cv::Mat frame(960, 1280, CV_8UC3);
    EXPECT_EQ(f.GrowRect(cv::Rect(10, 10, 100, 20), frame), cv::Rect(0, 0, 260, 68));
    EXPECT_EQ(f.GrowRect(cv::Rect(1200, 900, 100, 50), frame), cv::Rect(1120, 840, 159, 119));
    EXPECT_EQ(f.GrowRect(cv::Rect(1400, 1000, 10, 10), frame), cv::Rect(1392, 988, 0, 0));
}

TEST(EdgeRegionFinder, band_starts_at_the_strongest_edge_of_the_lower_half)
{
    // A frame dark above row 560 and bright below: the region around the
    // rectangle (rows 160 to 839) has its edge in its lower half.
    cv::Mat frame(960, 1280, CV_8UC3, cv::Scalar(20, 20, 20));
    frame.rowRange(560, 960).setTo(cv::Scalar(200, 200, 200));
    EdgeRegionFinder f;
    const cv::Rect rect(400, 400, 300, 200); // grows to rows 160..839
    ASSERT_TRUE(f.FindBand(frame, rect, 1));
    const cv::Rect grown = f.GrowRect(rect, frame);
    // The -1, 0, 1 kernel gives the same value on the rows either side of the
    // edge; the first of them wins.
    EXPECT_EQ(f.BandStart(), 560 - grown.y - 1);
    EXPECT_EQ(f.BandEnd(), f.BandStart() + 210);
    EXPECT_EQ(f.BandImage().rows, 210);
    EXPECT_NE(f.BandBitmap().Bitmap(), 0u);
    platform::DeleteBitmap(f.BandBitmap().Bitmap());
}

TEST(EdgeRegionFinder, no_rising_edge_gives_band_start_zero_and_a_late_peak_moves_up)
{
    EdgeRegionFinder f;
    const cv::Mat flat(960, 1280, CV_8UC3, cv::Scalar(90, 90, 90));
    ASSERT_TRUE(f.FindBand(flat, cv::Rect(400, 400, 300, 200), 1));
    EXPECT_EQ(f.BandStart(), 0);
    EXPECT_TRUE(f.RisingMaxima().empty());

    cv::Mat late(960, 1280, CV_8UC3, cv::Scalar(20, 20, 20));
    late.rowRange(800, 960).setTo(cv::Scalar(200, 200, 200));
    ASSERT_TRUE(f.FindBand(late, cv::Rect(400, 400, 300, 200), 1));
    const int rows = f.GrowRect(cv::Rect(400, 400, 300, 200), late).height;
    EXPECT_EQ(f.BandStart(), rows - 210);
    EXPECT_EQ(f.BandEnd(), rows - 1);
    EXPECT_EQ(f.BandImage().rows, 209);
    platform::DeleteBitmap(f.BandBitmap().Bitmap());
}

TEST(EdgeRegionFinder, a_region_lower_than_the_band_is_refused)
{
    EdgeRegionFinder f;
    const cv::Mat frame(960, 1280, CV_8UC3, cv::Scalar(50, 50, 50));
    EXPECT_FALSE(f.FindBand(frame, cv::Rect(10, 10, 100, 20), 1)); // grows to 68 rows
    EXPECT_FALSE(f.FindBand(frame, cv::Rect(400, 400, 300, 200), 0)); // mode 0 does nothing
    EXPECT_FALSE(f.FindBand(cv::Mat(), cv::Rect(0, 0, 10, 10), 1));
}

// The search's debug pictures go into images/ under the log directory, and
// only with the switch on: never into the working directory.
TEST(EdgeRegionFinder, debug_pictures_only_with_the_switch_and_only_in_the_log_directory)
{
    platform::testing::TempRoot root;
    const std::string work = root.Dir() + "/work";
    std::filesystem::create_directory(work);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work);

    cv::Mat frame(960, 1280, CV_8UC3, cv::Scalar(20, 20, 20));
    frame.rowRange(560, 960).setTo(cv::Scalar(200, 200, 200));
    const cv::Rect rect(400, 400, 300, 200);
    EdgeRegionFinder f;
    const std::string dir = EdgeRegionDumpDirectory();

    unsetenv(kEdgeRegionDumpSwitch);
    ASSERT_TRUE(f.FindBand(frame, rect, 1));
    EXPECT_FALSE(std::filesystem::exists(dir));

    setenv(kEdgeRegionDumpSwitch, "1", 1);
    ASSERT_TRUE(f.FindBand(frame, rect, 1));
    cv::Mat edges;
    const int number = analyseEdgeRegion(frame, rect, edges);
    unsetenv(kEdgeRegionDumpSwitch);
    std::filesystem::current_path(before);

    EXPECT_EQ(dir, root.Dir() + "/log/images/");
    ASSERT_GE(number, 2);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 6u); // two searches, three pictures each
    const std::string n = std::to_string(number);
    const cv::Mat raw = cv::imread(dir + "Raw " + n + ".bmp", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(raw.size(), rect.size());
    const cv::Mat edge = cv::imread(dir + "Edge " + n + ".bmp", cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(edge.size(), rect.size());
    // The region holds the dark-to-bright edge at row 160 of it.
    EXPECT_GT(cv::countNonZero(edge.rowRange(155, 165)), 250);
    EXPECT_EQ(cv::countNonZero(edge.rowRange(0, 100)), 0);
    EXPECT_EQ(cv::norm(edges, edge, cv::NORM_INF), 0);
    EXPECT_FALSE(cv::imread(dir + "Hist " + n + ".bmp").empty());
    EXPECT_TRUE(std::filesystem::is_empty(work));
}
