#include "PresenceFrames.h"

#include "DocumentLooks.h"
#include "MrzContent.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace presencetrain {

namespace {

using mrzrender::DocFormat;
using mrzrender::Negative;

constexpr double kMmPerChar = 2.54;   // one character of the zone
constexpr double kFill = 0.92;        // a page is drawn to fill at most this much of the glass
constexpr int kGlassLow = 18;         // the glass under the idle light (the camera simulator's is 26)
constexpr int kGlassHigh = 34;
constexpr int kFloor = 16;            // the camera gives no darker pixel
constexpr double kGainLow = 0.6;      // exposure
constexpr double kGainHigh = 1.4;
constexpr int kNoiseLevels[] = {0, 1, 2, 3, 4, 6};  // camera noise, grey levels (the simulator's default is 2)
constexpr int kNoiseMargin = 64;      // the noise planes are larger than a frame by this

} // namespace

PresenceFrameMaker::PresenceFrameMaker(mrzrender::MrzRenderer& renderer, uint64_t seed) : m_rng(seed)
{
    if (!renderer.Ok())
        return;
    // Unit noise: the sum of eight random bytes less its mean, which is near
    // enough normal, with a standard deviation of 209.
    const int rows = kFrameHeight + kNoiseMargin, cols = kFrameWidth + kNoiseMargin;
    std::vector<int32_t> unit(static_cast<size_t>(rows) * cols * 3);
    for (int32_t& v : unit) {
        uint64_t r = m_rng.Next();
        int32_t sum = 0;
        for (int b = 0; b < 8; ++b, r >>= 8)
            sum += static_cast<int32_t>(r & 0xFF);
        v = sum - 1020;
    }
    for (int level : kNoiseLevels) {
        cv::Mat plane(rows, cols, CV_16SC3);
        int16_t* p = plane.ptr<int16_t>(0);
        for (size_t i = 0; i < unit.size(); ++i) {
            const int32_t scaled = unit[i] * level;
            p[i] = static_cast<int16_t>((scaled >= 0 ? scaled + 104 : scaled - 104) / 209);
        }
        m_noise.push_back(plane);
    }
    const double roomW = kFill * kFrameWidth, roomH = kFill * kFrameHeight;
    for (int copy = 0; copy < 2; ++copy) {
        for (DocFormat format : {DocFormat::TD1, DocFormat::TD2, DocFormat::TD3}) {
            const mrzrender::FormatLayout& layout = mrzrender::Layout(format);
            mrzrender::Degradation d = mrzrender::Degradation::Random(m_rng, 0.5);
            d.rotation = 0;
            // The renderer draws 16 to 29 pixels a character; the page fits the glass.
            d.pitch = std::clamp(std::min(roomW / layout.widthMm, roomH / layout.heightMm) * kMmPerChar, 16.0, 25.0);
            const mrzrender::Rendered page =
                renderer.RenderPage(format, mrzrender::RandomMrz(format, m_rng), d, m_rng);
            if (!page.image.empty())
                m_pages.push_back({mrzrender::RedLook(page.image), layout.name});
        }
        for (Negative kind : {Negative::PlainSheet, Negative::CardBack}) {
            mrzrender::Degradation d = mrzrender::Degradation::Random(m_rng, 0.5);
            d.rotation = 0;
            d.pitch = 16;
            const mrzrender::Rendered page = renderer.RenderNegativePage(kind, d, m_rng);
            if (!page.image.empty())
                m_pages.push_back({mrzrender::RedLook(page.image), mrzrender::NegativeName(kind)});
        }
    }
}

void PresenceFrameMaker::applyCamera(cv::Mat& picture)
{
    // Exposure through a table, then one of the noise planes from a random
    // place, then the floor: all of it exact in integers.
    const double gain = m_rng.Uniform(kGainLow, kGainHigh);
    cv::Mat table(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v)
        table.at<uint8_t>(v) = static_cast<uint8_t>(std::min(255, (v * static_cast<int>(std::lround(gain * 256)) + 128) >> 8));
    cv::LUT(picture, table, picture);
    const cv::Mat& plane = m_noise[static_cast<size_t>(m_rng.Int(0, static_cast<int64_t>(m_noise.size()) - 1))];
    const int x = static_cast<int>(m_rng.Int(0, kNoiseMargin)), y = static_cast<int>(m_rng.Int(0, kNoiseMargin));
    cv::add(picture, plane(cv::Rect(x, y, picture.cols, picture.rows)), picture, cv::noArray(), CV_8U);
    cv::max(picture, cv::Scalar::all(kFloor), picture);
}

PresenceFrame PresenceFrameMaker::Next(bool document)
{
    PresenceFrame out;
    out.document = document;
    const int glass = static_cast<int>(m_rng.Int(kGlassLow, kGlassHigh));
    cv::Mat picture(kFrameHeight, kFrameWidth, CV_8UC3, cv::Scalar::all(glass));
    if (document && !m_pages.empty()) {
        const Page& page = m_pages[static_cast<size_t>(m_rng.Int(0, static_cast<int64_t>(m_pages.size()) - 1))];
        out.what = page.what;
        const double scale = m_rng.Uniform(0.75, 1.1);
        const double angle = m_rng.Uniform(-180, 180);
        const cv::Point2f own(page.red.cols / 2.0f, page.red.rows / 2.0f);
        // The turned page's half extents decide where its centre may go to
        // lie wholly on the glass; one page in four may lie partly off it.
        const double a = angle * CV_PI / 180.0;
        const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
        const double halfW = scale * (page.red.cols * c + page.red.rows * s) / 2;
        const double halfH = scale * (page.red.cols * s + page.red.rows * c) / 2;
        const bool partly = m_rng.Chance(0.5);
        const double cx = partly                        ? m_rng.Uniform(0, kFrameWidth)
                          : halfW * 2 < kFrameWidth     ? m_rng.Uniform(halfW, kFrameWidth - halfW)
                                                        : kFrameWidth / 2.0;
        const double cy = partly                        ? m_rng.Uniform(0, kFrameHeight)
                          : halfH * 2 < kFrameHeight    ? m_rng.Uniform(halfH, kFrameHeight - halfH)
                                                        : kFrameHeight / 2.0;
        cv::Mat m = cv::getRotationMatrix2D(own, angle, scale);
        m.at<double>(0, 2) += cx - own.x;
        m.at<double>(1, 2) += cy - own.y;
        cv::warpAffine(page.red, picture, m, picture.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    } else {
        out.document = false;
        out.what = "empty glass";
    }
    applyCamera(picture);
    out.image = picture;
    return out;
}

} // namespace presencetrain
