/*
 * Tests CFaceFinder two ways: with scripted detectors installed through SetDetector, whose answers
 * and recorded image sizes pin down the feature scores, the order of turned tries, the choice
 * among several faces, the border crop and the clipping at image edges; and with the real cascades
 * on rendered document pages, whose portraits must be found in every turn. The scripted tests read
 * the engine log that each fixture opens to check the logged confidence. Several later tests share
 * one static finder with loaded cascades, so each sets the borders or clears the face rectangle it
 * relies on before searching.
 */
#include "CFaceFinder.h"

#include "EngineLog.h"
#include "ImageTurn.h"
#include "MrzRenderer.h"
#include "TempRoot.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <sstream>

using platform::HBITMAP;

namespace {

namespace reg = platform::reg;

// Answers each call with the next boxes of its script (none past its end) and
// keeps the size of every image it was given.
class ScriptedDetector : public FaceFeatureDetector {
public:
    explicit ScriptedDetector(std::vector<std::vector<cv::Rect>> script) : m_script(std::move(script)) {}

    std::vector<cv::Rect> Detect(const cv::Mat& grey, cv::Size, cv::Size) override
    {
        sizes.push_back(grey.size());
        // Each call is counted by the size just pushed, so the first call reads entry 0; with a
        // two-entry script the third call and every later one return no boxes.
        return sizes.size() <= m_script.size() ? m_script[sizes.size() - 1] : std::vector<cv::Rect>();
    }

    // Sizes of the images passed in, one per call, so its length is also the number of calls made.
    std::vector<cv::Size> sizes;

private:
    std::vector<std::vector<cv::Rect>> m_script;
};

// A feature script: found (1) or not (0) on each call.
std::vector<std::vector<cv::Rect>> Finds(std::initializer_list<int> found)
{
    std::vector<std::vector<cv::Rect>> script;
    // Every 1 gives one 12 x 12 box and every 0 gives none; Finds({}) gives a detector that never
    // finds anything.
    for (int f : found)
        script.push_back(f ? std::vector<cv::Rect>{cv::Rect(1, 1, 12, 12)} : std::vector<cv::Rect>());
    return script;
}

struct Scripts {
    std::vector<std::vector<cv::Rect>> faces;
    std::vector<std::vector<cv::Rect>> firstEye, secondEye, nose, mouth;
};

// The finder with scripted detectors; the detectors stay reachable.
struct ScriptedFinder {
    CFaceFinder finder;
    // Raw pointers to detectors the finder owns after the move; they stay valid while finder
    // lives, which lets a test read the recorded sizes after a search.
    ScriptedDetector* detectors[CFaceFinder::kCascadeCount] = {};

