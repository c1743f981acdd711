// What the V4L2 backend does apart from a device (this machine has no
// camera): the pixel format chosen for a size, YUYV and MJPEG frames turned
// into bottom-up BGR, and the UVC units found in a camera's descriptors.
#include "video/V4l2Formats.h"

#include "FrameEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace platform::video;

namespace {

// A JPEG of a 16 x 16 picture: the top half red, the bottom half blue.
std::vector<uint8_t> TwoColourJpeg()
{
    std::vector<uint8_t> bgr(16 * 16 * 3, 0);
    for (size_t row = 0; row < 16; ++row)  // bottom-up: rows 8 to 15 are the top half
        for (size_t c = 0; c < 16; ++c)
            bgr[(row * 16 + c) * 3 + (row >= 8 ? 2 : 0)] = 220;
    return kernelmodel::MjpegFromBgrBottomUp(bgr.data(), 16, 16, 95);
}

// The JPEG without its Huffman table segments (FF C4), as UVC cameras send
// their MJPEG frames.
std::vector<uint8_t> WithoutHuffmanTables(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t length = static_cast<size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]) + 2;
        if (jpeg[pos + 1] != 0xC4)
            out.insert(out.end(), jpeg.begin() + static_cast<long>(pos), jpeg.begin() + static_cast<long>(pos + length));
        pos += length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<long>(pos), jpeg.end());
    return out;
}

} // namespace

TEST(V4l2Formats, size_is_served_by_the_fastest_convertible_offer_yuyv_first_on_a_tie)
{
    constexpr uint32_t kH264 = 0x34363248;
    const std::vector<FormatOffer> offers = {
        {kFourccMjpeg, {2048, 1536}, 15000}, {kFourccYuyv, {2048, 1536}, 3750},
        {kFourccYuyv, {1280, 960}, 7500},    {kFourccMjpeg, {1280, 960}, 7500},
        {kH264, {640, 480}, 30000},          {kFourccMjpeg, {832, 624}, 0},
    };
    const struct {
        FrameSize size;
        bool found;
        uint32_t fourcc;
    } cases[] = {
        {{2048, 1536}, true, kFourccMjpeg},  // faster
        {{1280, 960}, true, kFourccYuyv},    // as fast: no compression
        {{832, 624}, true, kFourccMjpeg},
        {{640, 480}, false, 0},              // a format the backend cannot turn into BGR
        {{1280, 280}, false, 0},
    };
    for (const auto& c : cases) {
        FormatOffer chosen;
        EXPECT_EQ(ChooseOffer(offers, c.size.width, c.size.height, chosen), c.found) << c.size.width;
        if (c.found) {
            EXPECT_EQ(chosen.fourcc, c.fourcc) << c.size.width;
        }
    }
    const std::vector<FrameSize> sizes = SizesOf(offers);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], (FrameSize{2048, 1536}));
    EXPECT_EQ(sizes[2], (FrameSize{832, 624}));
}

TEST(V4l2Formats, yuyv_turns_into_bt601_bgr_with_the_bottom_row_first)
{
    // Y, U, V -> B, G, R.
    const struct {
        uint8_t y, u, v;
        uint8_t b, g, r;
    } colours[] = {
        {16, 128, 128, 0, 0, 0},      // black
        {235, 128, 128, 255, 255, 255},
        {126, 128, 128, 128, 128, 128},
        {81, 90, 240, 0, 0, 255},     // red
        {145, 54, 34, 0, 255, 0},     // green
        {41, 240, 110, 255, 0, 0},    // blue
        {0, 0, 0, 0, 135, 0},         // out of range: clipped
    };
    for (const auto& c : colours) {
        const uint8_t yuyv[4] = {c.y, c.u, c.y, c.v};
        uint8_t bgr[6] = {};
        ASSERT_TRUE(YuyvToBgrBottomUp(yuyv, 4, 4, 2, 1, bgr));
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(bgr[k * 3], c.b, 2) << int(c.y);
            EXPECT_NEAR(bgr[k * 3 + 1], c.g, 2) << int(c.y);
            EXPECT_NEAR(bgr[k * 3 + 2], c.r, 2) << int(c.y);
        }
    }

    // Two rows with padding at the end of each: the top row (white) comes
    // out last.
    const uint8_t frame[] = {235, 128, 235, 128, 0xEE, 0xEE, 16, 128, 16, 128, 0xEE, 0xEE};
    uint8_t out[12] = {};
    ASSERT_TRUE(YuyvToBgrBottomUp(frame, sizeof frame, 6, 2, 2, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[6], 255);
    // Too short, an odd width, a stride shorter than a row: refused.
    EXPECT_FALSE(YuyvToBgrBottomUp(frame, sizeof frame - 3, 6, 2, 2, out));
    EXPECT_FALSE(YuyvToBgrBottomUp(frame, sizeof frame, 6, 3, 2, out));
    EXPECT_FALSE(YuyvToBgrBottomUp(frame, sizeof frame, 2, 2, 2, out));
}

