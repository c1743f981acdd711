/*
 * Tests the routines that move pixels between matrices and the FrameStores singleton, which holds
 * a grey store and a three-channel colour store with their own row strides. The routines turn a
 * top-left region or an image through 180 degrees, write an image into both stores, or complete
 * both stores from grey pixels already placed in the grey store. They also copy store regions out
 * into matrices, optionally halving them. Where a StoreRoad is taken, the tests run Widest and
 * Plain on the same input and demand the same bytes. Every test shares the one singleton, so each
 * test first sets the bytes it relies on.
 */
#include "FrameStoreCopies.h"

#include "FrameStores.h"
#include "ImageHalving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// These helpers address pixel (x, y) through the store strides; colour returns the first of the
// pixel's three bytes.
uint8_t& grey(int x, int y) { return FrameStores::Instance().Grey()[y * FrameStores::kGreyStride + x]; }
uint8_t* colour(int x, int y) { return FrameStores::Instance().Colour() + y * FrameStores::kColourStride + 3 * x; }

TEST(FrameStoreCopies, turning_a_region_moves_its_corners_and_leaves_the_rest)
{
    std::memset(FrameStores::Instance().Grey(), 0, FrameStores::kGreyBytes);
    // Three corners of the 50 × 100 region are marked, plus one byte just past the region's right
    // edge and one just past its bottom edge. A half turn sends (x, y) to (99 − x, 49 − y) and
    // must leave the outside bytes alone.
    grey(0, 0) = 10;   // top-left of the region
    grey(99, 0) = 20;  // top-right
    grey(0, 49) = 30;  // bottom-left
    grey(100, 0) = 40; // just outside, right
    grey(0, 50) = 50;  // just outside, below
    turnGreyStore180(50, 100);
    EXPECT_EQ(grey(99, 49), 10);
    EXPECT_EQ(grey(0, 49), 20);
    EXPECT_EQ(grey(99, 0), 30);
    // (99, 49) held 0 before the turn, so (0, 0) now holds 0.
    EXPECT_EQ(grey(0, 0), 0);
    EXPECT_EQ(grey(100, 0), 40);
    EXPECT_EQ(grey(0, 50), 50);
    // Two half turns cancel, so the first pixels come back.
    turnGreyStore180(50, 100);
    EXPECT_EQ(grey(0, 0), 10);
    EXPECT_EQ(grey(99, 0), 20);
}

TEST(FrameStoreCopies, a_turn_is_the_region_flipped_both_ways)
{
    // Odd and even counts of rows (a middle row of its own) and columns (a
    // tail of less than eight).
    struct Size {
        int rows, columns;
    } sizes[] = {{1, 1},   {2, 7},   {3, 8},    {5, 13},    {4, 31},    {3, 32},
                 {2, 33},  {7, 65},  {50, 100}, {961, 1281}, {FrameStores::kHeight, FrameStores::kWidth}};
    // The sizes cover a single pixel, odd row counts whose middle row maps onto itself, column
    // counts just under, at and over 8 and 32, and the whole store.
    for (const StoreRoad road : {StoreRoad::Widest, StoreRoad::Plain})
        for (const Size& size : sizes) {
            uint8_t* const store = FrameStores::Instance().Grey();
            // The whole store is refilled with the same pattern before each size, so expected
            // starts from known bytes and any misplaced byte shows.
            for (size_t i = 0; i < FrameStores::kGreyBytes; ++i)
                store[i] = static_cast<uint8_t>((i * 7919u) >> 3);
            // whole wraps the store without copying, so it sees the turn done in place. expected
            // is a clone with only its region flipped, and comparing all of whole also checks the
            // bytes outside the region.
            const cv::Mat whole(FrameStores::kHeight, FrameStores::kWidth, CV_8UC1, store, FrameStores::kGreyStride);
            cv::Mat expected = whole.clone();
            const cv::Rect region(0, 0, size.columns, size.rows);
            cv::flip(whole(region), expected(region), -1);
            turnGreyStore180(size.rows, size.columns, road);
            SCOPED_TRACE(::testing::Message() << size.rows << " x " << size.columns
                                              << (road == StoreRoad::Widest ? ", widest" : ", plain"));
            EXPECT_EQ(cv::countNonZero(whole != expected), 0);
        }
}

