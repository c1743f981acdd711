// The chip-face bitmap the library's chip reader makes of a read's face.
#include "EngineParts.h"

#include "EngineStatics.h"
#include "OpenCvBitmap.h"
#include "bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

TEST(ChipFaceBitmap, a_face_that_decodes_becomes_the_chip_face_bitmap)
{
    // A 90-wide, 120-high BGR face whose corners lie outside the filled circle (the bottom-left
    // corner is about 74 pixels from its centre), so they keep the background colour.
    cv::Mat face(120, 90, CV_8UC3, cv::Scalar(40, 90, 200));
    cv::circle(face, {45, 60}, 30, cv::Scalar(200, 180, 160), -1);
    epassport::ChipFace chip;
    ASSERT_TRUE(cv::imencode(".jpg", face, chip.image));
    chip.format = epassport::FaceImageFormat::Jpeg;
    const HBITMAP bitmap = MakeChipFaceBitmap(chip);
    ASSERT_NE(bitmap, 0);
    // The returned handle is the one the shared statics hold as the chip-face bitmap.
    EXPECT_EQ(bitmap, EngineStatics::Instance().ChipFaceBitmap().Bitmap());
    platform::BITMAPINFOHEADER h;
    void* bits = nullptr;
    ASSERT_TRUE(platform::GetDibSection(bitmap, &h, &bits));
    EXPECT_EQ(h.biWidth, 90);
    EXPECT_EQ(std::abs(h.biHeight), 120);
    // Bottom-up: the last row of the face comes first; a corner keeps its colour.
    const auto* pixel = static_cast<const uint8_t*>(bits);
    // JPEG is lossy, so each channel is allowed 12 off the drawn background.
    EXPECT_NEAR(pixel[0], 40, 12);
    EXPECT_NEAR(pixel[1], 90, 12);
    EXPECT_NEAR(pixel[2], 200, 12);

    // Empty bytes, 300 copies of one byte and a JPEG cut to 40 bytes must each give no bitmap.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>(300, 0x5A),
                                            std::vector<uint8_t>(chip.image.begin(), chip.image.begin() + 40)}) {
        epassport::ChipFace broken;
        broken.image = bad;
        EXPECT_EQ(MakeChipFaceBitmap(broken), 0) << bad.size();
    }
}