TEST(V4l2Formats, mjpeg_decodes_bottom_up_also_without_huffman_tables)
{
    const std::vector<uint8_t> jpeg = TwoColourJpeg();
    const std::vector<uint8_t> bare = WithoutHuffmanTables(jpeg);
    ASSERT_LT(bare.size(), jpeg.size());
    for (const auto* frame : {&jpeg, &bare}) {
        std::vector<uint8_t> out(16 * 16 * 3, 0);
        ASSERT_TRUE(MjpegToBgrBottomUp(frame->data(), frame->size(), 16, 16, out.data()));
        // The first row out is the picture's bottom row: blue.
        EXPECT_GT(out[0], 180);
        EXPECT_LT(out[2], 60);
        const size_t lastRow = 15 * 16 * 3;
        EXPECT_LT(out[lastRow], 60);
        EXPECT_GT(out[lastRow + 2], 180);
    }
    std::vector<uint8_t> out(32 * 32 * 3, 0);
    EXPECT_FALSE(MjpegToBgrBottomUp(jpeg.data(), jpeg.size(), 32, 32, out.data())) << "another size";
    EXPECT_FALSE(MjpegToBgrBottomUp(jpeg.data(), jpeg.size() / 2, 16, 16, out.data())) << "cut short";
    const std::vector<uint8_t> noise(300, 0x5A);
    EXPECT_FALSE(MjpegToBgrBottomUp(noise.data(), noise.size(), 16, 16, out.data()));
}

TEST(V4l2Formats, uvc_units_are_found_by_terminal_type_and_guid_and_a_bad_length_ends_the_walk)
{
    const uint8_t guid[16] = {0x20, 0xE8, 0xC2, 0x3D, 0x13, 0x47, 0xD2, 0x11,
                              0xBA, 0x41, 0x00, 0xA0, 0xC9, 0x0D, 0x2B, 0x05};
    std::vector<uint8_t> d = {
        9, 4, 0, 0, 1, 14, 1, 0, 0,                  // interface 0, video control
        18, 0x24, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0,  // camera terminal, id 1
        9, 0x24, 0x03, 2, 0x01, 0x01, 0, 5, 0,       // output terminal, id 2
    };
    std::vector<uint8_t> xu = {26, 0x24, 0x06, 4};   // extension unit, id 4
    xu.insert(xu.end(), guid, guid + 16);
    xu.insert(xu.end(), {1, 1, 5, 1, 1, 0});
    std::vector<uint8_t> other = xu;
    other[3] = 6;
    other[4] ^= 0xFF;                                // another maker's unit, id 6
    d.insert(d.end(), other.begin(), other.end());
    d.insert(d.end(), xu.begin(), xu.end());

    UvcUnits u = FindUvcUnits(d.data(), d.size(), guid);
    EXPECT_EQ(u.cameraTerminal, 1);
    EXPECT_EQ(u.makerExtension, 4);

    // A descriptor claiming more bytes than there are, or none, ends the walk.
    std::vector<uint8_t> cut(d.begin(), d.begin() + 27);
    cut.insert(cut.end(), {200, 0x24, 0x06, 4});
    u = FindUvcUnits(cut.data(), cut.size(), guid);
    EXPECT_EQ(u.cameraTerminal, 1);
    EXPECT_EQ(u.makerExtension, 0);
    const uint8_t zero[] = {0, 0x24, 0x06, 4};
    EXPECT_EQ(FindUvcUnits(zero, sizeof zero, guid).cameraTerminal, 0);
    EXPECT_EQ(FindUvcUnits(nullptr, 10, guid).makerExtension, 0);
}
