// Frame files and their truth files: the reader of the truth, the loader of
// a frame that skips what it cannot read, and the run over a directory of
// rendered frames, which must give the figures of the same documents read as
// they were generated.
#include "BenchRunner.h"
#include "BenchSamples.h"
#include "TempDir.h"
#include "TruthFile.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>

namespace {

// A truth reading "NONE" alone, ignoring surrounding blanks, CR and blank lines, is a negative.
// One to three lines of A-Z, 0-9 and '<' form a zone. Anything else is Invalid: empty or
// blank-only text, four lines, lower case, or an inner space. "NONE" on two lines is an ordinary
// two-line zone.
TEST(TruthFile, truth_texts_are_zones_none_or_invalid)
{
    using K = Truth::Kind;
    const struct {
        const char* text;
        K kind;
        size_t lines;
    } cases[] = {
        {"NONE\n", K::None, 0},
        {"  NONE \r\n\r\n", K::None, 0},
        {"P<UTOERIKSSON<<ANNA\r\nL898902C36\n\n", K::Zone, 2},
        {"D23145890\nI<UTO\nERIKSSON", K::Zone, 3},
        {"", K::Invalid, 0},
        {"\n \n", K::Invalid, 0},
        {"A\nB\nC\nD\n", K::Invalid, 0},
        {"p<uto\n", K::Invalid, 0},
        {"P<UTO ERIKSSON\n", K::Invalid, 0},
        {"NONE\nNONE\n", K::Zone, 2},
    };
    for (const auto& c : cases) {
        const Truth t = ParseTruth(c.text);
        EXPECT_EQ(t.kind, c.kind) << c.text;
        EXPECT_EQ(t.lines.size(), c.lines) << c.text;
    }
    // Line length is capped: 80 characters still make a zone, 81 do not.
    EXPECT_EQ(ParseTruth(std::string(80, '<')).kind, K::Zone);
    EXPECT_EQ(ParseTruth(std::string(81, '<')).kind, K::Invalid);
    // A trailing CR is stripped from each line.
    EXPECT_EQ(ParseTruth("P<UTO\r\nL898\n").lines[1], "L898");
}

TEST(TruthFile, files_missing_too_large_and_the_truth_path)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // A missing file is told apart from a bad one.
    EXPECT_EQ(ReadTruthFile(dir.Path() + "/nothing.mrz").kind, Truth::Kind::Missing);
    // A file one byte over kTruthFileLimit is Invalid whatever its content.
    dir.Write("big.mrz", std::string(kTruthFileLimit + 1, '<'));
    EXPECT_EQ(ReadTruthFile(dir.Path() + "/big.mrz").kind, Truth::Kind::Invalid);
    dir.Write("ok.mrz", "NONE\n");
    EXPECT_EQ(ReadTruthFile(dir.Path() + "/ok.mrz").kind, Truth::Kind::None);

    // Only the last extension of the file name is replaced by .mrz. A dot in the directory name is
    // not an extension, and a name starting with a dot gets .mrz appended.
    EXPECT_EQ(TruthPathOf("dir/a.png"), "dir/a.mrz");
    EXPECT_EQ(TruthPathOf("dir/a.b.JPEG"), "dir/a.b.mrz");
    EXPECT_EQ(TruthPathOf("dir.x/frame"), "dir.x/frame.mrz");
    EXPECT_EQ(TruthPathOf("dir/.hidden"), "dir/.hidden.mrz");
}

