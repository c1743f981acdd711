// Whether a document lies on the glass of a type-6 reader: a small colour
// thumbnail of the frame scored by a logistic classifier.
//
// Mode 2 (the engine's): the frame is halved with pyrDown while it is wider
// than 2 W + 1, resized to W x H (24 x 16), converted to HSV, and each pixel
// gives nine features (AddPixelFeatures); with the leading 1.0 that is 3457
// values, one per weight of the built-in table (RedDetectorWeights.cpp).
// Modes 1 (hue and lightness histogram) and 3 (HLS pixels) give other counts,
// so with the built-in table their score is -1.0. Mode 1 also makes its
// reduced image's size the new W x H, which later calls of modes 2 and 3 use.
#pragma once

#include "Classifier.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RedDetector : public Classifier {
public:
    static constexpr size_t kWeightCount = 3457;

    RedDetector();
    ~RedDetector() override;
    RedDetector(const RedDetector&) = delete;
    RedDetector& operator=(const RedDetector&) = delete;

    // 1 when Score is above 0.5, else 0 (also for a frame the detector
    // cannot use: empty, or not 8-bit with 3 channels; a log line says so).
    int IsDocumentPresent(const cv::Mat& frame, int mode);

    // The classifier's output in (0, 1); -1.0 when the feature count differs
    // from the weight count (any mode but 2 with the built-in table, or a
    // mode outside 1 to 3), or when the frame cannot be used.
    double Score(const cv::Mat& frame, int mode);

    // Each appends one feature vector, 1.0 first, to `features`. The frame
    // must be non-empty 8-bit BGR.
    void FeaturesHistogram(const cv::Mat& frame, std::vector<std::vector<double>>& features);
    void FeaturesHsv(const cv::Mat& frame, std::vector<std::vector<double>>& features);
    void FeaturesHls(const cv::Mat& frame, std::vector<std::vector<double>>& features);

    // The nine features of an HSV pixel with hue offset a and value offset b:
    // h' = |((H + a + 90) mod 180) - 99| / 90, v' = (V + b) / 255,
    // s' = (S + b) / 255; then h', v', s', s's', s'v', s'h', v'v', v'h', h'h'.
    static void AddPixelFeatures(const uint8_t* hsv, int a, int b, std::vector<double>& features);

    // A copy of the frame halved with pyrDown while it is wider than
    // `maxWidth` and both halves still hold a pixel.
    static cv::Mat Reduce(const cv::Mat& frame, int maxWidth);

#ifdef TARSEL_IMAGE_DEBUG_VIEWS
    // Interactive views for tuning by hand; none of them takes part in the
    // presence decision, and nothing in the engine calls them.
    void HueBandView(const cv::Mat& frame);     // "Processed 2 Image": sets the decision flag
    void DistanceView(const cv::Mat& frame);    // "Processed Image"
    void LightAreaView(const cv::Mat& frame);   // "light area"
    void DarkAreaView(const cv::Mat& frame);    // "dark area"
    void ChannelView(const cv::Mat& frame);     // one window per channel
    void UpdateReferenceColour(const cv::Mat& frame, const cv::Mat& mask);
#endif

    int Width() const { return W; }
    int Height() const { return H; }
    const cv::Mat& Thumbnail() const { return thumbnail; }

protected:
    cv::Mat thumbnail;               // 8-bit BGR, W x H after modes 2 and 3
    cv::Mat work[3];                 // the tuning views' images
    cv::Scalar referenceColour{130, 130, 255, 0};
    cv::Mat converted;               // the thumbnail in HSV (mode 2) or HLS (modes 1, 3)
    std::unique_ptr<std::vector<cv::Mat>> channels;  // mode 1: the converted thumbnail's channels
    int W = 24;
    int H = 16;
    bool decision = false;           // written by the tuning views only

private:
    static bool Usable(const cv::Mat& frame);
};
