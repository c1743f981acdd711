// The scene language: what each line sets, the errors it reports, and the
// timeline's order.
#include "Scene.h"
#include "SceneRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace camsim;
using platform::video::FrameSize;

// Parses one scene that uses every kind of line and checks each value it sets, then parses empty
// text to pin the defaults a scene starts from.
TEST(Scene, lines_set_the_head_the_pace_the_documents_and_the_timeline)
{
    // Relative names (nvram=head.nvram, white=card.png) should come back joined to the base
    // directory "/scenes", while the absolute ir= path stays as written. Text after # is dropped
    // both on a whole line and after "place pass".
    const std::string text =
        "# a passport on a pid_2005 head\n"
        "head pid=2005 flags=0x2DC serial=0x5A512345 yoffset=120 rapid=on marks=on nvram=head.nvram sizes=2048x1536,832x624\n"
        "rate 7.5\n"
        "noise 0\n"
        "document pass render=td3 seed=7 angle=-2.5\n"
        "document card white=card.png ir=/abs/card-ir.png\n"
        "at 2000 remove\n"
        "at 0 glass\n"
        "at 500 place pass   # slides in\n"
        "at 900 place pass still\n"
        "at 2000 place card\n";
    Scene s;
    std::string error;
    // Streaming error into the failure message shows the parser's own reason if it refuses.
    ASSERT_TRUE(ParseScene(text, "/scenes", s, error)) << error;
    EXPECT_EQ(s.head.productId, 0x2005);
    EXPECT_EQ(s.head.identity.flags, 0x2DCu);
    EXPECT_EQ(s.head.identity.yOffset, 120u);
    EXPECT_TRUE(s.head.rapid);
    EXPECT_TRUE(s.head.marks);
    EXPECT_EQ(s.head.nvramFile, "/scenes/head.nvram");
    ASSERT_EQ(s.head.sizes.size(), 2u);
    EXPECT_EQ(s.head.sizes[1], (FrameSize{832, 624}));
    EXPECT_EQ(s.fps, 7.5);
    EXPECT_EQ(s.noise, 0);
    ASSERT_EQ(s.documents.size(), 2u);
    EXPECT_EQ(s.documents[0].angle, -2.5);
    EXPECT_EQ(s.documents[1].white, "/scenes/card.png");
    EXPECT_EQ(s.documents[1].ir, "/abs/card-ir.png");
    // In time order; lines of the same time in the order given.
    ASSERT_EQ(s.timeline.size(), 5u);
    // "at 2000 remove" is written first but sorts after the 0, 500 and 900 events. Against "at
    // 2000 place card", which has the same time, it keeps its written order, so remove is index 3
    // and card index 4.
    EXPECT_EQ(s.timeline[0].kind, SceneEvent::Kind::Glass);
    EXPECT_EQ(s.timeline[1].document, "pass");
    EXPECT_FALSE(s.timeline[1].still);
    EXPECT_EQ(s.timeline[2].document, "pass");
    EXPECT_TRUE(s.timeline[2].still);
    EXPECT_EQ(s.timeline[3].kind, SceneEvent::Kind::Remove);
    EXPECT_EQ(s.timeline[4].document, "card");

    // Empty text with an empty base directory must still succeed; every field checked below then
    // holds its default.
    Scene defaults;
    ASSERT_TRUE(ParseScene("", "", defaults, error));
    EXPECT_EQ(defaults.head.productId, 0x2004);
    EXPECT_EQ(defaults.head.identity.flags, 0xDCu);
    EXPECT_EQ(defaults.head.identity.serial, 0x5A512345u);
    EXPECT_EQ(defaults.head.identity.yOffset, 0xFFFFFFFFu);
    EXPECT_EQ(defaults.fps, 15);
    EXPECT_EQ(defaults.noise, 2);
}

