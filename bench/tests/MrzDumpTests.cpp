// The dump of a frame the recognition did not read as its truth: the band,
// the boxes and, per box that is not the truth, its grid and the nearest
// prototypes.
#include "MrzDump.h"
#include "MrzRoad.h"
#include "MrzRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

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

TEST(MrzDump, a_box_read_otherwise_than_the_truth_gets_its_grid_and_nearest_prototypes)
{
    mrzrender::MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    const std::vector<std::string> lines = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                            "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
    mrzrender::Rng rng(7);
    const mrzrender::Rendered band = renderer.RenderBand(lines, mrzrender::Degradation::Nominal(), rng);
    ASSERT_FALSE(band.image.empty());
    cv::Mat frame(MrzRoad::kOcrHeight, MrzRoad::kOcrWidth, CV_8UC1, cv::Scalar(200));
    band.image.copyTo(frame(cv::Rect(40, MrzRoad::kBandTop + 20, band.image.cols, band.image.rows)));

    // A truth that differs in one place: that box is dumped as wrong.
    std::vector<std::string> truth = lines;
    truth[1][1] = 'B';
    char pattern[] = "/tmp/mrzdump-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    MrzRoad road;
    int calls = 0;
    std::vector<std::string> seen;
    road.SetInspector([&](const std::vector<std::string>& read, bool reported, bool turned) {
        ++calls;
        seen = read;
        std::string error;
        EXPECT_TRUE(DumpRecognition(dir, "td3", truth, read, reported, turned, error)) << error;
    });
    road.ReadGreyFrame(frame);
    EXPECT_EQ(calls, 1); // read the first time: no turned reading
    EXPECT_EQ(seen, lines);

    std::ifstream in(dir + "/td3.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string dump = text.str();
    EXPECT_NE(dump.find("reported yes"), std::string::npos) << dump;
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
    const cv::Mat saved = cv::imread(dir + "/td3.band.png", cv::IMREAD_GRAYSCALE);
    EXPECT_GE(saved.cols, band.image.cols);
    EXPECT_FALSE(cv::imread(dir + "/td3.boxes.png").empty());
    std::filesystem::remove_all(dir);
}

} // namespace
