#include "CropAndRotate.h"

#include "ChannelWarp.h"
#include "MaskProfiles.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kReferenceArea = 431600.0;
// How near (reduced pixels) a corner of the box may come to the frame's
// outermost pixel and the document still lie whole in the frame.
constexpr float kEdgeReach = 1.0f;

// OpenCV 4.5 and later give minAreaRect angles in (0, 90] where 2.4 gave
// [-90, 0). A box and the same box turned by 180 degrees are one rectangle;
// keeping the angle in (-90, 90] picks the smaller turn, so an upright
// document is not cut out upside down.
float NormaliseAngle(float angle)
{
    float a = std::fmod(angle, 180.0f);
    if (a <= -90.0f)
        a += 180.0f;
    else if (a > 90.0f)
        a -= 180.0f;
    return a;
}

} // namespace

bool CropCandidate::IsValid() const
{
    return state != 1 && fill.fillRatio >= 0.1 && fill.count >= 6 && box.size.width * box.size.height != 0 &&
           box.size.height > 15 && box.size.width > 15;
}

CCropAndRotate::CCropAndRotate() : m_transformation(std::make_unique<HsvFixedImage>(cv::Mat(), 0, 0)) {}

int CCropAndRotate::Analyse(const cv::Mat& frame, cv::Mat& output)
{
    const int valid = Locate(frame);
    if (valid && m_reducedHeight > 0)
        WarpCrop(frame, CropTransform(), CropSize(), output);
    return valid;
}

int CCropAndRotate::Locate(const cv::Mat& frame) { return Locate(frame, cv::Mat()); }

int CCropAndRotate::Locate(const cv::Mat& frame, const cv::Mat& halved)
{
    if (halved.empty())
        PyramidDown(2, frame, m_input);
    else
        PyramidDown(1, halved, m_input);
    m_reducedWidth = m_input.cols;
    m_reducedHeight = m_input.rows;
    m_analysedScale = m_reducedHeight > 0 ? static_cast<double>(frame.rows) / m_reducedHeight : 0;
    FindCandidates();
    const int valid = m_candidates[m_best].IsValid() ? 1 : 0;
    if (valid && m_reducedHeight > 0)
        PlaceCrop(frame.size(), m_candidates[m_best]);
    return valid;
}

cv::Size CCropAndRotate::CropSize() const
{
    const CropCandidate& c = m_candidates[m_best];
    return c.state == 1 ? cv::Size(c.imageWidth, c.imageHeight) : cv::Size(c.x1, c.y1);
}

void CCropAndRotate::WarpCrop(const cv::Mat& frame, const cv::Mat& transform, cv::Size size, cv::Mat& output)
{
    // Outside the frame: red.
    static_assert(kCropGreyBorder == 0 && kCropGreyChannel == 1, "the grey of the red border");
    cv::Mat warped;
    cv::warpAffine(frame, warped, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 255));
    output = warped;
}

void CCropAndRotate::WarpCropGrey(const cv::Mat& frame, const cv::Mat& transform, cv::Size size, cv::Mat& output)
{
    WarpChannel(frame, kCropGreyChannel, transform, size, kCropGreyBorder, output);
}

bool CCropAndRotate::WarpCropGreyInto(const cv::Mat& frame, const cv::Mat& transform, cv::Mat& output)
{
    if (output.type() != CV_8UC1 || !CanWarpChannel(frame, kCropGreyChannel, transform, output.size()))
        return false;
    WarpChannelInto(frame, kCropGreyChannel, transform, kCropGreyBorder, output);
    return true;
}

int CCropAndRotate::HasDocument() const { return m_candidates[m_best].IsValid() ? 1 : 0; }

bool CCropAndRotate::ReachesFrameEdge() const
{
    const CropCandidate& c = m_candidates[m_best];
    if (!c.IsValid())
        return false;
    // The box is fitted to the mask's pixels: a document cut by the frame
    // has a side along the outermost row or column.
    for (const cv::Point2f& p : c.corners)
        if (FrameEdges(p) != 0)
            return true;
    return false;
}

