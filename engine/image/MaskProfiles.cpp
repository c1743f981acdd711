#include "MaskProfiles.h"

#include <opencv2/imgproc.hpp>

void MaskProfiles::Compute(const cv::Mat& source, const std::vector<cv::Mat>& masks)
{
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
    grey.convertTo(values, CV_32S);
    for (int i = 0; i < height; ++i) {
        const int* v = values.ptr<int>(i);
        for (int j = 0; j < width; ++j) {
            for (int k = 0; k < maskCount; ++k) {
                const cv::Mat& m = masks[k];
                if (i < m.rows && j < m.cols && m.at<uint8_t>(i, j) == 255) {
                    rowProfiles[k][i] += 255;
                    columnProfiles[k][j] += 255;
                    ++pixelCounts[k];
                }
            }
            rowSums[i] += v[j];
            columnSums[j] += v[j];
        }
    }
    image = grey;
}

void PyramidDown(int levels, const cv::Mat& source, cv::Mat& destination)
{
    cv::Mat current = source.clone();
    for (int i = 0; i < levels; ++i) {
        cv::Mat next;
        cv::pyrDown(current, next, cv::Size(current.cols / 2, current.rows / 2), cv::BORDER_DEFAULT);
        current = next;
    }
    destination = current;
}
