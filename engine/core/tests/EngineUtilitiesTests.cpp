/*
 * Tests the engine helpers: product ids read from device paths, system error texts, saving and
 * restoring the grey frame store, and the order in which EngineStatics clears, keeps and destroys
 * its stores, tables and adopted engine.
 */
#include "CFaceFinder.h"
#include "EngineStatics.h"
#include "EngineTiming.h"
#include "EngineUtilities.h"
#include "FrameStores.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(EngineUtilities, product_id_from_device_paths)
{
    struct Case {
        const char* path;
        int pid;
    } cases[] = {
        {"\\\\?\\usb#vid_0db5&pid_2005&mi_00#6&1a2b#{65e8773d}", 0x2005},
        {"\\\\?\\usb#vid_0db5&pid_01ab#x", 0x01AB},
        {"\\\\?\\usb#vid_0db5&pid_01AB#x", 0x01AB},
        {"\\\\?\\usb#vid_0db5&pid_beef", 0xBEEF},
        {"pid_12", 0x12},   // the text ends early
        {"pid_", 0},
        {"pid_zz12", 0},
        {"\\\\?\\usb#vid_0db5&PID_2005", 0},
        {"", 0},
    };
    // Only lowercase "pid_" is matched; the hex digits after it may be upper or lower case, and a
    // path with no digits or no match gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(pidFromDevicePath(c.path), c.pid) << c.path;
}

TEST(EngineUtilities, error_texts_are_trimmed)
{
    EXPECT_EQ(windowsErrorText(2), "No such file or directory");
    EXPECT_FALSE(windowsErrorText(123456).empty());
}

TEST(EngineUtilities, grey_store_region_is_saved_and_restored)
{
    uint8_t* grey = FrameStores::Instance().Grey();
    // Marks a byte in every 97th row, each at a different column, so a restore that mixes up rows
    // fails.
    for (int row = 0; row < 960; row += 97)
        grey[row * FrameStores::kGreyStride + (row % 1280)] = static_cast<uint8_t>(row);
    grey[1279] = 0x5A;
    grey[1280] = 0x77; // outside the saved region
    saveGreyStore();
    const std::vector<uint8_t> before(grey, grey + FrameStores::kGreyBytes);
    std::memset(grey, 0xEE, FrameStores::kGreyStride * 960);
    restoreGreyStore();
    for (int row = 0; row < 960; ++row)
        ASSERT_EQ(std::memcmp(grey + row * FrameStores::kGreyStride, before.data() + row * FrameStores::kGreyStride, 1280), 0)
            << row;
    // Byte 1280 lies past the 1280 saved bytes of row 0, so the restore leaves the 0xEE there.
    EXPECT_EQ(grey[1280], 0xEE);
}

namespace {
struct FakeEngine : EngineObject {
    bool* alive;
    CFaceFinder* finder;
    explicit FakeEngine(bool* flag, CFaceFinder* faceFinder = nullptr) : alive(flag), finder(faceFinder)
    {
        *alive = true;
    }
    // Runs when the engine is replaced or the statics go; it writes to the colour store and the
    // face finder, so both must still be alive at that point.
    ~FakeEngine() override
    {
        // The stores and the face finder are still there while the engine goes.
        FrameStores::Instance().Colour()[0] = 1;
        if (finder != nullptr)
            finder->ClearFaceRect();
        *alive = false;
    }
};
} // namespace

TEST(EngineStatics, building_clears_the_tables_and_the_owner_destroys_the_engine_first)
{
    FrameStores::Instance().Colour()[100] = 9;
    StopwatchStartOnce(51);
    bool alive = false;
    {
        EngineStatics statics;
        EXPECT_EQ(FrameStores::Instance().Colour()[100], 0);
        StopwatchStart(51); // the latch was reset with the table
        statics.AdoptEngine(std::make_unique<FakeEngine>(&alive));
        EXPECT_TRUE(alive);
        bool second = false;
        // Adopting a second engine destroys the first one at once.
        statics.AdoptEngine(std::make_unique<FakeEngine>(&second, &statics.FaceFinder()));
        EXPECT_FALSE(alive);
        alive = second;
        EXPECT_NE(statics.Engine(), nullptr);
    }
    // The write from the destructor is still there after the statics went, so the colour store is
    // not cleared on the way out.
    EXPECT_EQ(FrameStores::Instance().Colour()[0], 1);
}
