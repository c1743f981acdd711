/*
 * Scores whether a document is present by turning a frame into one feature vector and passing it,
 * with the built-in weights, to Predict. Each mode shrinks the frame with Reduce and converts a
 * thumbnail to HSV or HLS; modes 2 and 3 resize to W x H, while mode 1 takes W and H from its
 * reduced image. The thumbnail, converted and channels members are overwritten on every call. The
 * tuning views share trackbar state and the reference colour.
 */
#include "RedDetector.h"

#include "EngineLog.h"
#include "RedDetectorWeights.h"

#include <opencv2/imgproc.hpp>
#ifdef TARSEL_IMAGE_DEBUG_VIEWS
#include <opencv2/highgui.hpp>

#include <cstdio>
#include <map>
#include <string>
#endif

#include <cstdlib>
#include <iterator>

namespace {

constexpr int kHistogramWidth = 120;  // mode 1 halves while wider
constexpr int kHlsWidth = 240;        // mode 3 halves while wider

} // namespace

RedDetector::RedDetector()
{
    // Copies the whole weight table; Score requires the feature count to equal its length.
    weights.assign(std::begin(kRedDetectorWeights), std::end(kRedDetectorWeights));
}

RedDetector::~RedDetector() = default;

bool RedDetector::Usable(const cv::Mat& frame)
{
    return !frame.empty() && frame.type() == CV_8UC3;
}

cv::Mat RedDetector::Reduce(const cv::Mat& frame, int maxWidth)
{
    // The first halving makes the copy; a frame not halved is copied whole.
    cv::Mat copy = frame;
    // A side of one pixel would halve to none, which pyrDown refuses.
    while (copy.cols > maxWidth && copy.cols >= 2 && copy.rows >= 2) {
        cv::Mat half;
        cv::pyrDown(copy, half, cv::Size(copy.cols / 2, copy.rows / 2), cv::BORDER_DEFAULT);
        copy = half;
    }
    // When no halving happened, copy still shares the frame's pixels, so it is cloned and the
    // result never aliases the caller's frame. For mode 2 with W 24, a 640-wide frame halves to
    // 320, 160, 80 and 40, then stops because 40 is at most 49.
    return copy.data == frame.data ? frame.clone() : copy;
}

int RedDetector::IsDocumentPresent(const cv::Mat& frame, int mode)
{
    // The -1.0 returned for an unusable frame or a mismatched feature count is below 0.5, so it
    // reads as no document.
    return Score(frame, mode) > 0.5 ? 1 : 0;
}

double RedDetector::Score(const cv::Mat& frame, int mode)
{
    if (!Usable(frame)) {
        LogMessage(1, "Document presence: frame of %d x %d, type %d, is not 8-bit colour: no document", frame.cols,
                   frame.rows, frame.type());
        return -1.0;
    }
    std::vector<std::vector<double>> features;
    // Library errors while building features end as -1.0 and are not passed on to the caller.
    try {
        switch (mode) {
        case 1: FeaturesHistogram(frame, features); break;
        case 2: FeaturesHsv(frame, features); break;
        case 3: FeaturesHls(frame, features); break;
        // An unknown mode leaves features empty, which the size check below turns into -1.0.
        default: break;
        }
    } catch (const cv::Exception&) {
        LogMessage(1, "Document presence: frame of %d x %d refused by the image library: no document", frame.cols,
                   frame.rows);
        return -1.0;
    }
    // With the default 24 x 16, mode 1 gives 1 + 18 x 9 = 163 features, mode 3 gives 1 + 24 x 16 x
    // 5 = 1921, and mode 2 gives 1 + 24 x 16 x 9 = 3457, the only count matching the table.
    if (features.size() != 1 || features[0].size() != weights.size())
        return -1.0;
    std::vector<double> out(1);
    const unsigned n = static_cast<unsigned>(weights.size());
    // One sample of n features gives one output value.
    if (!Predict(1, n, weights, features, out))
        return -1.0;
    return out[0];
}

