#include "DocumentLooks.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace mrzrender {

namespace {

constexpr int kIrPaper = 214;      // paper (and anything printed in colour) under infrared
constexpr int kIrFade = 150;       // brighter than this in every channel: not carbon ink
const cv::Scalar kUvPaper(64, 18, 34);     // the dull violet of paper under ultraviolet (BGR)
const cv::Scalar kUvFibre(255, 230, 90);   // cyan-white fibres
const cv::Scalar kUvEmblem(60, 220, 150);  // green-yellow emblem ink

} // namespace

cv::Mat InfraredLook(const cv::Mat& page)
{
    if (page.empty() || page.type() != CV_8UC3)
        return {};
    // Carbon ink absorbs infrared in every channel; coloured inks are dark in
    // some channels only, so the brightest channel tells them apart.
    std::vector<cv::Mat> ch;
    cv::split(page, ch);
    cv::Mat bright = cv::max(ch[0], cv::max(ch[1], ch[2]));
    cv::Mat faded = bright.clone();
    faded.setTo(kIrPaper, bright > kIrFade);
    cv::Mat out;
    cv::cvtColor(faded, out, cv::COLOR_GRAY2BGR);
    return out;
}

cv::Mat UltravioletLook(const cv::Mat& page, Rng& rng)
{
    if (page.empty() || page.type() != CV_8UC3)
        return {};
    // Print shows faintly as darker patches of the dull paper.
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    cv::Mat shade;
    grey.convertTo(shade, CV_32F, 1.0 / 255.0, 0.35);
    cv::Mat paper(page.size(), CV_32FC3, kUvPaper);
    std::vector<cv::Mat> ch;
    cv::split(paper, ch);
    for (cv::Mat& c : ch)
        c = c.mul(cv::min(shade, 1.0));
    cv::Mat out;
    cv::merge(ch, paper);
    paper.convertTo(out, CV_8UC3);

    // An emblem in the upper right and fibres scattered over the page.
    const int w = page.cols, h = page.rows;
    const cv::Point centre(static_cast<int>(w * rng.Uniform(0.6, 0.8)), static_cast<int>(h * rng.Uniform(0.25, 0.4)));
    const int radius = std::max(4, static_cast<int>(std::min(w, h) * rng.Uniform(0.12, 0.18)));
    cv::circle(out, centre, radius, kUvEmblem, std::max(2, radius / 10), cv::LINE_AA);
    cv::circle(out, centre, radius / 2, kUvEmblem, std::max(1, radius / 14), cv::LINE_AA);
    const int fibres = 40 + static_cast<int>(rng.Int(0, 40));
    for (int i = 0; i < fibres; ++i) {
        const cv::Point a(static_cast<int>(rng.Int(0, w - 1)), static_cast<int>(rng.Int(0, h - 1)));
        const double angle = rng.Uniform(0, CV_PI);
        const double length = rng.Uniform(0.01, 0.03) * w;
        const cv::Point b(a.x + static_cast<int>(length * std::cos(angle)), a.y + static_cast<int>(length * std::sin(angle)));
        cv::line(out, a, b, kUvFibre, 1, cv::LINE_AA);
    }
    return out;
}

cv::Mat RedLook(const cv::Mat& page)
{
    if (page.empty() || page.type() != CV_8UC3)
        return {};
    std::vector<cv::Mat> ch;
    cv::split(page, ch);
    cv::Mat out;
    cv::merge(std::vector<cv::Mat>{ch[2], ch[2], ch[2]}, out);
    return out;
}

} // namespace mrzrender
