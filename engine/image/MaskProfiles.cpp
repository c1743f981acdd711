/*
 * Takes an image to grey, sums its values along each row and column, and for each mask counts the
 * set pixels per row and per column. PyramidDown halves an image repeatedly, using HalveImage and
 * falling back to pyrDown when HalveImage returns false.
 */
#include "MaskProfiles.h"

#include "ImageHalving.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

void MaskProfiles::Compute(const cv::Mat& source, const std::vector<cv::Mat>& masks)
{
    // The clone keeps the stored grey image from sharing pixels with the caller's. A 3-channel
    // image becomes 0.33 of each channel, saturated to 8 bits by addWeighted.
    cv::Mat grey = source.clone();
    if (grey.channels() == 3) {
        std::vector<cv::Mat> ch;
        cv::split(grey, ch);
        cv::Mat sum;
        cv::addWeighted(ch[2], 0.33, ch[1], 0.33, 0, sum);
        cv::addWeighted(sum, 1.0, ch[0], 0.33, 0, grey);
    }
    maskCount = static_cast<int>(masks.size());
    width = grey.cols;
    height = grey.rows;
    rowSums.assign(height, 0);
    columnSums.assign(width, 0);
    pixelCounts.assign(maskCount, 0);
    rowProfiles.assign(maskCount, std::vector<int>(height, 0));
    columnProfiles.assign(maskCount, std::vector<int>(width, 0));
    cv::Mat values;
    // Widened to 32-bit ints so the running sums are not capped at 255.
    grey.convertTo(values, CV_32S);
    int* const columns = columnSums.data();
    for (int i = 0; i < height; ++i) {
        const int* v = values.ptr<int>(i);
        int row = 0;
        for (int j = 0; j < width; ++j) {
            row += v[j];
            columns[j] += v[j];
        }
        rowSums[i] += row;
    }
    // Each mask over the part of the image it covers.
    for (int k = 0; k < maskCount; ++k) {
        const cv::Mat& m = masks[k];
        // A mask smaller than the image covers only its top-left part; rows and columns past it
        // keep 0.
        const int rows = std::min(height, m.rows);
        const int maskColumns = std::min(width, m.cols);
        int* const rowProfile = rowProfiles[k].data();
        int* const columnProfile = columnProfiles[k].data();
        for (int i = 0; i < rows; ++i) {
            const uint8_t* p = m.ptr<uint8_t>(i);
            int inRow = 0;
            for (int j = 0; j < maskColumns; ++j) {
                const int set = p[j] == 255 ? 1 : 0;
                inRow += set;
                // Profiles add 255 per set pixel and counts add 1. A mask row with 3 pixels at 255
                // adds 765 to its row profile and 3 to the pixel count.
                columnProfile[j] += 255 * set;
            }
            rowProfile[i] += 255 * inRow;
            pixelCounts[k] += inRow;
        }
    }
    image = grey;
}

void PyramidDown(int levels, const cv::Mat& source, cv::Mat& destination)
{
    // pyrDown leaves its source as it is: only a destination that is the
    // source itself needs a copy of it.
    cv::Mat current = levels > 0 ? source : source.clone();
    for (int i = 0; i < levels; ++i) {
        cv::Mat next;
        // A level that HalveImage cannot make is made by pyrDown at half the current size, rounded
        // down.
        if (!HalveImage(current, next))
            cv::pyrDown(current, next, cv::Size(current.cols / 2, current.rows / 2), cv::BORDER_DEFAULT);
        current = next;
    }
    destination = current;
}
