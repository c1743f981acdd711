// Frames as a UVC camera sends them, made from packed bottom-up BGR (the
// camera layer's layout): YUYV with the BT.601 limited-range matrix, and
// MJPEG (a baseline JPEG).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernelmodel {

// `stride` bytes a row (at least width x 2); width even.
std::vector<uint8_t> YuyvFromBgrBottomUp(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride);

std::vector<uint8_t> MjpegFromBgrBottomUp(const uint8_t* bgr, uint32_t width, uint32_t height, int quality = 90);

} // namespace kernelmodel
