// One channel of an 8-bit image warped by an affine map, with bilinear
// interpolation and a constant border: pixel for pixel the channel that
// cv::warpAffine (INTER_LINEAR, BORDER_CONSTANT) makes of the whole image,
// without warping the other channels or copying the channel out first. The
// crop straightens the document's grey channel with it.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

// Warps channel `channel` of `image` (8-bit, one to four channels) by
// `transform` (2 x 3, from the image's pixels to the output's) into `output`
// (8-bit, one channel, `size`); output pixels whose source lies off the
// image take `border`. An empty image, a channel it lacks or an empty size
// leaves an empty output, and so does an image of 32767 or more columns or rows.
// Where the processor has them, eight pixels of a three-channel or a grey
// image are made at once with 256-bit vectors; `widest` false keeps to four at once
// (the same pixels: the tests compare both roads with the library).
void WarpChannel(const cv::Mat& image, int channel, const cv::Mat& transform, cv::Size size, uint8_t border,
                 cv::Mat& output, bool widest = true);

// Whether WarpChannel warps channel `channel` of `image` by `transform` into
// an output of `size` (else it leaves the output empty).
bool CanWarpChannel(const cv::Mat& image, int channel, const cv::Mat& transform, cv::Size size);

// WarpChannel into the pixels `output` already has (8-bit, one channel; its
// size is the output's), which must not overlap the image's: a view of a
// larger matrix takes the warp and leaves the rest of it as it was. Nothing
// is written when WarpChannel would leave the output empty.
void WarpChannelInto(const cv::Mat& image, int channel, const cv::Mat& transform, uint8_t border, cv::Mat& output,
                     bool widest = true);
// WarpChannelInto where a neighbour off the image takes the image's nearest
// pixel (each coordinate held to the image), as cv::warpAffine's
// BORDER_REPLICATE does, instead of a border value.
void WarpChannelReplicatedInto(const cv::Mat& image, int channel, const cv::Mat& transform, cv::Mat& output,
                               bool widest = true);