    explicit ScriptedFinder(const Scripts& s)
    {
        // Maps each cascade slot to its script so the loop below can install every detector by
        // index.
        const std::vector<std::vector<cv::Rect>>* scripts[CFaceFinder::kCascadeCount] = {};
        scripts[CFaceFinder::kFace] = &s.faces;
        scripts[CFaceFinder::kFirstEye] = &s.firstEye;
        scripts[CFaceFinder::kSecondEye] = &s.secondEye;
        scripts[CFaceFinder::kNose] = &s.nose;
        scripts[CFaceFinder::kMouth] = &s.mouth;
        for (int c = 0; c < CFaceFinder::kCascadeCount; ++c) {
            auto d = std::make_unique<ScriptedDetector>(*scripts[c]);
            // The pointer is taken before the move because d is empty afterwards.
            detectors[c] = d.get();
            finder.SetDetector(static_cast<CFaceFinder::Cascade>(c), std::move(d));
        }
    }
    // Each turned try calls the face detector once, so this counts the tries of every search made
    // so far.
    size_t FaceSearches() const { return detectors[CFaceFinder::kFace]->sizes.size(); }
};

// A 640 x 480 page of noise: the detection image is 320 x 240, so a face box of
// the detection image is twice as large on the page.
cv::Mat NoisePage(int cols = 640, int rows = 480)
{
    cv::Mat page(rows, cols, CV_8UC3);
    // The fixed seed makes every page of one size identical, so pixels cut from one call can be
    // compared with another.
    cv::RNG rng(7);
    rng.fill(page, cv::RNG::UNIFORM, 0, 256);
    return page;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test writes the engine log in a fresh machine root.
class FaceFinderTest : public ::testing::Test {
protected:
    void SetUp() override { OpenLogFile(EngineLogPath(), false); }
    void TearDown() override { CloseLogFile(); }
    std::string Log() const { return ReadFile(EngineLogPath()); }

    platform::testing::TempRoot m_root;
};

bool SamePixels(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are compared first because cv::norm needs both to match; NORM_INF of the
    // difference is the largest per-channel gap, so zero means every pixel is equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The pixels of a 32-bit bottom-up bitmap as a BGR image.
cv::Mat BitmapImage(HBITMAP bitmap)
{
    platform::BITMAPINFOHEADER h;
    void* bits = nullptr;
    // A failed lookup or anything but 32 bits a pixel gives an empty image, which SamePixels then
    // reports as different.
    if (!platform::GetDibSection(bitmap, &h, &bits) || h.biBitCount != 32)
        return cv::Mat();
    cv::Mat image(h.biHeight, h.biWidth, CV_8UC3);
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    // Rows are stored bottom-up, so the first stored row fills the last image row; of each 4-byte
    // pixel the first three bytes become B, G and R and the fourth is dropped.
    for (int r = h.biHeight - 1; r >= 0; --r)
        for (int c = 0; c < h.biWidth; ++c, p += 4)
            image.at<cv::Vec3b>(r, c) = cv::Vec3b(p[0], p[1], p[2]);
    return image;
}

mrzrender::MrzRenderer& Renderer()
{
    // One renderer for the whole test run.
    static mrzrender::MrzRenderer r;
    return r;
}

const cv::Mat& Portrait()
{
    // Read once; an unreadable fixture leaves it empty, which the portrait test asserts against.
    static const cv::Mat portrait = cv::imread(TARSEL_FACE_FIXTURE, cv::IMREAD_COLOR);
    return portrait;
}

// A document page of the format with the fixture's portrait in its place.
mrzrender::Rendered PortraitPage(mrzrender::DocFormat format, bool withPortrait = true)
{
    // The fixed seed makes repeated calls render the same page, so a page rendered in one helper
    // matches one rendered later.
    mrzrender::Rng rng(31);
    return Renderer().RenderPage(format, mrzrender::SpecimenMrz(format), mrzrender::Degradation::Nominal(), rng,
                                 withPortrait ? Portrait() : cv::Mat());
}

// The finder with the cascades of the default folder.
CFaceFinder& CascadeFinder()
{
    // Static and shared by every test that calls it, so crop, borders and orientation carry over
    // between tests; the cascades load once and each call re-checks the stored result.
    static CFaceFinder finder;
    static const bool loaded = finder.LoadCascades(DefaultFaceCascadeFiles());
    EXPECT_TRUE(loaded);
    return finder;
}

// That finder once it found the portrait of a page (without borders).
CFaceFinder& FinderAfterAFace(mrzrender::DocFormat format)
{
    CFaceFinder& finder = CascadeFinder();
    // Zero borders so the crop does not depend on borders an earlier test left on the shared
    // finder.
    finder.SetBorders(0, 0, 0, 0);
    finder.FindFace(PortraitPage(format).image, 1);
    EXPECT_EQ(finder.FaceFound(), 1);
    return finder;
}

} // namespace

TEST(FaceFinder, starts_with_no_borders_no_rectangles_and_the_feature_regions)
{
    const CFaceFinder finder;
    EXPECT_EQ(finder.FaceFound(), 0);
    EXPECT_EQ(finder.Orientation(), 0);
    EXPECT_EQ(finder.CropRect(), cv::Rect());
    EXPECT_EQ(finder.FaceRect(), cv::Rect());
    EXPECT_EQ(finder.FaceBitmap(1), 0u);
    EXPECT_EQ(finder.FaceBitmap(0), 0u);
    // Feature regions are fractions of the face box: the mouth region starts a quarter across and
    // 68% down, and is half the width and a quarter of the height.
    const CFaceFinder::Region& mouth = finder.FeatureRegion(CFaceFinder::kMouthRegion);
    EXPECT_FLOAT_EQ(mouth.x, 0.25f);
    EXPECT_FLOAT_EQ(mouth.y, 0.68f);
    EXPECT_FLOAT_EQ(mouth.width, 0.50f);
    EXPECT_FLOAT_EQ(mouth.height, 0.25f);
    EXPECT_FLOAT_EQ(finder.FeatureRegion(CFaceFinder::kSecondEyeRegion).x, 0.50f);
    EXPECT_FLOAT_EQ(finder.FeatureRegion(CFaceFinder::kNoseRegion).height, 0.50f);
}

TEST(FaceFinder, bitmap_mode_is_colour_always_and_the_ir_setting_for_ir)
{
    const CFaceFinder finder;
    struct Case {
        int type, irSetting, mode;
    } cases[] = {{1, 0, 1}, {1, 2, 1}, {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {2, 1, 0}, {3, 1, 0}};
    // Type 1 gives mode 1 whatever the setting, type 0 gives the IR setting back, and types 2 and
    // 3 give 0.
    for (const Case& c : cases)
        EXPECT_EQ(finder.FaceBitmapMode(c.type, c.irSetting), c.mode) << c.type << " " << c.irSetting;
}

TEST_F(FaceFinderTest, features_found_decide_the_score_and_the_turned_tries)
{
    // One upright face; each turned try finds none.
    struct Case {
        const char* name;
        int firstEye, secondEye, nose, mouth;
        const char* confidence;
        int found;
        size_t faceSearches;
    } cases[] = {
        {"two eyes only", 1, 1, 0, 0, "0.600000", 1, 1},
        {"mouth and nose", 0, 0, 1, 1, "0.400000", 0, 4},
        {"one eye and the mouth", 1, 0, 0, 1, "0.500000", 1, 1},
        {"one eye", 0, 1, 0, 0, "0.300000", 0, 4},
        {"everything", 1, 1, 1, 1, "1.000000", 1, 1},
    };
    // Scores add per feature found: each eye 0.3, nose 0.2, mouth 0.2, so all four give 1.0. A
    // score of 0.5 is found but 0.4 is not; a found face ends the search after the upright try,
    // while a miss goes on through all four turns.
    for (const Case& c : cases) {
        // Reopens the log as SetUp does, so each case's confidence line is looked for in a log
        // opened for that case.
        CloseLogFile();
        OpenLogFile(EngineLogPath(), false);
        // One 50 x 50 box at (100, 60) on the 320 x 240 detection image, which becomes (200, 120,
        // 100, 100) on the page.
        ScriptedFinder f({{{cv::Rect(100, 60, 50, 50)}},
                          Finds({c.firstEye}),
                          Finds({c.secondEye}),
                          Finds({c.nose}),
                          Finds({c.mouth})});
        f.finder.FindFace(NoisePage(), 1);
        EXPECT_EQ(f.finder.FaceFound(), c.found) << c.name;
        EXPECT_EQ(f.finder.Orientation(), 0) << c.name;
        EXPECT_EQ(f.FaceSearches(), c.faceSearches) << c.name;
        EXPECT_NE(Log().find(std::string("\nBest Face Confidence                     ") + c.confidence + "\n"),
                  std::string::npos)
            << c.name << Log();
        if (c.found)
            EXPECT_EQ(f.finder.FaceRect(), cv::Rect(200, 120, 100, 100)) << c.name;
        else
            EXPECT_EQ(f.finder.CropRect(), cv::Rect()) << c.name;
    }
}

TEST_F(FaceFinderTest, search_logs_the_count_and_the_best_face)
{
    // Two faces; each eye script finds nothing for the first face's call and a box for the
    // second's, so the second scores 0.6 and its 50 x 50 box, doubled, gives the logged 100 x 100.
    ScriptedFinder f({{{cv::Rect(10, 10, 30, 30), cv::Rect(100, 60, 50, 50)}},
                      Finds({0, 1}),
                      Finds({0, 1}),
                      Finds({}),
                      Finds({})});
    f.finder.FindFace(NoisePage(), 1);
    // The expected text reproduces the log's blank lines, padding spaces and tabs exactly.
    EXPECT_NE(Log().find("\n\nNumber of Faces                       2\n"
                         "\nBest Face Confidence                     0.600000\n"
                         "\nBest Width\t\t\t\t\t\t\t\t100\n"
                         "\nBest Height\t\t\t\t\t\t\t\t 100\n"),
              std::string::npos)
        << Log();
}

TEST_F(FaceFinderTest, a_false_hit_upside_down_does_not_hide_a_face_lying_on_its_side)
{
    // Upright: nothing. 180 degrees: a face with only a mouth (0.2). 90 degrees
    // clockwise: a face with both eyes (0.6).
    ScriptedFinder f({{{}, {cv::Rect(30, 30, 40, 40)}, {cv::Rect(50, 100, 60, 60)}},
                      Finds({0, 1}),
                      Finds({0, 1}),
                      Finds({0, 0}),
                      Finds({1, 0})});
    const cv::Mat page = NoisePage();
    f.finder.FindFace(page, 1);
    // Tries run upright, then 180 degrees, then 90 degrees clockwise; the 180-degree face gets
    // only the first mouth call (0.2), the next face both eyes (0.6), enough to stop after the
    // third try.
    EXPECT_EQ(f.FaceSearches(), 3u);
    EXPECT_EQ(f.finder.FaceFound(), 1);
    EXPECT_EQ(f.finder.Orientation(), 3);
    // The 60 x 60 box at (50, 100), doubled, on the turned page.
    EXPECT_EQ(f.finder.FaceRect(), cv::Rect(100, 200, 120, 120));
    // The turned detection image; the full-size image turned the same way.
    EXPECT_EQ(f.detectors[CFaceFinder::kFace]->sizes[2], cv::Size(240, 320));
    EXPECT_TRUE(SamePixels(f.finder.FullSizeImage(), TurnedImage(page, 3)));
    EXPECT_TRUE(SamePixels(f.finder.FaceImage(), TurnedImage(page, 3)(cv::Rect(100, 200, 120, 120))));
}

TEST_F(FaceFinderTest, low_scores_in_every_orientation_find_no_face)
{
    // The 180-degree face finds only the mouth (0.2) and the fourth-turn face only the first eye
    // (0.3); both stay under the threshold, so all four turns are tried.
    ScriptedFinder f({{{}, {cv::Rect(30, 30, 40, 40)}, {}, {cv::Rect(30, 30, 40, 40)}},
                      Finds({0, 1}),
                      Finds({0, 0}),
                      Finds({0, 0}),
                      Finds({1, 0})});
    // An orientation set beforehand is cleared to 0 by a colour search that finds nothing.
    f.finder.SetOrientation(2);
    f.finder.FindFace(NoisePage(), 1);
    EXPECT_EQ(f.FaceSearches(), 4u);
    EXPECT_EQ(f.finder.FaceFound(), 0);
    EXPECT_EQ(f.finder.Orientation(), 0);
    EXPECT_EQ(f.finder.CropRect(), cv::Rect());
}

TEST_F(FaceFinderTest, equal_scores_take_the_larger_face_and_equal_areas_the_earlier)
{
    struct Case {
        const char* name;
        std::vector<cv::Rect> faces;
        cv::Rect chosen; // on the page, twice the detection box
    } cases[] = {
        {"larger second", {cv::Rect(10, 10, 30, 30), cv::Rect(150, 100, 40, 40)}, cv::Rect(300, 200, 80, 80)},
        {"larger first", {cv::Rect(10, 10, 40, 40), cv::Rect(150, 100, 30, 30)}, cv::Rect(20, 20, 80, 80)},
        {"equal areas", {cv::Rect(10, 10, 30, 40), cv::Rect(150, 100, 40, 30)}, cv::Rect(20, 20, 60, 80)},
    };
    // Both faces score 0.6 in each case and the page box is the detection box doubled, e.g. (10,
    // 10, 30, 40) becomes (20, 20, 60, 80); the equal areas of 1200 keep the first face.
    for (const Case& c : cases) {
        // Both faces find both eyes.
        ScriptedFinder f({{c.faces}, Finds({1, 1}), Finds({1, 1}), Finds({}), Finds({})});
        f.finder.FindFace(NoisePage(), 1);
        EXPECT_EQ(f.finder.FaceRect(), c.chosen) << c.name;
    }
    // A better score beats a larger face.
    ScriptedFinder f({{{cv::Rect(10, 10, 60, 60), cv::Rect(150, 100, 30, 30)}},
                      Finds({1, 1}),
                      Finds({0, 1}),
                      Finds({}),
                      Finds({0, 1})});
    f.finder.FindFace(NoisePage(), 1);
    EXPECT_EQ(f.finder.FaceRect(), cv::Rect(300, 200, 60, 60));
}

TEST_F(FaceFinderTest, feature_regions_are_cut_from_the_face_box)
{
    ScriptedFinder f({{{cv::Rect(100, 60, 50, 50)}}, Finds({1}), Finds({1}), Finds({}), Finds({})});
    // Feature detectors get regions of the 100 x 100 page box, not the 50 x 50 detection box: the
    // mouth's 0.50 x 0.25 fractions give 50 x 25.
    f.finder.FindFace(NoisePage(), 1);
    // A 100 x 100 face: eyes 40 x 36, nose 30 x 50, mouth 50 x 25.
    EXPECT_EQ(f.detectors[CFaceFinder::kFirstEye]->sizes.at(0), cv::Size(40, 36));
    EXPECT_EQ(f.detectors[CFaceFinder::kSecondEye]->sizes.at(0), cv::Size(40, 36));
    EXPECT_EQ(f.detectors[CFaceFinder::kNose]->sizes.at(0), cv::Size(30, 50));
    EXPECT_EQ(f.detectors[CFaceFinder::kMouth]->sizes.at(0), cv::Size(50, 25));
}

TEST_F(FaceFinderTest, regions_past_the_image_edge_are_cut_to_it)
{
    // 645 x 483: the detection image is 320 x 240 and a box at its bottom
    // right corner comes back a pixel past the page (rounding).
    struct Case {
        const char* name;
        cv::Rect box; // on the detection image
        cv::Rect face;
    } cases[] = {
        {"a pixel past", cv::Rect(260, 180, 60, 60), cv::Rect(524, 363, 121, 120)},
        {"half outside", cv::Rect(290, 210, 60, 60), cv::Rect(585, 423, 60, 60)},
    };
    // Both cases end the face box exactly on the page edges, 524 + 121 = 645 and 363 + 120 = 483;
    // the half-outside box reaches to 350 on a 320-wide detection image and is cut to 60 x 60.
    for (const Case& c : cases) {
        ScriptedFinder f({{{c.box}}, Finds({1}), Finds({1}), Finds({1}), Finds({1})});
        // Half borders would push the crop past the page, so the checks below show it is cut to
        // end before each edge.
        f.finder.SetBorders(0.5f, 0.5f, 0.5f, 0.5f);
        const cv::Mat page = NoisePage(645, 483);
        ASSERT_NO_THROW(f.finder.FindFace(page, 1)) << c.name;
        EXPECT_EQ(f.finder.FaceFound(), 1) << c.name;
        EXPECT_EQ(f.finder.FaceRect(), c.face) << c.name;
        const cv::Rect crop = f.finder.CropRect();
        EXPECT_LT(crop.x + crop.width, page.cols) << c.name;
        EXPECT_LT(crop.y + crop.height, page.rows) << c.name;
        EXPECT_TRUE(SamePixels(f.finder.FaceImage(), page(crop))) << c.name;
        // Every feature detector was given a non-empty region no wider than the clipped face.
        for (int d = CFaceFinder::kFirstEye; d < CFaceFinder::kCascadeCount; ++d)
            for (const cv::Size& s : f.detectors[d]->sizes) {
                EXPECT_GT(s.area(), 0) << c.name;
                EXPECT_LE(s.width, c.face.width) << c.name;
            }
    }
}

TEST_F(FaceFinderTest, borders_make_the_crop_and_it_ends_before_the_image_edge)
{
    struct Case {
        const char* name;
        float left, top, right, bottom;
        cv::Rect box; // on the detection image (the page is twice as large)
        cv::Rect crop;
    } cases[] = {
        {"no borders", 0, 0, 0, 0, cv::Rect(100, 60, 50, 50), cv::Rect(200, 120, 100, 100)},
        {"each border", 0.1f, 0.2f, 0.3f, 0.4f, cv::Rect(100, 60, 50, 50), cv::Rect(190, 100, 140, 160)},
        {"fractions truncated", 0.155f, 0, 0.019f, 0, cv::Rect(100, 60, 50, 50), cv::Rect(185, 120, 116, 100)},
        {"right border at the right edge", 0, 0, 0.5f, 0, cv::Rect(260, 60, 60, 60), cv::Rect(520, 120, 119, 120)},
        {"bottom border at the bottom", 0, 0, 0, 1.0f, cv::Rect(100, 180, 60, 60), cv::Rect(200, 360, 120, 119)},
        {"left border at the left edge", 0.5f, 0, 0, 0, cv::Rect(0, 60, 60, 60), cv::Rect(0, 120, 180, 120)},
        {"a huge border", 1e30f, 0, 0, 0, cv::Rect(100, 60, 50, 50), cv::Rect(0, 120, 639, 100)},
    };
    // Borders are fractions of the 100 x 100 page face, truncated to whole pixels: left 0.1 and
    // right 0.3 give x 190 and width 100 + 10 + 30 = 140, while 0.155 and 0.019 give 15 and 1. A
    // crop past the right or bottom edge ends one pixel before it (639 - 520 = 119); a left border
    // cut at 0 still adds its full 60, giving width 180.
    for (const Case& c : cases) {
        ScriptedFinder f({{{c.box}}, Finds({1}), Finds({1}), Finds({}), Finds({})});
        f.finder.SetBorders(c.left, c.top, c.right, c.bottom);
        const cv::Mat page = NoisePage();
        f.finder.FindFace(page, 1);
        ASSERT_EQ(f.finder.FaceFound(), 1) << c.name;
        EXPECT_EQ(f.finder.CropRect(), c.crop) << c.name;
        EXPECT_TRUE(SamePixels(f.finder.FaceImage(), page(c.crop))) << c.name;
    }
}

TEST_F(FaceFinderTest, a_search_without_a_face_keeps_the_rectangles_and_clears_the_orientation)
{
    // The first search finds the face upright; the second gets four empty face answers, one per
    // turn.
    ScriptedFinder f({{{cv::Rect(100, 60, 50, 50)}, {}, {}, {}, {}}, Finds({1, 0}), Finds({1, 0}), Finds({}),
                      Finds({})});
    f.finder.FindFace(NoisePage(), 1);
    ASSERT_EQ(f.finder.FaceFound(), 1);
    const cv::Rect crop = f.finder.CropRect();
    f.finder.SetOrientation(3);
    f.finder.FindFace(NoisePage(), 1);
    // A search that finds nothing clears the found flag and the orientation but leaves the crop
    // and face rectangles of the last find.
    EXPECT_EQ(f.finder.FaceFound(), 0);
    EXPECT_EQ(f.finder.Orientation(), 0);
    EXPECT_EQ(f.finder.CropRect(), crop);
    EXPECT_EQ(f.finder.FaceRect(), cv::Rect(200, 120, 100, 100));
    // ClearFaceRect is what empties the crop.
    f.finder.ClearFaceRect();
    EXPECT_EQ(f.finder.CropRect().width, 0);
    EXPECT_EQ(f.finder.CropRect().height, 0);
}

TEST_F(FaceFinderTest, face_bitmaps_are_cut_from_the_image_turned_as_the_face_was_found)
{
    // The face lies on the page turned by 90 degrees clockwise (orientation 3).
    ScriptedFinder f({{{}, {}, {cv::Rect(50, 100, 60, 60)}}, Finds({1}), Finds({1}), Finds({}), Finds({})});
    const cv::Mat colour = NoisePage();
    f.finder.FindFace(colour, 1);
    ASSERT_EQ(f.finder.Orientation(), 3);
    const cv::Rect crop = f.finder.CropRect();
    // An IR image of the same page, delivered after the colour one.
    cv::Mat ir;
    cv::cvtColor(colour, ir, cv::COLOR_BGR2GRAY);
    cv::cvtColor(ir, ir, cv::COLOR_GRAY2BGR);
    // Type 1 is the colour image and type 0 the IR one; each is turned by the found orientation
    // before the crop is cut from it.
    f.finder.MakeFaceBitmaps(colour, 1, 1);
    f.finder.MakeFaceBitmaps(ir, 0, 1);
    ASSERT_NE(f.finder.FaceBitmap(1), 0u);
    ASSERT_NE(f.finder.FaceBitmap(0), 0u);
    EXPECT_TRUE(SamePixels(BitmapImage(f.finder.FaceBitmap(1)), TurnedImage(colour, 3)(crop)));
    EXPECT_TRUE(SamePixels(BitmapImage(f.finder.FaceBitmap(0)), TurnedImage(ir, 3)(crop)));
    f.finder.CopyFaceImage(ir);
    EXPECT_TRUE(SamePixels(f.finder.FaceImage(), TurnedImage(ir, 3)(crop)));

    // Mode 0 leaves no IR face; the colour face is deleted and forgotten.
    f.finder.MakeFaceBitmaps(ir, 0, 0);
    EXPECT_EQ(f.finder.FaceBitmap(0), 0u);
    const HBITMAP colourFace = f.finder.FaceBitmap(1);
    f.finder.DeleteFaceBitmap(1);
    EXPECT_EQ(f.finder.FaceBitmap(1), 0u);
    // DeleteFaceBitmap frees the handle itself, so the platform no longer recognises it.
    EXPECT_FALSE(platform::GetDibSection(colourFace, nullptr, nullptr));

    // A smaller IR image keeps the part of the crop inside it (ending before
    // its edge); nothing for an image that holds none of it.
    const cv::Mat narrowIr = ir(cv::Rect(0, 0, 300, 480)).clone(); // 480 x 300 turned
    f.finder.CopyFaceImage(narrowIr);
    // Turned, the narrow image has only 300 rows, so the crop keeps 99 rows and ends before that
    // edge.
    EXPECT_TRUE(SamePixels(f.finder.FaceImage(), TurnedImage(narrowIr, 3)(cv::Rect(crop.x, crop.y, crop.width, 99))));
    f.finder.CopyFaceImage(ir(cv::Rect(0, 0, 90, 90)).clone());
    EXPECT_TRUE(f.finder.FaceImage().empty());
    // A single-channel image gives no IR bitmap.
    f.finder.MakeFaceBitmaps(cv::Mat(8, 8, CV_8UC1, cv::Scalar(1)), 0, 1);
    EXPECT_EQ(f.finder.FaceBitmap(0), 0u);

    // Once the crop is cleared, nothing is cut.
    f.finder.CopyFaceImage(ir);
    f.finder.MakeFaceBitmaps(colour, 1, 1);
    const HBITMAP kept = f.finder.FaceBitmap(1);
    ASSERT_NE(kept, 0u);
    f.finder.ClearFaceRect();
    // With the crop cleared, CopyFaceImage keeps the earlier face image and MakeFaceBitmaps keeps
    // the earlier bitmap handle.
    f.finder.CopyFaceImage(narrowIr);
    EXPECT_EQ(f.finder.FaceImage().size(), crop.size());
    f.finder.MakeFaceBitmaps(ir, 1, 1);
    EXPECT_EQ(f.finder.FaceBitmap(1), kept);
    f.finder.DeleteFaceBitmap(1);
}

TEST_F(FaceFinderTest, the_portrait_is_found_on_every_page_in_every_turn)
{
    ASSERT_FALSE(Portrait().empty()) << TARSEL_FACE_FIXTURE;
    ASSERT_TRUE(Renderer().Ok()) << Renderer().Error();
    CFaceFinder& finder = CascadeFinder();
    // Borders are set here because the shared finder may still hold those of an earlier test.
    finder.SetBorders(0.1f, 0.2f, 0.1f, 0.2f);
    // The page turned by TurnedImage's code: 0 upright, 1 upside down, 2 90
    // degrees counter-clockwise, 3 90 degrees clockwise; the finder's
    // orientation turns it back.
    struct Turn {
        int pageTurn;
        int orientation;
    } turns[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}};
    for (mrzrender::DocFormat format : {mrzrender::DocFormat::TD1, mrzrender::DocFormat::TD3}) {
        const mrzrender::Rendered page = PortraitPage(format);
        ASSERT_FALSE(page.image.empty());
        cv::Mat irPage;
        cv::cvtColor(page.image, irPage, cv::COLOR_BGR2GRAY);
        cv::cvtColor(irPage, irPage, cv::COLOR_GRAY2BGR);
        for (const Turn& t : turns) {
            const std::string name =
                std::string(format == mrzrender::DocFormat::TD1 ? "TD1" : "TD3") + " turn " + std::to_string(t.pageTurn);
            CloseLogFile();
            OpenLogFile(EngineLogPath(), false);
            const cv::Mat turned = TurnedImage(page.image, t.pageTurn);
            // Cleared each turn so no crop from the previous turn or test is left on the shared
            // finder.
            finder.ClearFaceRect();
            finder.FindFace(turned, 1);
            ASSERT_EQ(finder.FaceFound(), 1) << name << Log();
            EXPECT_EQ(finder.Orientation(), t.orientation) << name;
            // With the default settings naming no nose cascade, the scripted weights reach at most
            // 0.3 + 0.3 + 0.2 = 0.8, both eyes and the mouth.
            EXPECT_NE(Log().find("\nBest Face Confidence                     0.800000\n"), std::string::npos)
                << name << Log();
            // Turned back, the page is as rendered and the face lies in its
            // portrait box.
            EXPECT_TRUE(SamePixels(finder.FullSizeImage(), page.image)) << name;
            const cv::Rect face = finder.FaceRect();
            // The face must lie inside the rendered portrait box and cover more than a tenth of
            // it.
            EXPECT_EQ(face & page.portraitBox, face) << name;
            EXPECT_GT(face.area(), page.portraitBox.area() / 10) << name;
            EXPECT_TRUE(SamePixels(finder.FaceImage(), page.image(finder.CropRect()))) << name;
            // The IR face of the turned page comes from the same place.
            finder.MakeFaceBitmaps(TurnedImage(irPage, t.pageTurn), 0, 1);
            // The IR bitmap of the turned page, cut after turning it back, matches the upright IR
            // page at the crop.
            EXPECT_TRUE(SamePixels(BitmapImage(finder.FaceBitmap(0)), irPage(finder.CropRect()))) << name;
            finder.DeleteFaceBitmap(0);

            // An IR search leaves the orientation field alone.
            finder.SetOrientation(5);
            // Type 0 searches as IR: it still finds the face but leaves orientation 5 as set.
            finder.FindFace(turned, 0);
            EXPECT_EQ(finder.FaceFound(), 1) << name;
            EXPECT_EQ(finder.Orientation(), 5) << name;
        }
    }
}

TEST_F(FaceFinderTest, a_page_without_a_portrait_finds_no_face_and_keeps_the_crop)
{
    // Starts from the shared finder after it found the TD3 portrait, so there is a crop to keep.
    CFaceFinder& finder = FinderAfterAFace(mrzrender::DocFormat::TD3);
    const cv::Rect crop = finder.CropRect();
    finder.SetOrientation(3);
    finder.FindFace(PortraitPage(mrzrender::DocFormat::TD3, false).image, 1);
    // The missing face clears the orientation set just above but keeps the crop.
    EXPECT_EQ(finder.FaceFound(), 0);
    EXPECT_EQ(finder.Orientation(), 0);
    EXPECT_EQ(finder.CropRect(), crop);
}

TEST_F(FaceFinderTest, no_image_shape_makes_the_search_throw)
{
    CFaceFinder& finder = FinderAfterAFace(mrzrender::DocFormat::TD1);
    const cv::Rect crop = finder.CropRect();
    // Empty, one-pixel, very wide, single-channel, four-channel, 16-bit and 2 x 2 images.
    const cv::Mat shapes[] = {
        cv::Mat(),
        cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 9, 9)),
        cv::Mat(3, 4000, CV_8UC3, cv::Scalar(90, 90, 90)),
        cv::Mat(200, 150, CV_8UC1, cv::Scalar(100)),
        cv::Mat(200, 150, CV_8UC4, cv::Scalar(100, 100, 100, 0)),
        cv::Mat(200, 150, CV_16UC3, cv::Scalar(100, 100, 100)),
        cv::Mat(2, 2, CV_8UC3, cv::Scalar(200, 10, 10)),
    };
    for (const cv::Mat& shape : shapes) {
        finder.SetOrientation(2);
        // Each shape must search without throwing, find nothing and leave the crop; the bitmap and
        // face-image calls must not throw either.
        ASSERT_NO_THROW(finder.FindFace(shape, 1)) << shape.size() << " type " << shape.type();
        EXPECT_EQ(finder.FaceFound(), 0) << shape.size();
        EXPECT_EQ(finder.CropRect(), crop) << shape.size();
        ASSERT_NO_THROW(finder.MakeFaceBitmaps(shape, 0, 1));
        ASSERT_NO_THROW(finder.MakeFaceBitmaps(shape, 1, 1));
        ASSERT_NO_THROW(finder.CopyFaceImage(shape));
    }
    // An empty image, or one of another kind, is no search: the orientation stays.
    finder.SetOrientation(2);
    finder.FindFace(cv::Mat(), 1);
    EXPECT_EQ(finder.Orientation(), 2);
    finder.FindFace(cv::Mat(3, 4000, CV_8UC3, cv::Scalar(90, 90, 90)), 1);
    EXPECT_EQ(finder.Orientation(), 2);
    finder.FindFace(cv::Mat(200, 150, CV_8UC1, cv::Scalar(100)), 1);
    EXPECT_EQ(finder.Orientation(), 2);
}