TEST(FrameFiles, frames_without_truth_or_unreadable_are_reported_and_skipped)
{
    TempDir dir;
    // The good frame has a NONE truth, so it loads as a negative in kNoneGroup.
    cv::imwrite(dir.Path() + "/good.png", cv::Mat(96, 128, CV_8UC3, cv::Scalar(20, 20, 20)));
    dir.Write("good.mrz", "NONE\n");
    cv::imwrite(dir.Path() + "/untold.jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 0)));
    // The extension is matched without regard to case, so broken.PNG is listed. Its bytes are not
    // an image, so it loads as unreadable.
    dir.Write("broken.PNG", "not an image at all");
    dir.Write("broken.mrz", "NONE\n");
    dir.Write("empty.jpeg", "");
    dir.Write("empty.mrz", "NONE\n");
    // The error for badtruth names the truth's characters, even though its image bytes are not an
    // image either.
    dir.Write("badtruth.png", "x");
    dir.Write("badtruth.mrz", "lower case\n");
    dir.Write("notes.txt", "not a frame");

    std::string error;
    const std::vector<std::string> files = ListFrameFiles(dir.Path(), error);
    EXPECT_TRUE(error.empty());
    // Only image files are listed: good, untold, broken, empty and badtruth. The .mrz files and
    // notes.txt are left out.
    ASSERT_EQ(files.size(), 5u); // not notes.txt
    std::map<std::string, Sample> loaded;
    for (const std::string& f : files)
        loaded[std::filesystem::path(f).filename().string()] = LoadFrameSample(f);
    EXPECT_EQ(loaded["good.png"].error, "");
    EXPECT_TRUE(loaded["good.png"].negative);
    EXPECT_EQ(loaded["good.png"].group, kNoneGroup);
    EXPECT_EQ(loaded["untold.jpg"].error.rfind("no truth file", 0), 0u);
    EXPECT_EQ(loaded["broken.PNG"].error.rfind("unreadable", 0), 0u);
    EXPECT_EQ(loaded["empty.jpeg"].error.rfind("unreadable", 0), 0u);
    EXPECT_NE(loaded["badtruth.png"].error.find("outside A-Z"), std::string::npos);

    // A directory that does not exist sets the error.
    ListFrameFiles(dir.Path() + "/missing", error);
    EXPECT_FALSE(error.empty());

    // A run over the directory reads the one good frame and names the others.
    BenchTally tally;
    std::vector<FrameRecord> frames;
    char* logText = nullptr;
    size_t logSize = 0;
    // open_memstream collects the log in memory. fclose flushes it into logText, which must then
    // be freed.
    std::FILE* log = open_memstream(&logText, &logSize);
    RunnerOptions options;
    // With the reference engine off, only our engine runs.
    options.reference = false;
    RunBench(files.size(), [&files](size_t i) { return LoadFrameSample(files[i]); }, options, tally, &frames, log);
    std::fclose(log);
    const std::string logged(logText, logSize);
    std::free(logText);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].ours.reported);
    // The log has four lines, one for each frame that failed to load; the good frame logs nothing.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 4) << logged;
    EXPECT_NE(logged.find("untold.jpg: no truth file"), std::string::npos) << logged;
}

TEST(FrameFiles, saved_frames_read_back_give_the_figures_of_the_generated_road)
{
    TempDir dir;
    int framesLevel = 0;
    // Finds the first level whose documents are whole frames.
    while (!BenchLevels()[framesLevel].frames)
        ++framesLevel;
    // A TD1 card, a passport page and a plain sheet, as the generated set has them.
    const std::vector<SampleSpec> specs = {{framesLevel, 0, 0}, {framesLevel, 2, 0}, {framesLevel, 8, 0}};
    RunnerOptions options;
    options.reference = false;
    // With saveFrames set, the generating run writes each frame and its truth file into the
    // directory.
    options.saveFrames = dir.Path();
    BenchTally generated;
    RunBench(specs.size(), [&specs](size_t i) { return MakeSample(specs[i], kBenchSeed); }, options, generated,
             nullptr, stderr);

    std::string error;
    const std::vector<std::string> files = ListFrameFiles(dir.Path(), error);
    ASSERT_EQ(files.size(), 3u);
    // Cleared so the second run only reads the directory and writes nothing back into it.
    options.saveFrames.clear();
    BenchTally read;
    std::vector<FrameRecord> frames;
    RunBench(files.size(), [&files](size_t i) { return LoadFrameSample(files[i]); }, options, read, &frames, stderr);

    // Groups are matched by level, group and negative flag, and every counted figure must agree
    // between generated and read-back frames.
    ASSERT_EQ(read.Groups().size(), generated.Groups().size());
    for (const GroupFigures& g : generated.Groups()) {
        const auto it = std::find_if(read.Groups().begin(), read.Groups().end(), [&g](const GroupFigures& r) {
            return r.level == g.level && r.group == g.group && r.negative == g.negative;
        });
        ASSERT_NE(it, read.Groups().end()) << g.group;
        EXPECT_EQ(it->ours.documents, g.ours.documents) << g.group;
        EXPECT_EQ(it->ours.chars, g.ours.chars) << g.group;
        EXPECT_EQ(it->ours.distance, g.ours.distance) << g.group;
        EXPECT_EQ(it->ours.linesRight, g.ours.linesRight) << g.group;
        EXPECT_EQ(it->ours.reported, g.ours.reported) << g.group;
        EXPECT_EQ(it->ours.falseAccepts, g.ours.falseAccepts) << g.group;
    }
    ASSERT_EQ(frames.size(), 3u); // in file name order
    EXPECT_EQ(frames[0].group, kNoneGroup);
    EXPECT_EQ(frames[1].group, "TD1");
    EXPECT_EQ(frames[2].group, "TD3");
}

} // namespace