bool CCropAndRotate::LineRunsOffFrame(cv::Point2d from, cv::Point2d through) const
{
    const CropCandidate& c = m_candidates[m_best];
    if (!c.IsValid() || m_analysedScale <= 0)
        return false;
    // In reduced pixels along the box's width and height from its corner 1,
    // which the crop makes the straightened image's origin.
    const double w = c.box.size.width;
    const double h = c.box.size.height;
    const cv::Point2d a(std::clamp(from.x / m_analysedScale, 0.0, w), std::clamp(from.y / m_analysedScale, 0.0, h));
    const cv::Point2d d = (through - from) / m_analysedScale;
    if (d.x == 0 && d.y == 0)
        return false;
    // On along the line to the first side of the box it meets, whose ends
    // are two of its corners.
    double t = std::numeric_limits<double>::infinity();
    cv::Point2d ends[2];
    if (d.x != 0) {
        const double x = d.x > 0 ? w : 0;
        t = (x - a.x) / d.x;
        ends[0] = {x, 0};
        ends[1] = {x, h};
    }
    if (d.y != 0) {
        const double y = d.y > 0 ? h : 0;
        if ((y - a.y) / d.y < t) {
            t = (y - a.y) / d.y;
            ends[0] = {0, y};
            ends[1] = {w, y};
        }
    }
    const cv::Point2f& origin = c.corners[1];
    const auto onFrame = [&](const cv::Point2d& p) {
        return origin + (c.corners[2] - origin) * static_cast<float>(p.x / w) +
               (c.corners[0] - origin) * static_cast<float>(p.y / h);
    };
    // The side runs along the frame's edge, or past it, where the frame cuts
    // the document: both its ends lie on that edge or beyond. A whole
    // document laid askew against the edge touches it with one corner only.
    const int edges = FrameEdges(onFrame(a + t * d)) & FrameEdges(onFrame(ends[0])) & FrameEdges(onFrame(ends[1]));
    return edges != 0;
}

int CCropAndRotate::FrameEdges(cv::Point2f p) const
{
    const float right = static_cast<float>(m_reducedWidth - 1) - kEdgeReach;
    const float bottom = static_cast<float>(m_reducedHeight - 1) - kEdgeReach;
    return (p.x <= kEdgeReach ? 1 : 0) | (p.y <= kEdgeReach ? 2 : 0) | (p.x >= right ? 4 : 0) | (p.y >= bottom ? 8 : 0);
}

void CCropAndRotate::CropImage(const cv::Mat& frame, cv::Mat& output, const std::string&)
{
    CropCandidate& c = m_candidates[m_best];
    if (!c.IsValid() || m_reducedHeight == 0)
        return;
    PlaceCrop(frame.size(), c);
    WarpCrop(frame, c.transform, CropSize(), output);
}

void CCropAndRotate::FindCandidates()
{
    m_label = cv::Mat::zeros(m_input.size(), CV_8UC1);
    m_transformation->SetFixedValue(kReferenceH, kReferenceS, kReferenceV);
    const cv::Mat& hsv = m_transformation->ProcessAndShow(m_input);

    // A pixel is within a threshold when its distance from the reference
    // colour is below it: its squared distance below the threshold's square
    // (both whole numbers). Its label holds the bit of every threshold it is
    // within, looked up by that squared distance.
    int widest = 0;
    for (int k = 0; k < kCandidates; ++k)
        widest = std::max(widest, m_thresholds[k] * m_thresholds[k]);
    std::vector<uint8_t> bitsWithin(static_cast<size_t>(widest), 0);
    for (int k = 0; k < kCandidates; ++k)
        for (int d2 = 0; d2 < m_thresholds[k] * m_thresholds[k]; ++d2)
            bitsWithin[d2] |= static_cast<uint8_t>(1 << k);
    for (int r = 0; r < hsv.rows; ++r) {
        const auto* p = hsv.ptr<cv::Vec3b>(r);
        auto* label = m_label.ptr<uint8_t>(r);
        for (int c = 0; c < hsv.cols; ++c) {
            const int dh = p[c][0] - kReferenceH;
            const int ds = p[c][1] - kReferenceS;
            const int dv = p[c][2] - kReferenceV;
            const int d2 = dh * dh + ds * ds + dv * dv;
            // Most of a frame lies beyond every threshold.
            if (d2 < widest)
                label[c] = bitsWithin[d2];
        }
    }

    for (auto& c : m_candidates)
        c.Reset();
    GatherMaskOutlines(m_label, m_outlines);
    for (int k = 0; k < kCandidates; ++k)
        FitCandidate(k, m_outlines[k]);
    m_best = 0;
    for (int k = 1; k < kCandidates; ++k)
        if (m_candidates[m_best].fill.fillRatio <= m_candidates[k].fill.fillRatio)
            m_best = k;
}