TEST(FrameStoreCopies, a_turned_image_is_the_library_flip_about_both_axes)
{
    // Grey images around the widths of a vector and a word, alone and as
    // views into larger ones; an image of three channels goes to the
    // library.
    const cv::Size sizes[] = {{1, 1}, {7, 2}, {8, 3}, {31, 4}, {32, 1}, {33, 5}, {64, 3}, {100, 9}, {1281, 300}};
    cv::RNG rng(61);
    for (const StoreRoad road : {StoreRoad::Widest, StoreRoad::Plain})
        for (const cv::Size& size : sizes)
            for (const int margin : {0, 5}) {
                SCOPED_TRACE(::testing::Message() << size << ", margin " << margin
                                                  << (road == StoreRoad::Widest ? ", widest" : ", plain"));
                // With margin 5, image is a view whose row step is wider than its width, so the
                // turn must follow the step rather than read the pixels as contiguous.
                cv::Mat whole(size.height + 2 * margin, size.width + 2 * margin, CV_8UC1);
                rng.fill(whole, cv::RNG::UNIFORM, 0, 256);
                const cv::Mat image = whole(cv::Rect(margin, margin, size.width, size.height));
                cv::Mat expected, turned;
                cv::flip(image, expected, -1);
                turnImage180(image, turned, road);
                ASSERT_EQ(turned.size(), expected.size());
                EXPECT_EQ(cv::countNonZero(turned != expected), 0);
            }
    // A three-channel image also turns, and it keeps its type.
    cv::Mat colour(5, 9, CV_8UC3);
    rng.fill(colour, cv::RNG::UNIFORM, 0, 256);
    cv::Mat expected, turned;
    cv::flip(colour, expected, -1);
    turnImage180(colour, turned);
    ASSERT_EQ(turned.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(turned, expected, cv::NORM_INF), 0);
}

TEST(FrameStoreCopies, a_turn_beyond_the_store_is_cut_and_an_empty_one_does_nothing)
{
    std::memset(FrameStores::Instance().Grey(), 0, FrameStores::kGreyBytes);
    grey(0, 0) = 7;
    // Zero rows or negative columns leave the store untouched.
    turnGreyStore180(0, 100);
    turnGreyStore180(100, -1);
    EXPECT_EQ(grey(0, 0), 7);
    // Oversized arguments are cut to the store, so the whole store turns and (0, 0) moves to the
    // last pixel.
    turnGreyStore180(5000, 5000); // the whole store
    EXPECT_EQ(grey(FrameStores::kWidth - 1, FrameStores::kHeight - 1), 7);
    EXPECT_EQ(grey(0, 0), 0);
}

TEST(FrameStoreCopies, the_working_image_goes_into_both_stores_by_its_green_channel)
{
    std::memset(FrameStores::Instance().Grey(), 99, FrameStores::kGreyBytes);
    std::memset(FrameStores::Instance().Colour(), 99, FrameStores::kColourBytes);
    // Every pixel's green is 2, except at (3, 2) where it is 8. Only green reaches the stores: the
    // grey store gets it, and the colour pixel gets it in all three bytes.
    cv::Mat image(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    image.at<cv::Vec3b>(2, 3) = cv::Vec3b(7, 8, 9);
    writeImageToStores(image);
    EXPECT_EQ(grey(0, 0), 2);
    EXPECT_EQ(grey(3, 2), 8);
    // Bytes outside the image held 99 and must now be 0 in both stores.
    EXPECT_EQ(grey(4, 0), 0); // beyond the image: 0
    EXPECT_EQ(grey(0, 3), 0);
    EXPECT_EQ(colour(3, 2)[0], 8);
    EXPECT_EQ(colour(3, 2)[2], 8);
    EXPECT_EQ(colour(4, 0)[1], 0);
    // The rest of the image's rows and every row below, to the stores' ends.
    EXPECT_EQ(grey(2047, 2), 0);
    EXPECT_EQ(colour(2047, 2)[2], 0);
    EXPECT_EQ(grey(2047, 1535), 0);
    EXPECT_EQ(colour(2047, 1535)[2], 0);
    // A one-channel image goes into the grey store as it is and into every channel of the colour
    // store.
    cv::Mat grey1(2, 2, CV_8UC1, cv::Scalar(55));
    writeImageToStores(grey1);
    EXPECT_EQ(grey(1, 1), 55);
    EXPECT_EQ(colour(1, 1)[1], 55);
}

TEST(FrameStoreCopies, a_region_copy_is_cut_to_the_store)
{
    // The store's last pixel is (2047, 1535). A 100 × 100 region from (2040, 1530) is therefore
    // cut to 8 columns and 6 rows, and the copy's last pixel is the store's last.
    FrameStores::Instance().ClearColour();
    colour(2047, 1535)[0] = 5;
    colour(10, 20)[2] = 6;
    cv::Mat m = copyStoreRegionToMat(2040, 1530, 100, 100);
    ASSERT_EQ(m.cols, 8);
    ASSERT_EQ(m.rows, 6);
    EXPECT_EQ(m.at<cv::Vec3b>(5, 7)[0], 5);
    m = copyStoreRegionToMat(10, 20, 3, 2);
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0)[2], 6);
    // A region lying wholly outside the store, past either edge, gives an empty matrix.
    EXPECT_TRUE(copyStoreRegionToMat(3000, 0, 10, 10).empty());
    EXPECT_TRUE(copyStoreRegionToMat(-20, -20, 10, 10).empty());
}

