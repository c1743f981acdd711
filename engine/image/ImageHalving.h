// An 8-bit image halved as cv::pyrDown halves it to (cols / 2, rows / 2):
// the 5 x 5 Gaussian (1 4 6 4 1 by 1 4 6 4 1, over 256, rounded) at every
// second pixel, the image mirrored about its outermost pixels beyond its
// edges; pixel for pixel the library's result, in 16-bit sums the width of a
// vector. The crop halves every frame twice with it.
#pragma once

#include <opencv2/core.hpp>

// The instructions the halving uses: 256-bit vectors where the processor
// has them, 128-bit ones, or none. Every road gives the same pixels (the
// tests compare each with the library).
enum class HalvingRoad { Widest, Narrow, Plain };

// Halves `source` (8-bit, one to four channels, at least 5 x 5 pixels) into
// `destination`; false, with `destination` left as it was, for any other
// image. `destination` may be `source`.
bool HalveImage(const cv::Mat& source, cv::Mat& destination, HalvingRoad road = HalvingRoad::Widest);
// The same, copying `source` into `copy` (of its size and type, not
// overlapping it or `destination`) on the way, each row as the halving first
// reads it: one pass over the source. False, with neither written, where
// HalveImage gives false or `copy` does not fit.
bool HalveAndCopyImage(const cv::Mat& source, cv::Mat& destination, cv::Mat& copy,
                       HalvingRoad road = HalvingRoad::Widest);
