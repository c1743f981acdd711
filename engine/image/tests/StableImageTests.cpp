/*
 * Tests StableImageTracked, which compares each frame with the previous one and keeps runs of
 * similar but not identical frames in a history counter, and the SmartCounter handle around that
 * counter. The difference is the Euclidean norm of the pixel differences over the pixel count, and
 * frames are stable when it is non-zero and at most 0.006; a change of size gives the largest
 * double.
 */
#include "StableImage.h"

#include <gtest/gtest.h>

namespace {
cv::Mat Grey(uint8_t value) { return cv::Mat(100, 100, CV_8UC1, cv::Scalar(value)); }
cv::Mat WithPixel(uint8_t base, int delta)
{
    cv::Mat m = Grey(base);
    m.at<uint8_t>(50, 50) = static_cast<uint8_t>(base + delta);
    return m;
}
} // namespace

TEST(StableImage, one_pixel_changed_by_60_is_exactly_the_threshold)
{
    StableImageTracked t;
    t.AddFrame(Grey(100));
    EXPECT_FALSE(t.IsStable());
    t.AddFrame(WithPixel(100, 60));
    // One pixel 60 away on 100 × 100 gives 60 / 10000 = 0.006, stable at exactly the threshold.
    EXPECT_DOUBLE_EQ(t.GetDifference(), 0.006);
    EXPECT_TRUE(t.IsStable());
}

TEST(StableImage, a_difference_just_over_the_threshold_starts_a_new_count)
{
    // sqrt(61^2) / 10000 = 0.0061
    StableImageTracked t;
    t.AddFrame(Grey(100));
    t.AddFrame(WithPixel(100, 1)); // similar: stable
    EXPECT_TRUE(t.IsStable());
    t.AddFrame(WithPixel(100, 62)); // 61 away from the previous frame
    EXPECT_NEAR(t.GetDifference(), 0.0061, 1e-12);
    EXPECT_FALSE(t.IsStable());
}

TEST(StableImage, identical_frames_never_make_a_scene_stable)
{
    StableImageTracked t;
    for (int i = 0; i < 5; ++i)
        t.AddFrame(Grey(80));
    EXPECT_FALSE(t.IsStable());
    EXPECT_TRUE(t.IsStill());
    // Five identical frames give four comparisons, all with no difference, so the scene is still
    // but never stable.
    EXPECT_EQ(t.GetCount(), 4); // the first frame has nothing to compare with
    t.AddFrame(WithPixel(80, 3));
    EXPECT_TRUE(t.IsStable());
    t.AddFrame(WithPixel(80, 3)); // identical again: the count stays
    EXPECT_TRUE(t.IsStable());
}

TEST(StableImage, history_holds_one_run_per_stable_period)
{
    StableImageTracked t;
    // The counter behind the handle is the history kind, so its runs can be read.
    const auto& history = static_cast<const HistoryVector_SmartCounter_Impl&>(*t.Counter());
    t.AddFrame(Grey(10));
    t.AddFrame(WithPixel(10, 1));
    t.AddFrame(WithPixel(10, 2));
    // The two similar frames after the first form one run of 2.
    EXPECT_EQ(history.History(), (std::vector<int> {2}));
    t.AddFrame(Grey(200)); // a large change
    EXPECT_FALSE(t.IsStable());
    t.AddFrame(Grey(200)); // still: no count
    EXPECT_FALSE(t.IsStable());
    t.AddFrame(WithPixel(200, 5));
    EXPECT_TRUE(t.IsStable());
    EXPECT_EQ(history.History(), (std::vector<int> {2, 1}));
    t.AddFrame(cv::Mat(50, 50, CV_8UC1, cv::Scalar(1))); // another size: a change
    EXPECT_EQ(t.GetDifference(), std::numeric_limits<double>::max());
    // The change of size adds a new run of 0.
    EXPECT_EQ(history.History(), (std::vector<int> {2, 1, 0}));
}

TEST(StableImage, has_new_count_reports_runs_once)
{
    HistoryVector_SmartCounter_Impl c;
    int seen = 1;
    // With one run, and that run 0, nothing new is reported.
    EXPECT_FALSE(c.HasNewCount(seen)); // one run, and it is 0
    c.Increment();
    seen = 0;
    EXPECT_TRUE(c.HasNewCount(seen));
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(c.HasNewCount(seen));
    EXPECT_EQ(seen, 1);
    c.StartNewCount();
    // While the last run is 0, a second start adds no run.
    c.StartNewCount(); // a second start changes nothing while the last run is 0
    EXPECT_FALSE(c.HasNewCount(seen));
    EXPECT_EQ(seen, 2);
    SmartCounter a("HistoryVector");
    a->Increment();
    // A copy clones the counter, so the two counts diverge.
    SmartCounter b = a; // a copy clones the counter
    b->Increment();
    EXPECT_EQ(a->GetCount(), 1);
    EXPECT_EQ(b->GetCount(), 2);
}