TEST(Scene, bad_lines_are_reported_with_their_number)
{
    // why is a fragment searched for anywhere in the error, not the whole message.
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"head pid=2007", "pid is"},
        {"head pid=1003 pid=2004", "given twice"},
        {"head colour=1", "unknown head key"},
        {"head rapid=yes", "rapid is"},
        {"head late=2", "late is"},
        {"head late=10:5", "late is"},
        {"head cut=10", "cut is"},
        {"head bars=256", "bars is"},
        {"head sizes=1280x", "bad sizes"},
        {"head sizes=4096x1536", "bad sizes"},
        {"head flags=-1", "bad flags"},
        {"head serial=0x1FFFFFFFF", "bad serial"},
        {"rate 7", "rate is"},
        {"rate 31", "rate is"},
        {"rate 15 fps", "rate is"},
        {"noise -1", "noise is"},
        {"document", "document NAME"},
        {"document pass", "white= or render="},
        {"document pass render=td3 white=a.png", "white= or render="},
        {"document pass render=td4", "render is"},
        {"document pass render=td3 angle=90", "angle is"},
        {"document pass render=td3 mrz=P<UTO|abc", "mrz is"},
        {"document pass render=td3 ir=a.png", "go with white="},
        {"document pass white=a.png seed=3", "go with render="},
        {"document pass render=td3 seed", "key=value"},
        {"at soon place pass", "at MS"},
        {"at 10 place", "place NAME"},
        {"at 10 place nobody", "no document nobody"},
        {"at 10 jump", "glass, place NAME or remove"},
        {"at 10 remove now", "unexpected"},
        {"at 10 place pass slowly", "unexpected"},
        {"place pass", "unknown line"},
        {"unplug", "unknown line"},
        {"head pid=2004", "a second head"},
    };
    for (const auto& c : cases) {
        Scene s;
        std::string error;
        EXPECT_FALSE(ParseScene("head pid=2003\ndocument known render=td1\n" + std::string(c.line) + "\n", "", s, error))
            << c.line;
        EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << c.line << ": " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.line << ": " << error;
    }
}

// With its third argument true, ParseSceneLine reads standard-input lines, where place and unplug
// stand without "at" and a time. ParseScene rejects both of these as unknown lines.
TEST(Scene, standard_input_takes_timeless_events_and_plugging_as_well)
{
    SceneLine line;
    std::string error;
    ASSERT_TRUE(ParseSceneLine("place pass", "", true, line, error)) << error;
    EXPECT_EQ(line.kind, SceneLine::Kind::Now);
    EXPECT_EQ(line.event.document, "pass");
    ASSERT_TRUE(ParseSceneLine("unplug", "", true, line, error));
    EXPECT_EQ(line.kind, SceneLine::Kind::Unplug);
    // A line holding only spaces and a comment parses as Empty rather than failing.
    ASSERT_TRUE(ParseSceneLine("  # nothing", "", true, line, error));
    EXPECT_EQ(line.kind, SceneLine::Kind::Empty);
    EXPECT_FALSE(ParseSceneLine("plug twice", "", true, line, error));
    // A 5000-character line is refused.
    EXPECT_FALSE(ParseSceneLine(std::string(5000, 'x'), "", true, line, error));
}

