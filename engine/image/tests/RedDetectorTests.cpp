/*
 * Tests the red-document presence detector: frames are reduced by halving and resized into a
 * thumbnail, turned into features by one of three modes, and scored against a built-in weight
 * table that presencetrain must regenerate. Score lies in 0 to 1, gives -1 when the mode or the
 * feature count does not fit the table, and IsDocumentPresent reports 1 only for a score above one
 * half. Feature extraction also leaves the thumbnail size behind on the detector, which later
 * calls depend on.
 */
#include "PresenceFrames.h"
#include "RedDetector.h"
#include "RedDetectorWeights.h"

#include "E2eSupport.h"
#include "EngineLog.h"
#include "RunProgram.h"
#include "TempRoot.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A detector whose features and weights the tests reach.
struct Detector : RedDetector {
    // Mode 1 gives the histogram features, mode 2 the HSV features, any other mode the HLS
    // features; exactly one feature vector is expected, and none gives an empty one.
    std::vector<double> Features(const cv::Mat& frame, int mode)
    {
        std::vector<std::vector<double>> list;
        if (mode == 1)
            FeaturesHistogram(frame, list);
        else if (mode == 2)
            FeaturesHsv(frame, list);
        else
            FeaturesHls(frame, list);
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? std::vector<double>() : list[0];
    }
    // Replaces the detector's own table, so a test can set scores it knows.
    void SetWeights(std::vector<double> w) { weights = std::move(w); }
    const std::vector<double>& Weights() const { return weights; }
};

cv::Mat Frame(int width, int height, cv::Scalar colour = cv::Scalar(40, 60, 200))
{
    // A reddish background with a light grey rectangle over the middle half in each direction.
    cv::Mat frame(height, width, CV_8UC3, colour);
    cv::rectangle(frame, cv::Rect(width / 4, height / 4, width / 2, height / 2), cv::Scalar(220, 220, 220), cv::FILLED);
    return frame;
}

// The values of a weight source, in order, and its generating arguments.
struct WeightSource {
    std::vector<double> values;
    std::vector<std::string> args;  // after "presencetrain"
};

// Reads a generated weight source: the header line gives a version word, which is dropped, then
// the generating arguments; every line between one holding "= {" and the next "};" gives one value
// through strtod, which reads 0 where a line starts with no number.
WeightSource ReadWeightSource(const std::string& path)
{
    WeightSource out;
    std::ifstream in(path);
    std::string line;
    bool inTable = false;
    const std::string header = "// presencetrain version ";
    while (std::getline(in, line)) {
        // rfind at position 0 only tests for the prefix.
        if (line.rfind(header, 0) == 0) {
            std::istringstream words(line.substr(header.size()));
            std::string version;
            words >> version;
            for (std::string w; words >> w;)
                out.args.push_back(w);
        } else if (line.find("= {") != std::string::npos) {
            inTable = true;
        } else if (inTable && line.find("};") != std::string::npos) {
            inTable = false;
        } else if (inTable) {
            out.values.push_back(std::strtod(line.c_str(), nullptr));
        }
    }
    return out;
}

} // namespace

TEST(RedDetector, a_type6_frame_is_halved_five_times_then_resized_to_24_by_16)
{
    const cv::Mat frame = Frame(832, 624);
    // 832 is halved five times with the sides rounded down, 832, 416, 208, 104, 52, 26 and 624,
    // 312, 156, 78, 39, 19, stopping once the width is at most 49.
    EXPECT_EQ(RedDetector::Reduce(frame, 49).size(), cv::Size(26, 19));
    Detector d;
    const double score = d.Score(frame, 2);
    EXPECT_GE(score, 0.0);
    EXPECT_LE(score, 1.0);
    EXPECT_EQ(d.Thumbnail().size(), cv::Size(24, 16));
}

TEST(RedDetector, a_frame_at_most_49_wide_is_resized_without_halving)
{
    const cv::Mat frame = Frame(49, 300);
    EXPECT_EQ(RedDetector::Reduce(frame, 49).size(), frame.size());
    // One halving: 50 becomes 25 and 300 becomes 150.
    EXPECT_EQ(RedDetector::Reduce(Frame(50, 300), 49).size(), cv::Size(25, 150));
    Detector d;
    d.Score(frame, 2);
    cv::Mat direct;
    cv::resize(frame, direct, cv::Size(24, 16), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(d.Thumbnail(), direct, cv::NORM_INF), 0.0);
}

