// The image encoder: a matrix into BMP, JPEG, PNG or TIFF bytes with the
// reader's resolution in the file header, the delivery of an image in every
// format a host asked for, and the decoder of the chip's face image.
//
// Each encoding returns its own bytes: the runner and the RFID waiter may
// encode at the same time.
#pragma once

#include "Docuvane.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

// The format bits of a format mask.
constexpr int kImageFormatBmp = 1;
constexpr int kImageFormatJpeg = 2;
constexpr int kImageFormatPng = 4;
constexpr int kImageFormatTiff = 8;

// The reader's resolution in dots per inch (the head's NVRAM floats). A value
// that is not a finite number of 1 to 65535 is not written into a file.
struct ImageResolution {
    float horizontal = 0;
    float vertical = 0;
};

// The image in one format: BMP (pixels per metre at header offsets 38 and
// 42), JPEG of quality 100 (dots per inch in the JFIF header), PNG of
// compression 9, or TIFF. Empty for an empty image, another format value or a
// failed encoding.
std::vector<uint8_t> encodeImage(const cv::Mat& image, int format, const ImageResolution& dpi);

// For the format bits 1, 2, 4, 8 in this order, when set in the mask: encodes
// the image and calls the callback with the bytes (a null pointer and 0 bytes
// when the encoding failed).
void deliverEncodedImages(RdMultipleImageCallback callback, void* context, int imageType, const cv::Mat& image,
                          int formatMask, const ImageResolution& dpi);

// The largest face image taken from a chip, each way.
constexpr int kMaxFaceImageSide = 4096;

// The chip's face image as a colour matrix: the bytes as they are (JPEG, JP2
// file, ...), else a bare JPEG 2000 codestream behind a JP2 file header.
// Empty when neither decodes, and for an image larger than 4096 x 4096.
cv::Mat decodeFaceImage(const uint8_t* bytes, size_t count);