TEST(FrameStoreCopies, a_grey_image_in_the_store_completes_both_stores_as_writing_it_does)
{
    // Sizes from none to beyond the stores (cut to them), rows shorter and
    // longer than a vector, with what the stores held before differing
    // between the two ways and the two roads of completing them.
    struct Size {
        int rows, columns;
    } sizes[] = {{0, 0},     {1, 1},      {3, 4}, {5, 0}, {2, 15}, {4, 16}, {7, 17}, {9, 1000}, {961, 1281},
                 {FrameStores::kHeight, FrameStores::kWidth}, {1600, 2100}};
    cv::RNG rng(61);
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.columns));
        cv::Mat image(size.rows, size.columns, CV_8UC1);
        if (!image.empty())
            rng.fill(image, cv::RNG::UNIFORM, 0, 256);
        // The image's pixels, in all three channels of the colour store, and
        // 0 everywhere else.
        const cv::Rect area = cv::Rect(0, 0, size.columns, size.rows) &
                              cv::Rect(0, 0, FrameStores::kWidth, FrameStores::kHeight);
        // area is the image cut to the store. For 1600 × 2100 it is the whole store; for 0 × 0 or
        // 5 × 0 it is empty and nothing is written.
        std::vector<uint8_t> wantGrey(FrameStores::kGreyBytes, 0);
        std::vector<uint8_t> wantColour(FrameStores::kColourBytes, 0);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const uint8_t g = image.at<uint8_t>(y, x);
                wantGrey[y * FrameStores::kGreyStride + x] = g;
                for (int c = 0; c < 3; ++c)
                    wantColour[y * FrameStores::kColourStride + 3 * x + c] = g;
            }
        // Both stores start nonzero, so a match proves that every byte outside the image was
        // cleared.
        std::memset(FrameStores::Instance().Grey(), 99, FrameStores::kGreyBytes);
        std::memset(FrameStores::Instance().Colour(), 98, FrameStores::kColourBytes);
        writeImageToStores(image);
        EXPECT_EQ(std::memcmp(wantGrey.data(), FrameStores::Instance().Grey(), FrameStores::kGreyBytes), 0);
        EXPECT_EQ(std::memcmp(wantColour.data(), FrameStores::Instance().Colour(), FrameStores::kColourBytes), 0);
        for (const StoreRoad road : {StoreRoad::Widest, StoreRoad::Plain}) {
            SCOPED_TRACE(road == StoreRoad::Widest ? "widest" : "plain");
            // Before each road, the stores hold bytes that differ from the bytes before
            // writeImageToStores and from the other road's, so leftover bytes cannot match by
            // chance.
            std::memset(FrameStores::Instance().Grey(), road == StoreRoad::Widest ? 17 : 15, FrameStores::kGreyBytes);
            std::memset(FrameStores::Instance().Colour(), 16, FrameStores::kColourBytes);
            // The image is placed in the grey store's top-left through a view.
            // completeStoresFromGrey must then leave both stores exactly as writeImageToStores
            // did.
            if (!area.empty())
                image(area).copyTo(greyStoreMat()(area));
            completeStoresFromGrey(size.rows, size.columns, road);
            EXPECT_EQ(std::memcmp(wantGrey.data(), FrameStores::Instance().Grey(), FrameStores::kGreyBytes), 0);
            EXPECT_EQ(std::memcmp(wantColour.data(), FrameStores::Instance().Colour(), FrameStores::kColourBytes), 0);
        }
    }
}