TEST(RedDetector, a_score_of_exactly_one_half_reports_no_document)
{
    Detector d;
    // All-zero weights give a sum of 0 and so a score of exactly 0.5, which is not above one half.
    d.SetWeights(std::vector<double>(RedDetector::kWeightCount, 0.0));
    const cv::Mat frame = Frame(832, 624);
    EXPECT_EQ(d.Score(frame, 2), 0.5);
    EXPECT_EQ(d.IsDocumentPresent(frame, 2), 0);
    std::vector<double> w(RedDetector::kWeightCount, 0.0);
    // Feature 0 is the constant 1, so this weight alone lifts the score just above one half.
    w[0] = 1e-9;  // just above one half
    d.SetWeights(w);
    EXPECT_EQ(d.IsDocumentPresent(frame, 2), 1);
}

TEST(RedDetector, pixel_features_follow_hue_value_and_saturation)
{
    struct Case {
        uint8_t h, s, v;
        double hue;
    };
    // Each case gives a hue and the hue feature expected for it; value and saturation features are
    // the bytes divided by 255.
    for (const Case& c : {Case{0, 0, 0, 0.1}, Case{9, 0, 0, 0.0}, Case{90, 0, 0, 1.1}, Case{179, 0, 0, 10 / 90.0},
                          Case{99, 51, 255, 1.0}}) {
        SCOPED_TRACE(static_cast<int>(c.h));
        const uint8_t hsv[3] = {c.h, c.s, c.v};
        std::vector<double> f;
        RedDetector::AddPixelFeatures(hsv, 0, 0, f);
        ASSERT_EQ(f.size(), 9u);
        const double h = c.hue, v = c.v / 255.0, s = c.s / 255.0;
        // The nine features in order: h, v, s, s², sv, sh, v², vh and h².
        const double expected[9] = {h, v, s, s * s, s * v, s * h, v * v, v * h, h * h};
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(f[k], expected[k], 1e-15) << k;
    }
    // The offsets: a moves the hue, b both saturation and value.
    const uint8_t hsv[3] = {0, 10, 20};
    std::vector<double> f;
    // Offset 9 moves hue 0 to the feature that hue 9 gives unshifted, 0.0; offset 5 raises value
    // 20 to 25 and saturation 10 to 15.
    RedDetector::AddPixelFeatures(hsv, 9, 5, f);
    EXPECT_NEAR(f[0], 0.0, 1e-15);
    EXPECT_NEAR(f[1], 25 / 255.0, 1e-15);
    EXPECT_NEAR(f[2], 15 / 255.0, 1e-15);
}

TEST(RedDetector, mode_2_features_are_nine_per_thumbnail_pixel_rows_outermost)
{
    Detector d;
    // A 24 by 16 frame already has the thumbnail size.
    cv::Mat frame(16, 24, CV_8UC3, cv::Scalar(0, 0, 0));
    frame.at<cv::Vec3b>(1, 2) = cv::Vec3b(255, 255, 255);
    const std::vector<double> f = d.Features(frame, 2);
    ASSERT_EQ(f.size(), RedDetector::kWeightCount);
    EXPECT_EQ(f[0], 1.0);
    // Features run row by row after the constant: row 1, column 2 starts at 1 + 9 × 26 = 235.
    const size_t white = 1 + 9 * (1 * 24 + 2);
    EXPECT_EQ(f[white + 1], 1.0);  // v'
    EXPECT_EQ(f[white - 9 + 1], 0.0);
}

TEST(RedDetector, mode_1_changes_the_thumbnail_size_so_mode_2_no_longer_matches)
{
    const cv::Mat frame = Frame(832, 624);
    Detector d;
    // Mode 1 gives 163 features and leaves the thumbnail at 104 by 78, the frame halved three
    // times.
    EXPECT_EQ(d.Features(frame, 1).size(), 163u);
    EXPECT_EQ(d.Width(), 104);
    EXPECT_EQ(d.Height(), 78);
    EXPECT_EQ(d.Score(frame, 1), -1.0);
    EXPECT_EQ(d.Score(frame, 2), -1.0);
    EXPECT_EQ(d.IsDocumentPresent(frame, 2), 0);
    // Mode 2 now yields 1 + 104 × 78 × 9 features, which no longer match the table, hence the -1
    // scores above.
    EXPECT_EQ(d.Features(frame, 2).size(), 1u + 104 * 78 * 9);
}

