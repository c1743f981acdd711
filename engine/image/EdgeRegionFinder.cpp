/*
 * Looks for a band of kBandHeight rows inside the region grown around a rectangle. The band starts
 * at the steepest rise of row brightness in the region's lower half. FindBand grows the rectangle
 * with GrowRect, reduces each row to one mean value, takes the derivative down the rows and scans
 * it. It keeps the band's rows, its image (a view on the frame's pixels) and, for colour frames, a
 * bitmap, and the accessors read these.
 */
#include "EdgeRegionFinder.h"

#include "EdgeRegionDumps.h"
#include "MaskProfiles.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

// Example: a 100 by 50 rectangle at (10, 20) grows by 80 columns to each side and 60 rows up and
// down. x and y are cut at 0 without shrinking the size, which gives (0, 0, 260, 170).
cv::Rect EdgeRegionFinder::GrowRect(const cv::Rect& rect, const cv::Mat& frame) const
{
    const int left = static_cast<int>(m_leftFactor * rect.width);
    const int right = static_cast<int>(m_rightFactor * rect.width);
    const int top = static_cast<int>(m_topFactor * rect.height);
    const int bottom = static_cast<int>(m_bottomFactor * rect.height);
    cv::Rect g(std::max(0, rect.x - left), std::max(0, rect.y - top), rect.width + left + right,
               rect.height + top + bottom);
    // A clipped side ends one short of the frame's last column or row, and a start at or past the
    // frame's edge gives size 0.
    if (g.x + g.width >= frame.cols)
        g.width = g.x >= frame.cols ? 0 : frame.cols - g.x - 1;
    if (g.y + g.height >= frame.rows)
        g.height = g.y >= frame.rows ? 0 : frame.rows - g.y - 1;
    return g;
}

bool EdgeRegionFinder::FindBand(const cv::Mat& frame, const cv::Rect& rect, int mode)
{
    if (mode != 1)
        return false;
    const cv::Rect grown = GrowRect(rect, frame);
    // A region lower than the band would put the band's start above the region.
    if (grown.width <= 0 || grown.height < kBandHeight)
        return false;
    const cv::Mat region = frame(grown);
    // The debug pictures of the region, when switched on; not used further.
    cv::Mat edges;
    analyseEdgeRegion(frame, grown, edges);

    const MaskProfiles profiles(region, {});
    cv::Mat profile(region.rows, 1, CV_8UC1);
    for (int r = 0; r < region.rows; ++r)
        profile.at<uint8_t>(r) =
            cv::saturate_cast<uint8_t>(std::lround(static_cast<double>(profiles.rowSums[r]) / region.cols));
    cv::GaussianBlur(profile, profile, cv::Size(3, 1), 0, 0, cv::BORDER_DEFAULT);
    // No 32-bit output for Sobel: 16 bits hold -255..255.
    cv::Mat first16;
    // Aperture 1 gives first[r] = profile[r+1] - profile[r-1], which is positive where the rows
    // grow brighter downwards.
    cv::Sobel(profile, first16, CV_16S, 0, 1, 1, 1, 0, cv::BORDER_DEFAULT);
    std::vector<int> first(first16.rows);
    for (int r = 0; r < first16.rows; ++r)
        first[r] = first16.at<int16_t>(r);

    m_risingMaxima.clear();
    const int n = static_cast<int>(first.size());
    int best = 0;
    int m = 0;
    // Only rows past the middle count, and only strict new maxima above 0 are recorded, so
    // RisingMaxima is ascending and ends at best. With no rise, best stays 0 and the band starts
    // at the top.
    for (int i = 0; i < n; ++i) {
        if (i <= n / 2 || first[i] <= m)
            continue;
        m_risingMaxima.push_back(i);
        m = first[i];
        best = i;
    }
    m_bandStart = best;
    m_bandEnd = best + kBandHeight;
    // Example: 300 rows and best 170 give start 90 and end 299, and then a band of 209 rows below.
    if (m_bandEnd >= region.rows) {
        m_bandStart = region.rows - kBandHeight;
        m_bandEnd = region.rows - 1;
    }
    const int height = m_bandStart + kBandHeight < region.rows ? kBandHeight : region.rows - m_bandStart - 1;
    const cv::Rect band(0, m_bandStart, region.cols - 1, height);
    m_bandImage = region(band);
    if (region.type() == CV_8UC3)
        m_bitmap.CreateFromRegion(region.clone(), band.x, band.y, band.width, band.height);
    return true;
}