void GatherMaskOutlines(const cv::Mat& label, MaskOutline (&outlines)[8])
{
    for (MaskOutline& o : outlines) {
        o.points.clear();
        o.count = 0;
    }
    if (label.empty() || label.type() != CV_8UC1)
        return;
    // Eight labels a word; bit k of each of its bytes under this mask.
    constexpr uint64_t kLowBits = 0x0101010101010101u;
    const int cols = label.cols;
    const int words = cols / 8;
    const auto word = [](const uint8_t* p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    // The sum of a word's eight bytes: added in pairs, then the four pairs.
    const auto byteSum = [](uint64_t sums) {
        constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
        const uint64_t pairs = (sums & kLowBytes) + (sums >> 8 & kLowBytes);
        return static_cast<int>((pairs * 0x0001000100010001u) >> 48);
    };
    for (int r = 0; r < label.rows; ++r) {
        const uint8_t* const p = label.ptr<uint8_t>(r);
        // The pixels of each bit in the row, counted a word at a time: bit
        // k's flags added up byte by byte, at most 255 words before the
        // bytes are added up.
        int inRow[8] = {};
        uint64_t any = 0;
        for (int start = 0; start < words; start += 255) {
            uint64_t sums[8] = {};
            for (int i = start; i < std::min(words, start + 255); ++i) {
                const uint64_t w = word(p + 8 * i);
                if (w == 0)
                    continue; // most of a frame lies beyond every threshold
                any |= w;
                for (int k = 0; k < 8; ++k)
                    sums[k] += (w >> k) & kLowBits;
            }
            for (int k = 0; k < 8; ++k)
                inRow[k] += byteSum(sums[k]);
        }
        for (int c = 8 * words; c < cols; ++c) {
            any |= p[c];
            for (int k = 0; k < 8; ++k)
                inRow[k] += (p[c] >> k) & 1;
        }
        // The bits the row holds: their first and last pixels.
        uint8_t held = 0;
        for (int s = 0; s < 64; s += 8)
            held |= static_cast<uint8_t>(any >> s);
        if (held == 0)
            continue;
        int first[8] = {};
        int last[8] = {};
        uint8_t left = held;
        for (int c = 0; left != 0; ++c) {
            for (uint8_t found = p[c] & left; found != 0; found &= found - 1)
                first[std::countr_zero(found)] = c;
            left &= static_cast<uint8_t>(~p[c]);
        }
        left = held;
        for (int c = cols - 1; left != 0; --c) {
            for (uint8_t found = p[c] & left; found != 0; found &= found - 1)
                last[std::countr_zero(found)] = c;
            left &= static_cast<uint8_t>(~p[c]);
        }
        for (int k = 0; k < 8; ++k) {
            if ((held >> k & 1) == 0)
                continue;
            MaskOutline& o = outlines[k];
            o.count += inRow[k];
            o.points.emplace_back(r, first[k]);
            if (last[k] != first[k])
                o.points.emplace_back(r, last[k]);
        }
    }
}

void CCropAndRotate::FitCandidate(int k, const MaskOutline& outline)
{
    // Points as (row, column). The box is fitted to the points' convex hull,
    // whose corners are each the first or the last point of its row: the
    // points between them are counted, not listed.
    const std::vector<cv::Point>& points = outline.points;
    const int count = outline.count;
    if (count < 6)
        return;
    CropCandidate& cand = m_candidates[k];
    const cv::RotatedRect fitted = cv::minAreaRect(points);
    const int rw = static_cast<int>(std::lround(fitted.size.width));
    const int rh = static_cast<int>(std::lround(fitted.size.height));
    cand.fill.count = count;
    cand.fill.area = rw * rh;
    cand.fill.fillRatio = cand.fill.area ? static_cast<double>(cand.fill.count) / cand.fill.area : 0;
    cand.fill.countPerHeight = rh ? static_cast<double>(cand.fill.count) / rh : 0;
    cand.fill.countPerWidth = rw ? static_cast<double>(cand.fill.count) / rw : 0;

    // Back from (row, column) to (x, y).
    float width = std::trunc(fitted.size.width);
    float height = std::trunc(fitted.size.height);
    float angle = 270.0f - fitted.angle;
    if (width < height) {
        std::swap(width, height);
        width = std::trunc(width);
        height = std::trunc(height);
        angle += 90.0f;
    }
    cand.box = cv::RotatedRect(cv::Point2f(fitted.center.y, fitted.center.x), cv::Size2f(width, height),
                               NormaliseAngle(angle));
    cand.box.points(cand.corners);
    cand.areaScore = 1.0 - std::fabs((width * height * 16.0 - kReferenceArea) / kReferenceArea);
    cand.boxColour = cand.areaScore > 0.925 ? cv::Scalar(0, 0, 255) : cv::Scalar(255, 0, 0);
}

void CCropAndRotate::PlaceCrop(cv::Size frame, CropCandidate& c)
{
    c.imageWidth = frame.width;
    c.imageHeight = frame.height;
    c.scale = static_cast<double>(frame.height) / m_reducedHeight;
    const float s = static_cast<float>(c.scale);
    const float w = c.box.size.width;
    const float h = c.box.size.height;
    const cv::Point2f from[3] = {c.corners[0] * s, c.corners[1] * s, c.corners[2] * s};
    const cv::Point2f to[3] = {cv::Point2f(0, h * s), cv::Point2f(0, 0), cv::Point2f(w * s, 0)};
    c.transform = cv::getAffineTransform(from, to);
    c.x0 = 0;
    c.y0 = 0;
    c.x1 = std::min(frame.width, static_cast<int>(w * c.scale));
    c.y1 = std::min(frame.height, static_cast<int>(h * c.scale));
    // A pixel of the warp depends only on where it lies: the warp makes only
    // the pixels the crop keeps (its rectangle starts at the origin), or the
    // frame's size when it keeps none.
    c.state = (c.x1 < 1 || c.y1 < 1) ? 1 : 0;
}