TEST(RedDetector, mode_1_histogram_shares_sum_to_one_for_one_colour)
{
    Detector d;
    const std::vector<double> f = d.Features(cv::Mat(20, 20, CV_8UC3, cv::Scalar(0, 0, 200)), 1);
    ASSERT_EQ(f.size(), 163u);
    // Pure red: hue 0, lightness 100; bands share their bounds, so hue band
    // 0 alone and lightness band 3 (84..112) alone hold it.
    for (size_t i = 1; i < f.size(); ++i)
        EXPECT_EQ(f[i], i == 1 + 0 * 9 + 3 ? 1.0 : 0.0) << i;
}

TEST(RedDetector, mode_3_gives_1921_features_and_no_score)
{
    const cv::Mat frame = Frame(832, 624);
    Detector d;
    const std::vector<double> f = d.Features(frame, 3);
    // Mode 3 gives 1921 features, which the table does not score; modes 0 and 4 also give -1.
    EXPECT_EQ(f.size(), 1921u);
    EXPECT_EQ(d.Thumbnail().size(), cv::Size(24, 16));
    EXPECT_EQ(d.Score(frame, 3), -1.0);
    EXPECT_EQ(d.Score(frame, 0), -1.0);
    EXPECT_EQ(d.Score(frame, 4), -1.0);
}

TEST(Classifier, predict_adds_the_terms_in_index_order)
{
    // In index order 1e16 + 1 rounds back to 1e16, so the sum is 0; any other
    // order would give 1.
    const std::vector<double> x = {1e16, 1, -1e16};
    std::vector<double> out(2);
    // Each weight row is summed against x in index order and passed through the logistic function:
    // 1e16 + 1 rounds back to 1e16, minus 1e16 gives 0 and so 0.5; the second row gives 2.
    ASSERT_TRUE(Classifier::Predict(2, 3, x, {{1, 1, 1}, {0, 2, 0}}, out));
    EXPECT_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 1 / (1 + std::exp(-2.0)));
    // False when the column count, a weight row's length or the number of rows does not match the
    // data given.
    EXPECT_FALSE(Classifier::Predict(1, 4, x, {{1, 1, 1, 1}}, out));
    EXPECT_FALSE(Classifier::Predict(1, 3, x, {{1, 1}}, out));
    EXPECT_FALSE(Classifier::Predict(3, 3, x, {{1, 1, 1}}, out));
}

TEST(Classifier, add_features_writes_its_line)
{
    testing::internal::CaptureStdout();
    Classifier().addFeatures();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The function addFeatures is used to create a vector of features.\n");
}

TEST(RedDetector, the_built_in_table_keeps_its_fixed_values_and_range)
{
    Detector d;
    const std::vector<double>& w = d.Weights();
    // 3457 values, 1 + 24 × 16 × 9, one for the constant and nine per thumbnail pixel.
    ASSERT_EQ(w.size(), 3457u);
    EXPECT_EQ(w[0], -4.627450156423962);
    EXPECT_EQ(w[1], 0.26864247884640025);
    EXPECT_EQ(w[2], -1.0349788236192938);
    EXPECT_EQ(w[3], 0.05638512432232197);
    EXPECT_EQ(w[3454], -1.0533079899926625);
    EXPECT_EQ(w[3455], -0.33630775186152234);
    EXPECT_EQ(w[3456], 1.4735304275753094);
    size_t trained = 0;
    for (double v : w) {
        EXPECT_GE(v, -4.63);
        EXPECT_LE(v, 3.56);
        trained += v != 0.0;
    }
    EXPECT_GT(trained, 3000u);  // a trained table, not the fixed values alone
}

TEST(RedDetector, held_out_frames_with_and_without_a_document_are_told_apart)
{
    mrzrender::MrzRenderer renderer;
    ASSERT_TRUE(renderer.Ok()) << renderer.Error();
    // Another seed than the table's: other pages, places, lights and noise.
    presencetrain::PresenceFrameMaker maker(renderer, 20261214);
    ASSERT_TRUE(maker.Ok());
    RedDetector detector;
    constexpr int kEach = 200;
    int wrong = 0;
    std::string misses;
    for (int i = 0; i < 2 * kEach; ++i) {
        const presencetrain::PresenceFrame frame = maker.Next(i % 2 == 0);
        ASSERT_EQ(frame.image.size(), cv::Size(832, 624));
        if (detector.IsDocumentPresent(frame.image, 2) != (frame.document ? 1 : 0)) {
            ++wrong;
            misses += " " + std::to_string(i) + " (" + frame.what + ")";
        }
    }
    // At most 4 wrong out of 400.
    EXPECT_LE(wrong, 2 * kEach / 100) << "missed:" << misses;  // at least 99 % right
}

