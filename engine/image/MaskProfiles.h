// Row and column sums of an image (taken to grey) and, for each of a set of
// binary masks, its pixel count and its row and column profiles.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

class MaskProfiles {
public:
    MaskProfiles() = default;
    MaskProfiles(const cv::Mat& image, const std::vector<cv::Mat>& masks) { Compute(image, masks); }

    // Masks are 8-bit images of the image's size; a pixel counts where a mask
    // is 255.
    void Compute(const cv::Mat& image, const std::vector<cv::Mat>& masks);

    int maskCount = 0;
    int width = 0;
    int height = 0;
    std::vector<int> rowSums;
    std::vector<int> columnSums;
    std::vector<int> pixelCounts;
    std::vector<std::vector<int>> rowProfiles;
    std::vector<std::vector<int>> columnProfiles;
    cv::Mat image;
};

// destination = source, then `levels` halvings as cv::pyrDown makes them.
void PyramidDown(int levels, const cv::Mat& source, cv::Mat& destination);