// Both stores whole, as one number.
size_t storesDigest()
{
    FrameStores& stores = FrameStores::Instance();
    const std::hash<std::string_view> digest;
    // The grey hash is multiplied by 31 before the XOR, so two equal hashes do not cancel to 0.
    return digest(std::string_view(reinterpret_cast<const char*>(stores.ColourToRead()), FrameStores::kColourBytes)) ^
           (digest(std::string_view(reinterpret_cast<const char*>(stores.Grey()), FrameStores::kGreyBytes)) * 31);
}

TEST(FrameStoreCopies, completing_frame_after_frame_clears_what_each_writer_wrote)
{
    // Frames written into the colour store as the camera writes them (its
    // rows x columns marked), by a writer that marks nothing, or not at
    // all, then a grey image completed; the widest road clears only what
    // was written since the last completion, the plain one every byte.
    enum class Writer { Marked, Unmarked, None, Cleared };
    struct Step {
        Writer writer;
        int frameRows, frameColumns; // what the writer writes
        int rows, columns;           // the grey image completed
    } steps[] = {
        {Writer::Marked, 960, 1280, 700, 1000},     {Writer::Marked, 960, 1280, 1000, 1400},
        {Writer::None, 0, 0, 300, 200},             {Writer::Unmarked, 10, 10, 500, 500},
        {Writer::Marked, 100, 2048, 900, 100},      {Writer::None, 0, 0, 0, 0},
        {Writer::Marked, 1536, 2048, 1536, 2048},   {Writer::Marked, 480, 640, 200, 300},
        {Writer::Cleared, 0, 0, 5, 3},              {Writer::Marked, 2000, 3000, 17, 1},
        {Writer::Marked, 33, 7, 1, 2047},
    };
    // Index 0 collects the plain road's digest after each step and index 1 the widest road's,
    // selected by road == Widest.
    std::vector<size_t> digests[2];
    for (const StoreRoad road : {StoreRoad::Plain, StoreRoad::Widest}) {
        SCOPED_TRACE(road == StoreRoad::Widest ? "widest" : "plain");
        // Reseeding with 67 for each road makes both runs write the same frames and grey images.
        // Equal digests step by step then mean the two roads left identical stores.
        cv::RNG rng(67);
        FrameStores::Instance().ClearColour();
        std::memset(FrameStores::Instance().Grey(), 0, FrameStores::kGreyBytes);
        for (const Step& step : steps) {
            cv::Mat frame;
            switch (step.writer) {
            // The frame is taken through colourStoreRegion, the writer the test treats as marking
            // its rows × columns.
            case Writer::Marked: frame = colourStoreRegion(step.frameRows, step.frameColumns); break;
            // The last rows and columns of the store, marked as the whole.
            case Writer::Unmarked:
                // The store's bottom-right corner is written through a plain view with no mark.
                // Both roads must still clear it, since their digests must match.
                frame = colourStoreMat()(cv::Rect(FrameStores::kWidth - step.frameColumns,
                                                  FrameStores::kHeight - step.frameRows, step.frameColumns,
                                                  step.frameRows));
                break;
            case Writer::None: break;
            case Writer::Cleared: FrameStores::Instance().ClearColour(); break;
            }
            // Frame bytes are drawn from 1 to 255, so any byte a completion fails to clear stays
            // nonzero.
            if (!frame.empty())
                rng.fill(frame, cv::RNG::UNIFORM, 1, 256);
            const cv::Rect area = cv::Rect(0, 0, step.columns, step.rows);
            if (!area.empty()) {
                cv::Mat grey = greyStoreMat()(area);
                rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
            }
            completeStoresFromGrey(step.rows, step.columns, road);
            digests[road == StoreRoad::Widest].push_back(storesDigest());
        }
    }
    ASSERT_EQ(digests[0].size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(digests[0][i], digests[1][i]) << "after step " << i;
    // The last completion leaves one row of 2047 pixels and nothing else.
    const uint8_t* colour = FrameStores::Instance().ColourToRead();
    // The last step completes 1 row of 2047 pixels, so only the first 3 × 2047 colour bytes may be
    // nonzero. Everything after them must be 0, including the 33 × 7 frame written in that step.
    const size_t lastByte = 3 * 2047;
    EXPECT_EQ(std::count(colour + lastByte, colour + FrameStores::kColourBytes, uint8_t{0}),
              static_cast<std::ptrdiff_t>(FrameStores::kColourBytes - lastByte));
}

TEST(FrameStoreCopies, a_region_copy_into_a_matrix_writes_over_only_pixels_no_one_else_holds)
{
    // Noise fills 1300 × 970 pixels. Two known blocks then overwrite the top-left 40 × 30 and the
    // store's bottom-right 8 × 6 corner.
    FrameStores::Instance().ClearColour();
    cv::Mat noise = colourStoreMat()(cv::Rect(0, 0, 1300, 970));
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    colourStoreMat()(cv::Rect(0, 0, 40, 30)).setTo(cv::Scalar(1, 2, 3));
    colourStoreMat()(cv::Rect(2040, 1530, 8, 6)).setTo(cv::Scalar(4, 5, 6));
    struct Case {
        const char* what;
        cv::Size held;     // the matrix's size before (empty: none)
        bool shared;       // another matrix shares its pixels
        cv::Rect region;   // asked for
        bool samePixels;   // its own pixels are written over
        cv::Size result;   // the copy's size (cut to the store)
    } cases[] = {
        {"nothing held", {0, 0}, false, {0, 0, 40, 30}, false, {40, 30}},
        {"held alone, the same size", {40, 30}, false, {0, 0, 40, 30}, true, {40, 30}},
        {"shared, the same size", {40, 30}, true, {0, 0, 40, 30}, false, {40, 30}},
        {"held alone, another size", {40, 31}, false, {0, 0, 40, 30}, false, {40, 30}},
        {"held alone, cut to the store's corner", {8, 6}, false, {2040, 1530, 100, 100}, true, {8, 6}},
        {"held alone, nothing of it in the store", {40, 30}, false, {3000, 0, 10, 10}, false, {0, 0}},
        {"held alone, a frame of noise", {1281, 961}, false, {0, 0, 1281, 961}, true, {1281, 961}},
        {"too small to halve", {0, 0}, false, {2, 3, 4, 3}, false, {4, 3}},
    };
    // The copy alone, and the copy made while the region is halved: the
    // same copy, and the halving's image HalveImage's of it.
    for (const bool halving : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (halving ? ", halving" : ""));
            cv::Mat into;
            // into starts empty or as its own buffer of 9s at the held size. before records its
            // pixel pointer, which shows whether the copy wrote over it.
            if (!c.held.empty())
                into = cv::Mat(c.held, CV_8UC3, cv::Scalar(9, 9, 9));
            const uint8_t* const before = into.data;
            // In the shared case, sharer adds a second reference to into's pixels. The copy must
            // then take new pixels and leave the sharer's 9s in place.
            cv::Mat sharer = c.shared ? into : cv::Mat();
            // halved starts as a 7 × 7 matrix of 8s, so a halving that writes nothing, or writes
            // the wrong size, is caught.
            cv::Mat halved(7, 7, CV_8UC3, cv::Scalar(8, 8, 8));
            if (halving)
                copyStoreRegionHalving(c.region.x, c.region.y, c.region.width, c.region.height, into, halved);
            else
                copyStoreRegionInto(c.region.x, c.region.y, c.region.width, c.region.height, into);
            ASSERT_EQ(into.size(), c.result);
            // When none of the region lies in the store, into and halved both end up empty.
            if (c.result.empty()) {
                EXPECT_TRUE(into.empty());
                EXPECT_TRUE(!halving || halved.empty());
                continue;
            }
            // Pixels are reused only when into already has the result's size and is the sole
            // holder of them; otherwise a new buffer is taken.
            EXPECT_EQ(into.data == before, c.samePixels);
            const cv::Mat want = copyStoreRegionToMat(c.region.x, c.region.y, c.region.width, c.region.height);
            EXPECT_EQ(cv::norm(into, want, cv::NORM_INF), 0);
            if (c.shared) {
                EXPECT_EQ(cv::countNonZero(sharer.reshape(1) != 9), 0); // the sharer keeps its pixels
            }
            cv::Mat wantHalved;
            // halved must equal HalveImage applied to the plain copy. Where HalveImage returns
            // false, halved must come back empty.
            if (halving && HalveImage(want, wantHalved)) {
                ASSERT_EQ(halved.size(), wantHalved.size());
                EXPECT_EQ(cv::norm(halved, wantHalved, cv::NORM_INF), 0);
            } else if (halving) {
                EXPECT_TRUE(halved.empty());
            }
        }
}

} // namespace