TEST(RedDetector, hostile_frames_give_no_document_and_no_exception)
{
    // The log goes to a temporary root, so the test reads back only its own lines.
    platform::testing::TempRoot root;
    OpenLogFile(EngineLogPath(), false);
    struct Case {
        const char* name;
        cv::Mat frame;
        // True for frames that are not 8-bit with three channels: no document and a log line.
        bool refused;  // not 8-bit colour: a log line
    };
    const Case cases[] = {
        {"empty", cv::Mat(), true},
        {"grey", cv::Mat(624, 832, CV_8UC1, cv::Scalar(200)), true},
        {"four channels", cv::Mat(624, 832, CV_8UC4, cv::Scalar::all(200)), true},
        {"16-bit", cv::Mat(624, 832, CV_16UC3, cv::Scalar::all(50000)), true},
        {"float", cv::Mat(624, 832, CV_32FC3, cv::Scalar::all(1)), true},
        {"one row", cv::Mat(1, 1000, CV_8UC3, cv::Scalar::all(200)), false},
        {"two rows", cv::Mat(2, 5000, CV_8UC3, cv::Scalar::all(200)), false},
        {"one column", cv::Mat(1000, 1, CV_8UC3, cv::Scalar::all(200)), false},
        {"one pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(200)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            RedDetector d;
            for (int mode : {1, 2, 3}) {
                int present = -1;
                EXPECT_NO_THROW(present = d.IsDocumentPresent(c.frame, mode));
                EXPECT_EQ(present, 0);
            }
        } else {
            // Halving stops before a side reaches nothing: a score.
            RedDetector d;
            double score = -1;
            EXPECT_NO_THROW(score = d.Score(c.frame, 2));
            EXPECT_GE(score, 0.0);
            EXPECT_LE(score, 1.0);
            // Mode 2 runs after mode 1 has changed the thumbnail size, and must still not throw.
            for (int mode : {1, 3, 2})
                EXPECT_NO_THROW(d.IsDocumentPresent(c.frame, mode));
        }
    }
    const std::string log = e2e::ReadFile(EngineLogPath());
    CloseLogFile();
    EXPECT_NE(log.find("Document presence: frame of 0 x 0, type 0, is not 8-bit colour: no document"),
              std::string::npos)
        << log;
    // Type 24 is OpenCV's code for 8-bit with four channels.
    EXPECT_NE(log.find("Document presence: frame of 832 x 624, type 24, is not 8-bit colour"), std::string::npos);
}

TEST(RedDetector, the_trainer_regenerates_the_built_in_table)
{
    // The checked-in table must hold its 3457 values and the arguments that generated it.
    const WeightSource checkedIn = ReadWeightSource(TARSEL_PRESENCE_WEIGHTS);
    ASSERT_EQ(checkedIn.values.size(), 3457u);
    ASSERT_FALSE(checkedIn.args.empty()) << "no generating arguments in the header";
    const std::string out = TARSEL_PRESENCE_REGENERATED;
    // Removes an old output file, so a stale result cannot pass.
    std::remove(out.c_str());
    std::vector<std::string> args = {platform::testing::BinDirectory() + "/presencetrain"};
    args.insert(args.end(), checkedIn.args.begin(), checkedIn.args.end());
    args.insert(args.end(), {"--out", out});
    std::string output;
    ASSERT_EQ(platform::testing::RunProgram(args, output, 2), 0) << output;
    const WeightSource regenerated = ReadWeightSource(out);
    ASSERT_EQ(regenerated.values.size(), checkedIn.values.size());
    EXPECT_EQ(regenerated.args, checkedIn.args);
    size_t differ = 0;
    for (size_t i = 0; i < checkedIn.values.size(); ++i)
        if (!(std::fabs(regenerated.values[i] - checkedIn.values[i]) <= 1e-9) && differ++ < 5)
            ADD_FAILURE() << "value " << i << ": " << regenerated.values[i] << " against " << checkedIn.values[i];
    EXPECT_EQ(differ, 0u);
}
