// The dump of a frame the recognition did not read as its truth: the band,
// the boxes and, per box that is not the truth, its grid and the nearest
// prototypes.
#include "MrzDump.h"
#include "MrzRoad.h"
#include "MrzRenderer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <sstream>

namespace {

// The specimen passport's zone.
const std::vector<std::string> kZone = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                        "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};

// A truth that differs from the zone in one place, the second character of
// its second line: that box is dumped as read wrong.
std::vector<std::string> TruthWithOneWrong()
{
    std::vector<std::string> truth = kZone;
    truth[1][1] = 'B';
    return truth;
}

TEST(MrzDump, file_names_are_the_base_name_without_extension_and_odd_characters)
{
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {{"/a/b/100_pass-cze.png", "100_pass-cze"}, {"frames_TD3_12", "frames_TD3_12"},
                 {"x/y z&w.jpg", "y_z_w"},                   {"dir/.png", ".png"},
                 {"", "frame"},                                {"a.b.c", "a.b"}};
    for (const auto& c : cases)
        EXPECT_EQ(DumpName(c.name), c.stem) << c.name;
}

TEST(MrzDump, sample_names_hold_the_level_and_the_whole_group)
{
    // The same group and number at two levels, a group with '/' in its name,
    // and a frame file.
    EXPECT_EQ(DumpSampleName("nominal", "9/30/30", "", 211), "nominal_9_30_30_211");
    EXPECT_EQ(DumpSampleName("clean", "9/30/30", "", 211), "clean_9_30_30_211");
    EXPECT_EQ(DumpSampleName("nominal", "TD1", "", 7), "nominal_TD1_7");
    EXPECT_EQ(DumpSampleName("frames", "TD3", "/a/b/100_pass-cze.png", 3), "frames_100_pass-cze");
}

TEST(MrzDump, the_runs_of_one_decode_get_files_of_their_own)
{
    const struct {
        bool turned, straightened;
        const char* name;
    } cases[] = {{false, false, "clean_TD1_7"},
                 {true, false, "clean_TD1_7.turned"},
                 {false, true, "clean_TD1_7.straight"},
                 {true, true, "clean_TD1_7.turned.straight"}};
    for (const auto& c : cases) {
        RoadRun run;
        run.turned = c.turned;
        run.straightened = c.straightened;
        EXPECT_EQ(DumpRunName("clean_TD1_7", run), c.name);
    }
}

TEST(MrzDump, a_box_read_otherwise_than_the_truth_gets_its_grid_and_nearest_prototypes)
{
    mrzrender::MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    mrzrender::Rng rng(7);
    const mrzrender::Rendered band = renderer.RenderBand(kZone, mrzrender::Degradation::Nominal(), rng);
    ASSERT_FALSE(band.image.empty());
    cv::Mat frame(MrzRoad::kOcrHeight, MrzRoad::kOcrWidth, CV_8UC1, cv::Scalar(200));
    band.image.copyTo(frame(cv::Rect(40, MrzRoad::kBandTop + 20, band.image.cols, band.image.rows)));

    const std::vector<std::string> truth = TruthWithOneWrong();
    const TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    MrzRoad road;
    int calls = 0;
    std::vector<std::string> seen;
    road.SetInspector([&](const std::vector<std::string>& read, bool reported, const RoadRun& run) {
        ++calls;
        seen = read;
        std::string error;
        EXPECT_TRUE(DumpRecognition(dir.Path(), "td3", "enlarged from pitch 8.0, JPEG quality 50", truth, read,
                                    reported, run, error))
            << error;
    });
    road.ReadGreyFrame(frame);
    EXPECT_EQ(calls, 1); // read the first time: no turned reading
    EXPECT_EQ(seen, kZone);

    const std::string dump = dir.Read("td3.txt");
    EXPECT_NE(dump.find("reported yes, turned by 180 degrees no, straightened no"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\nmade: enlarged from pitch 8.0, JPEG quality 50\ntruth:\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  1 '8' truth 'B'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("nearest (char"), std::string::npos) << dump;
    // One grid, 32 lines of 32 cells after the box read otherwise.
    const size_t grid = dump.find("classified again: '8'");
    ASSERT_NE(grid, std::string::npos) << dump;
    std::istringstream after(dump.substr(dump.find('\n', grid) + 1));
    std::string line;
    for (int y = 0; y < 32; ++y) {
        ASSERT_TRUE(std::getline(after, line));
        EXPECT_EQ(line.size(), 6u + 32u) << line;
        EXPECT_EQ(line.find_first_not_of(" .#"), std::string::npos) << line;
    }
    EXPECT_EQ(dump.find("truth 'P'\n    classified again"), std::string::npos); // right boxes get no grid
    const cv::Mat saved = cv::imread(dir.Path() + "/td3.band.png", cv::IMREAD_GRAYSCALE);
    EXPECT_GE(saved.cols, band.image.cols);
    EXPECT_FALSE(cv::imread(dir.Path() + "/td3.boxes.png").empty());
}

TEST(MrzDump, the_straightened_read_is_dumped_apart_from_the_first_with_its_own_window)
{
    // A zone photographed small (pitch 13) and lying 4 degrees askew (within
    // what the reading reads as it lies, but its '<' fall below the smallest
    // blob): the read as it came and the turned one find no zone; the window
    // is read again turned level and enlarged, and reads it.
    mrzrender::MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    mrzrender::Degradation d = mrzrender::Degradation::Nominal();
    d.pitch = 13;
    mrzrender::Rng rng(7);
    const mrzrender::Rendered band = renderer.RenderBand(kZone, d, rng);
    ASSERT_FALSE(band.image.empty());
    cv::Mat frame(MrzRoad::kOcrHeight, MrzRoad::kOcrWidth, CV_8UC1, cv::Scalar(band.image.at<uchar>(0, 0)));
    const int middle = MrzRoad::kBandTop + MrzRoad::kBandRows / 2;
    band.image.copyTo(frame(cv::Rect(300, middle - band.image.rows / 2, band.image.cols, band.image.rows)));
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(300 + band.image.cols / 2.0f, static_cast<float>(middle)), 4, 1);
    cv::warpAffine(frame.clone(), frame, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    const std::vector<std::string> truth = TruthWithOneWrong();
    const TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    MrzRoad road;
    std::vector<RoadRun> runs;
    road.SetInspector([&](const std::vector<std::string>& read, bool reported, const RoadRun& run) {
        runs.push_back(run);
        std::string error;
        EXPECT_TRUE(DumpRecognition(dir.Path(), DumpRunName("small", run), "", truth, read, reported, run, error))
            << error;
    });
    const RoadResult result = road.ReadGreyFrame(frame);
    EXPECT_TRUE(result.outcome.reported);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FALSE(runs[0].straightened);
    EXPECT_TRUE(runs[1].turned);
    EXPECT_FALSE(runs[2].turned);
    ASSERT_TRUE(runs[2].straightened);
    EXPECT_NEAR(runs[2].degrees, -4, 0.5);
    EXPECT_NEAR(runs[2].enlargement, 25.0 / 13, 0.2);

    // The first read keeps its own files: it found no zone.
    const std::string first = dir.Read("small.txt");
    EXPECT_NE(first.find("reported no, turned by 180 degrees no, straightened no"), std::string::npos) << first;
    EXPECT_EQ(first.find("row 1: 44 boxes"), std::string::npos) << first;
    EXPECT_FALSE(dir.Read("small.turned.txt").empty());
    // The straightened read: its header, its rows and, for the box the truth
    // has otherwise, the grid taken again from the window as the run saw it
    // (straightened), which classifies as the run read it.
    const std::string straight = dir.Read("small.straight.txt");
    EXPECT_NE(straight.find("reported yes, turned by 180 degrees no, straightened by -4."), std::string::npos)
        << straight;
    EXPECT_NE(straight.find("row 0: 44 boxes"), std::string::npos) << straight;
    EXPECT_NE(straight.find("row 1: 44 boxes"), std::string::npos) << straight;
    EXPECT_NE(straight.find("  1 '8' truth 'B'"), std::string::npos) << straight;
    EXPECT_NE(straight.find("classified again: '8'"), std::string::npos) << straight;
    // Its boxes are those of the text enlarged, on the window as the run saw it.
    const size_t box = straight.find("  0 'P' truth 'P' box ");
    ASSERT_NE(box, std::string::npos) << straight;
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(straight.c_str() + box, "  0 'P' truth 'P' box %d,%d-%d,%d", &left, &top, &right, &bottom), 4);
    const mrzrender::PixelBox& drawn = band.boxes[0][0].box;
    EXPECT_GT(bottom - top, 1.5 * (drawn.bottom - drawn.top)) << straight;
    EXPECT_FALSE(cv::imread(dir.Path() + "/small.band.png", cv::IMREAD_GRAYSCALE).empty());
    EXPECT_FALSE(cv::imread(dir.Path() + "/small.straight.band.png", cv::IMREAD_GRAYSCALE).empty());
    EXPECT_FALSE(cv::imread(dir.Path() + "/small.straight.boxes.png").empty());
}

} // namespace