TEST_F(FaceFinderTest, cascades_come_from_the_folder_the_engine_key_names)
{
    // No key: OpenCV's folder, no nose cascade, and every file loads.
    const FaceCascadeFiles defaults = FaceCascadeSettings();
    EXPECT_EQ(defaults.folder, "/usr/share/opencv4/haarcascades");
    EXPECT_EQ(defaults.face, "haarcascade_frontalface_alt.xml");
    EXPECT_EQ(defaults.firstEye, "haarcascade_righteye_2splits.xml");
    EXPECT_EQ(defaults.secondEye, "haarcascade_lefteye_2splits.xml");
    EXPECT_EQ(defaults.mouth, "haarcascade_smile.xml");
    EXPECT_EQ(defaults.nose, "");
    CFaceFinder finder;
    EXPECT_TRUE(finder.LoadCascades());

    // A folder that does not exist: false, and a search finds nothing.
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, "SOFTWARE\\Tarsel\\Docuvane", reg::kKeyAllAccess, key),
              reg::kSuccess);
    ASSERT_EQ(key.SetString("Face Cascade Folder", m_root.Dir() + "/no-such-folder"), reg::kSuccess);
    EXPECT_EQ(FaceCascadeSettings().folder, m_root.Dir() + "/no-such-folder");
    // Without arguments LoadCascades follows the key, so this finder looks in the missing folder.
    CFaceFinder missing;
    EXPECT_FALSE(missing.LoadCascades());
    const cv::Mat page = PortraitPage(mrzrender::DocFormat::TD3).image;
    // A finder whose cascades failed to load must still search without throwing and report no
    // face.
    ASSERT_NO_THROW(missing.FindFace(page, 1));
    EXPECT_EQ(missing.FaceFound(), 0);

    // A file that is not a cascade fails too.
    {
        // The inner scope closes the stream, so the file is complete before it is loaded.
        std::ofstream bad(m_root.Dir() + "/bad.xml");
        bad << "<?xml version=\"1.0\"?>\n<opencv_storage><cascade>nothing</cascade>\n";
    }
    ASSERT_EQ(key.SetString("Face Cascade Folder", m_root.Dir()), reg::kSuccess);
    ASSERT_EQ(key.SetString("Face Cascade", "bad.xml"), reg::kSuccess);
    for (const char* unused : {"First Eye Cascade", "Second Eye Cascade", "Mouth Cascade"})
        ASSERT_EQ(key.SetString(unused, ""), reg::kSuccess);
    CFaceFinder damaged;
    EXPECT_FALSE(damaged.LoadCascades());
    ASSERT_NO_THROW(damaged.FindFace(page, 1));
    EXPECT_EQ(damaged.FaceFound(), 0);
}
