// How a rendered document page looks under the reader's other lights:
// infrared, where only carbon ink (the machine-readable zone, black print)
// stays dark and coloured print and the background pattern fade to paper;
// and ultraviolet, where the paper is dark and the security fibres and the
// printed emblem glow.
#pragma once

#include "Rng.h"

#include <opencv2/core.hpp>

namespace mrzrender {

// The page (BGR) under infrared light, as BGR with three equal channels.
cv::Mat InfraredLook(const cv::Mat& page);

// The page (BGR) under ultraviolet light; the fibres and the emblem come
// from `rng`, so a seed gives the same look everywhere.
cv::Mat UltravioletLook(const cv::Mat& page, Rng& rng);

// The page (BGR) under the red light: its red channel in all three channels.
cv::Mat RedLook(const cv::Mat& page);

} // namespace mrzrender