void RedDetector::AddPixelFeatures(const uint8_t* hsv, int a, int b, std::vector<double>& f)
{
    // The outer modulo keeps a negative offset in range: H 0 with a = -100 gives -10 % 180 = -10,
    // then 170. With a = 0, H 170 gives 260 % 180 = 80, so h' = |80 - 99| / 90, about 0.21.
    const int hue = ((hsv[0] + a + 90) % 180 + 180) % 180;
    const double h = std::abs(hue - 99) / 90.0;
    const double v = (hsv[2] + b) / 255.0;
    const double s = (hsv[1] + b) / 255.0;
    f.insert(f.end(), {h, v, s, s * s, s * v, s * h, v * v, v * h, h * h});
}

void RedDetector::FeaturesHsv(const cv::Mat& frame, std::vector<std::vector<double>>& features)
{
    const cv::Mat reduced = Reduce(frame, 2 * W + 1);
    // Reduce brings the width down to at most 2 W + 1 with pyrDown before the linear resize to W x
    // H.
    cv::resize(reduced, thumbnail, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(thumbnail, converted, cv::COLOR_BGR2HSV);
    std::vector<double> f;
    f.reserve(1 + static_cast<size_t>(W) * H * 9);
    f.push_back(1.0);
    for (int y = 0; y < converted.rows; ++y) {
        const uint8_t* row = converted.ptr<uint8_t>(y);
        for (int x = 0; x < converted.cols; ++x)
            AddPixelFeatures(row + 3 * x, 0, 0, f);
    }
    features.push_back(std::move(f));
}

void RedDetector::FeaturesHistogram(const cv::Mat& frame, std::vector<std::vector<double>>& features)
{
    thumbnail = Reduce(frame, kHistogramWidth);
    W = thumbnail.cols;
    H = thumbnail.rows;
    cv::cvtColor(thumbnail, converted, cv::COLOR_BGR2HLS);
    channels = std::make_unique<std::vector<cv::Mat>>();
    cv::split(converted, *channels);
    std::vector<cv::Mat> lightness(9);
    for (int u = 0; u < 9; ++u)
        cv::inRange((*channels)[1], cv::Scalar(28 * u), cv::Scalar(28 * u + 28), lightness[u]);
    std::vector<double> f;
    f.push_back(1.0);
    cv::Mat hue, both;
    for (int t = 0; t < 18; ++t) {
        // 18 hue bins of width 10 cover the 8-bit hue range 0 to 179. Each pair of a hue bin and a
        // lightness bin gives one feature.
        cv::inRange((*channels)[0], cv::Scalar(10 * t), cv::Scalar(10 * t + 10), hue);
        for (int u = 0; u < 9; ++u) {
            cv::bitwise_and(hue, lightness[u], both);
            // The mask holds 255 for each pixel in both bins, so its sum divided by W x H and by
            // 255 is the fraction of thumbnail pixels in that cell.
            f.push_back(cv::sum(both)[0] / (static_cast<double>(W) * H) / 255.0);
        }
    }
    features.push_back(std::move(f));
}

void RedDetector::FeaturesHls(const cv::Mat& frame, std::vector<std::vector<double>>& features)
{
    const cv::Mat reduced = Reduce(frame, kHlsWidth);
    cv::resize(reduced, thumbnail, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(thumbnail, converted, cv::COLOR_BGR2HLS);
    std::vector<double> f;
    f.reserve(1 + static_cast<size_t>(W) * H * 5);
    f.push_back(1.0);
    for (int y = 0; y < converted.rows; ++y) {
        const uint8_t* row = converted.ptr<uint8_t>(y);
        for (int x = 0; x < converted.cols; ++x) {
            // Unlike in AddPixelFeatures, h keeps its sign here: H 170 gives (260 % 180 - 99) / 90
            // = -19 / 90.
            const double h = (((row[3 * x] + 90) % 180) - 99) / 90.0;
            const double l = row[3 * x + 1] / 255.0;
            f.insert(f.end(), {h, l, l * l, l * h, h * h});
        }
    }
    features.push_back(std::move(f));
}

#ifdef TARSEL_IMAGE_DEBUG_VIEWS
namespace {

// A trackbar's position, created with its start value on first use.
int Trackbar(const char* name, const char* window, int initial, int maximum)
{
    static std::map<std::string, int> created;
    const std::string key = std::string(window) + "/" + name;
    // The map records each window and trackbar pair, so each is created and set to its start value
    // only on its first call. Later calls just read the position left by the user.
    if (created.emplace(key, 0).second) {
        cv::namedWindow(window, cv::WINDOW_NORMAL);
        cv::createTrackbar(name, window, nullptr, maximum);
        cv::setTrackbarPos(name, window, initial);
    }
    return cv::getTrackbarPos(name, window);
}

} // namespace

void RedDetector::HueBandView(const cv::Mat& frame)
{
    const char* window = "Processed 2 Image";
    const int minHue = Trackbar("minHue", window, 25, 179), maxHue = Trackbar("maxHue", window, 170, 179);
    const int th = Trackbar("th", window, 253, 255);
    cv::cvtColor(frame, work[0], cv::COLOR_BGR2HSV);
    cv::inRange(work[0], cv::Scalar(minHue, 0, 0), cv::Scalar(maxHue, 255, 255), work[1]);
    // This is the fraction of pixels whose hue lies outside [minHue, maxHue]; decision becomes
    // true when it exceeds th / 255.
    const double outside = 1.0 - static_cast<double>(cv::countNonZero(work[1])) / static_cast<double>(work[1].total());
    decision = outside > th / 255.0;
    std::printf("   -- %f\n", outside);
    cv::imshow(window, work[1]);
}

void RedDetector::DistanceView(const cv::Mat& frame)
{
    const char* window = "Processed Image";
    const int dist = Trackbar("distValue", window, 95, 255);
    cv::Mat difference;
    cv::absdiff(frame, referenceColour, difference);
    // Averaging the three channel differences gives one channel. THRESH_BINARY_INV then sets to
    // 255 the pixels whose mean difference from referenceColour is at most dist.
    cv::transform(difference, work[2], cv::Matx13f(1 / 3.0f, 1 / 3.0f, 1 / 3.0f));
    cv::threshold(work[2], work[2], dist, 255, cv::THRESH_BINARY_INV);
    cv::imshow(window, work[2]);
}

void RedDetector::LightAreaView(const cv::Mat& frame)
{
    const char* window = "light area";
    const int lo = Trackbar("minLS", window, 220, 255), hi = Trackbar("maxLS", window, 255, 255);
    cv::Mat hls, mask;
    cv::cvtColor(frame, hls, cv::COLOR_BGR2HLS);
    // Keeps pixels whose lightness is from lo to hi, whatever their hue and saturation.
    cv::inRange(hls, cv::Scalar(0, lo, 0), cv::Scalar(179, hi, 255), mask);
    cv::imshow(window, mask);
}

void RedDetector::DarkAreaView(const cv::Mat& frame)
{
    const char* window = "dark area";
    const int lo = Trackbar("minD", window, 0, 255), hi = Trackbar("maxD", window, 15, 255);
    cv::Mat grey, mask;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::inRange(grey, cv::Scalar(lo), cv::Scalar(hi), mask);
    cv::imshow(window, mask);
}

void RedDetector::ChannelView(const cv::Mat& frame)
{
    std::vector<cv::Mat> planes;
    cv::split(frame, planes);
    for (size_t i = 0; i < planes.size(); ++i)
        cv::imshow("channel " + std::to_string(i), planes[i]);
}

void RedDetector::UpdateReferenceColour(const cv::Mat& frame, const cv::Mat& mask)
{
    std::printf("reference colour %.1f %.1f %.1f\n", referenceColour[0], referenceColour[1], referenceColour[2]);
    cv::Mat outside;
    cv::bitwise_not(mask, outside);
    // The new reference is the mean colour over pixels where the mask is not 255; it is printed
    // before and after the update.
    referenceColour = cv::mean(frame, outside);
    std::printf("reference colour %.1f %.1f %.1f\n", referenceColour[0], referenceColour[1], referenceColour[2]);
}
#endif
