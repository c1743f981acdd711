/*
 * Checks the virtual USB presence mechanism. A held PresenceFile shows up in
 * EnumeratePresentDevices and disappears on Remove. Stray or unheld files in the directory are
 * ignored. FormatPresence and ParsePresence round-trip a device and refuse malformed text. Each
 * test that touches the directory keeps a TempRoot alive for its whole body.
 */
#include "usb/VirtualUsb.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace platform::usb;
using platform::testing::TempRoot;

TEST(VirtualUsb, presence_file_is_seen_while_held_and_gone_when_removed)
{
    TempRoot root;
    // Before any presence file is created, enumeration finds nothing.
    EXPECT_TRUE(EnumeratePresentDevices().empty());
    PresenceFile first, second;
    std::string error;
    ASSERT_TRUE(first.Create(0x0DB5, 0x0138, "CR01", error)) << error;
    ASSERT_TRUE(second.Create(0x0DB5, 0x0128, "", error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(VirtualUsbDirectory().c_str(), &st), 0);
    // The directory must be private to its owner: the permission bits are exactly 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::vector<PresentDevice> present = EnumeratePresentDevices();
    ASSERT_EQ(present.size(), 2u);
    // Devices are expected in creation order, and the empty serial of the second one is accepted.
    EXPECT_EQ(present[0].vendorId, 0x0DB5);
    EXPECT_EQ(present[0].productId, 0x0138);
    EXPECT_EQ(present[0].serialNumber, "CR01");
    EXPECT_EQ(present[1].productId, 0x0128);

    // Removing the first file leaves only the second, product 0x0128.
    first.Remove();
    present = EnumeratePresentDevices();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].productId, 0x0128);
}

TEST(VirtualUsb, a_file_nobody_holds_or_that_does_not_parse_is_absent)
{
    TempRoot root;
    PresenceFile held;
    std::string error;
    ASSERT_TRUE(held.Create(0x0DB5, 0x0138, "", error)) << error;
    // Left behind by a simulator that died, and files that are not presence
    // files at all.
    const struct {
        const char* name;
        const char* text;
    } files[] = {
        {"1-1", "vendor=0db5\nproduct=0128\nserial=\n"},
        {"notes.txt", "vendor=0db5\nproduct=0128\n"},
        {".9-9", "vendor=0db5\nproduct=0128\n"},
    };
    // These files are written directly, so nothing holds them; only the file created through
    // PresenceFile counts.
    for (const auto& f : files)
        std::ofstream(VirtualUsbDirectory() + "/" + f.name) << f.text;
    const std::vector<PresentDevice> present = EnumeratePresentDevices();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].productId, 0x0138);
}

TEST(VirtualUsb, presence_text_round_trip_and_refusals)
{
    PresentDevice d;
    d.vendorId = 0x0DB5;
    d.productId = 0x0128;
    d.serialNumber = "X 1";
    PresentDevice back;
    ASSERT_TRUE(ParsePresence(FormatPresence(d), back));
    EXPECT_EQ(back.vendorId, 0x0DB5);
    EXPECT_EQ(back.productId, 0x0128);
    EXPECT_EQ(back.serialNumber, "X 1");
    // Each of these is refused in turn: no product, no vendor, a vendor that does not fit in 16
    // bits, and a serial with a control byte.
    for (const char* text : {"vendor=0db5\n", "product=0128\n", "vendor=10000\nproduct=1\n",
                             "vendor=0db5\nproduct=0128\nserial=a\x01\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParsePresence(text, back));
    }
    // A 5000-character serial is refused as well.
    EXPECT_FALSE(ParsePresence("vendor=0db5\nproduct=0128\nserial=" + std::string(5000, 'a') + "\n", back));
}
