// Around a rectangle of a frame, finds a band of 210 rows that starts at the
// strongest brightness edge in the lower half of the surrounding region, and
// cuts it out.
#pragma once

#include "OpenCvBitmap.h"

#include <opencv2/core.hpp>

#include <vector>

class EdgeRegionFinder {
public:
    static constexpr int kBandHeight = 210;

    // Grows the rectangle by 0.8 of its width to each side and 1.2 of its
    // height up and down, clipped to the frame.
    cv::Rect GrowRect(const cv::Rect& rect, const cv::Mat& frame) const;

    // Mode 1 searches; other modes do nothing. False, with nothing changed,
    // when the grown region is empty or lower than the band.
    bool FindBand(const cv::Mat& frame, const cv::Rect& rect, int mode);

    int BandStart() const { return m_bandStart; }
    int BandEnd() const { return m_bandEnd; }
    const cv::Mat& BandImage() const { return m_bandImage; }
    const std::vector<int>& RisingMaxima() const { return m_risingMaxima; }
    openCvBitmapGlobal::OpenCvBitmap& BandBitmap() { return m_bitmap; }

private:
    cv::Mat m_bandImage;
    std::vector<int> m_risingMaxima;
    float m_leftFactor = 0.8f;
    float m_rightFactor = 0.8f;
    float m_topFactor = 1.2f;
    float m_bottomFactor = 1.2f;
    int m_bandStart = 0;
    int m_bandEnd = 0;
    openCvBitmapGlobal::OpenCvBitmap m_bitmap;
};
