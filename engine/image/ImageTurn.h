// Turns by the orientation codes the engine hands its hosts with: 1 and 4 turn
// by 180 degrees (mirrored about both axes), 2 transposes and mirrors top to
// bottom (90 degrees counter-clockwise), 3 transposes and mirrors left to right
// (90 degrees clockwise); any other code leaves the image as it is.
#pragma once

#include <opencv2/core.hpp>

// The turned image; an unturned one shares the pixels of the given image.
cv::Mat TurnedImage(const cv::Mat& image, int orientation);