// Pins the slide timing: placed at 1000 ms, the page is off the window at 1000, moving at 1300, at
// rest by 1600 (1000 + 600), and unchanged afterwards.
TEST(SceneRenderer, placed_document_slides_for_600_ms_then_lies_still)
{
    SceneRenderer r(0x2004, HeadSetup::DefaultSizes(), 0);
    DocumentSetup d;
    d.name = "pass";
    d.render = "td3";
    std::string error;
    ASSERT_TRUE(r.AddDocument(d, error)) << error;
    const FrameSize size{1280, 960};
    // The constructor's third argument, the noise, is 0, so equal scenes must give equal frames,
    // and a NORM_INF of zero means every pixel matches.
    const cv::Mat glass = r.Upright(size, 1, 0);
    r.Place("pass", 1000);
    // At the moment of placing it is still off the window; it moves until
    // 600 ms later and then stays where it is.
    EXPECT_EQ(cv::norm(r.Upright(size, 1, 1000), glass, cv::NORM_INF), 0);
    const cv::Mat moving = r.Upright(size, 1, 1300);
    const cv::Mat still = r.Upright(size, 1, 1600);
    EXPECT_GT(cv::norm(moving, still, cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(moving, glass, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(r.Upright(size, 1, 5000), still, cv::NORM_INF), 0);
    // Clear takes the page off, so the frame returns to bare glass.
    r.Clear();
    EXPECT_EQ(cv::norm(r.Upright(size, 1, 6000), glass, cv::NORM_INF), 0);
    // Placed still, it lies where it comes to rest from the first moment.
    r.Place("pass", 7000, true);
    // Placed still at 7000, the first frame already equals the resting frame taken at 1600 after
    // the slide.
    EXPECT_EQ(cv::norm(r.Upright(size, 1, 7000), still, cv::NORM_INF), 0);
}

// With glass marks on, each mark is bright near both the top and the bottom of its kMarkWidth span
// and dark just to its left and right at row 140. Once placed and settled, the page covers most of
// each strip.
TEST(SceneRenderer, glass_marks_lie_on_the_zone_window_until_a_document_covers_them)
{
    SceneRenderer r(0x2006, HeadSetup::DefaultSizes(), 0);
    r.SetGlassMarks(true);
    DocumentSetup d;
    d.name = "pass";
    d.render = "td3";
    std::string error;
    ASSERT_TRUE(r.AddDocument(d, error)) << error;
    const FrameSize size{1280, 280};
    cv::Mat grey;
    cv::cvtColor(r.Upright(size, 0, 0), grey, cv::COLOR_BGR2GRAY);
    for (const int column : SceneRenderer::kMarkColumns) {
        // Rows 10 and 270 lie near the top and bottom edges of the 280-row frame, so each mark has
        // to run nearly the full height.
        EXPECT_GT(grey.at<uint8_t>(10, column + 30), 150);
        EXPECT_GT(grey.at<uint8_t>(270, column + SceneRenderer::kMarkWidth - 1), 150);
        EXPECT_LT(grey.at<uint8_t>(140, column - 1), 60);
        EXPECT_LT(grey.at<uint8_t>(140, column + SceneRenderer::kMarkWidth), 60);
    }
    r.Place("pass", 0);
    const cv::Mat placed = r.Upright(size, 0, 5000);
    cv::cvtColor(placed, grey, cv::COLOR_BGR2GRAY);
    // The page lies over both marks: no column of the marks is all mark.
    for (const int column : SceneRenderer::kMarkColumns) {
        const cv::Mat mark = grey(cv::Rect(column, 0, SceneRenderer::kMarkWidth, size.height));
        // Pixels of exactly 200 count as mark; fewer than half of the strip left at 200 means the
        // page lies over it.
        EXPECT_LT(cv::countNonZero(mark == 200), mark.total() / 2);
    }
}

// Every .scene file in CAMSIM_SCENES must parse with that directory as its base, and each document
// it declares must load into a renderer built from its head.
TEST(Scene, checked_in_scenes_parse_and_draw)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CAMSIM_SCENES)) {
        if (entry.path().extension() != ".scene")
            continue;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        Scene s;
        std::string error;
        ASSERT_TRUE(ParseScene(text.str(), CAMSIM_SCENES, s, error)) << entry.path() << ": " << error;
        // A head without sizes= leaves sizes empty, and the renderer then gets the default sizes.
        SceneRenderer r(s.head.productId, s.head.sizes.empty() ? HeadSetup::DefaultSizes() : s.head.sizes, s.noise);
        for (const DocumentSetup& d : s.documents)
            EXPECT_TRUE(r.AddDocument(d, error)) << entry.path() << ": " << error;
        ++count;
    }
    // At least two scene files are required, so an empty or wrong directory fails instead of
    // passing with nothing checked.
    EXPECT_GE(count, 2u);
}
