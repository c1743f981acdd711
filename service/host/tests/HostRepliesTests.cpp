/*
 * Checks the host reply builders and the keyboard-handler record. FrameReply wraps a payload in
 * STX/ETX and, for three wrapper bytes, in an outer pair. DeviceInfoReply frames the payload of
 * the first store record marked for query, or ESC E when there is none. DeviceInfoPayload builds
 * that payload from one DeviceRecord, and the tests check its field order and its bounded reads.
 * KeyboardHandlerRecord packs three texts into fixed zero-padded fields, flags each text that had
 * to be cut, and Decode reads the fields back.
 */
#include "HostReplies.h"
#include "HostTestSupport.h"
#include "KeyboardHandlerRecord.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace hosttest;
using hostlink::DeviceInfoPayload;
using hostlink::FrameReply;
using hostlink::DeviceInfoReply;
using platform::testing::TempRoot;

TEST(FrameReply, wrappers_and_their_closing_bytes)
{
    // Only 0x0E, 0x1C and 0x1E add outer bytes. 0x02, 0 and 'x' all give the bare STX…ETX form.
    const struct {
        uint8_t wrapper;
        std::string framed;
    } cases[] = {
        {0x0E, SO + STX + "P" + ETX + SI}, {0x1C, FS + STX + "P" + ETX + GS}, {0x1E, RS + STX + "P" + ETX + US},
        {0x02, STX + "P" + ETX},           {0, STX + "P" + ETX},               {'x', STX + "P" + ETX},
    };
    // The wrapper is streamed as an int so a failure names its case.
    for (const auto& c : cases)
        EXPECT_EQ(FrameReply("P", c.wrapper), c.framed) << int(c.wrapper);
    // An empty payload still gets both STX and ETX.
    EXPECT_EQ(FrameReply("", hostlink::STX), STX + ETX);
}

TEST(DeviceInfoReply, first_reported_record_in_slot_order_or_esc_e)
{
    // Declared first, so it is destroyed after the store.
    TempRoot root;
    COwnedDeviceInfoStore store;
    // An empty store answers ESC E, framed by the same wrapper rules.
    EXPECT_EQ(DeviceInfoReply(store, 0x02, "v1"), STX + ESC + "E" + ETX);
    EXPECT_EQ(DeviceInfoReply(store, 0x1C, "v1"), FS + STX + ESC + "E" + ETX + GS);

    // Slot 0 is not reported (AddToQuery 0), slot 1 is, slot 2 would be.
    ASSERT_EQ(store.DeviceInfoStoreAppend("p0", "TARSEL", "GLR708", "1.0", "1", "SFD", "GLR", 0), 0);
    EXPECT_EQ(DeviceInfoReply(store, 0x02, "v1"), STX + ESC + "E" + ETX);
    ASSERT_EQ(store.DeviceInfoStoreAppend("p1", "TARSEL", "OCR52x", "QL 1.23", "0123456789", "SFD", "OCR", 1), 1);
    ASSERT_EQ(store.DeviceInfoStoreAppend("p2", "HHP", "IT4600", "2", "9", "SFD", "GLR", 1), 2);
    // Field order is VD make, MD model, HD, PV version, UD the passed text, SN serial, PM. "QL
    // 1.23" becomes "QL1.23", so the space is dropped from PV only, while UD keeps "Beta v2.0.1"
    // as given.
    EXPECT_EQ(DeviceInfoReply(store, 0x02, "Beta v2.0.1"),
              STX + "VDTARSEL#MDOCR52x#HDSFD#PVQL1.23#UDBeta v2.0.1#SN0123456789#PMOCR" + ETX);
    EXPECT_EQ(DeviceInfoReply(store, 0x0E, "v"), SO + STX + "VDTARSEL#MDOCR52x#HDSFD#PVQL1.23#UDv#SN0123456789#PMOCR" + ETX + SI);
    store.DeviceInfoStoreRemove(1);
    // With slot 1 gone, slot 2 is the first reported record, so its fields answer.
    EXPECT_EQ(DeviceInfoReply(store, 0x02, "v"), STX + "VDHHP#MDIT4600#HDSFD#PV2#UDv#SN9#PMGLR" + ETX);

    // Fields filled to the last byte are read only as far as their arrays go.
    DeviceRecord full;
    std::fill(std::begin(full.Make), std::end(full.Make), 'x');
    std::fill(std::begin(full.Model), std::end(full.Model), 'x');
    std::fill(std::begin(full.Version), std::end(full.Version), 'x');
    std::fill(std::begin(full.SerialNo), std::end(full.SerialNo), 'x');
    std::fill(std::begin(full.HardwareFamily), std::end(full.HardwareFamily), 'x');
    std::fill(std::begin(full.PossibleModes), std::end(full.PossibleModes), 'x');
    EXPECT_EQ(DeviceInfoPayload(&full, "v"), "VD" + std::string(8, 'x') + "#MD" + std::string(9, 'x') + "#HD" +
                                                 std::string(4, 'x') + "#PV" + std::string(11, 'x') + "#UDv#SN" +
                                                 std::string(11, 'x') + "#PM" + std::string(13, 'x'));
}

TEST(KeyboardHandlerRecord, layout_of_the_1280_bytes)
{
    const KeyboardHandlerRecord record("Notepad", "Untitled - Notepad", "P<UTO\r");
    const auto& b = record.Bytes();
    // Three fields: class name at 0, window name at 128, data at 256 up to byte 1279.
    ASSERT_EQ(b.size(), 1280u);
    EXPECT_EQ(std::memcmp(b.data(), "Notepad\0", 8), 0);
    EXPECT_EQ(std::memcmp(b.data() + 128, "Untitled - Notepad\0", 19), 0);
    EXPECT_EQ(std::memcmp(b.data() + 256, "P<UTO\r\0", 7), 0);
    size_t nonzero = 0;
    for (uint8_t byte : b)
        nonzero += byte != 0;
    // 7 + 18 + 6 = 31 text bytes. Every other byte, terminators included, is zero.
    EXPECT_EQ(nonzero, 7u + 18u + 6u) << "the rest of every field is zero";
    EXPECT_EQ(record.Cut(), 0u);

    std::string cls, win, data;
    ASSERT_TRUE(KeyboardHandlerRecord::Decode(b.data(), b.size(), cls, win, data));
    EXPECT_EQ(cls, "Notepad");
    EXPECT_EQ(win, "Untitled - Notepad");
    EXPECT_EQ(data, "P<UTO\r");
    // One byte short of 1280 is rejected.
    EXPECT_FALSE(KeyboardHandlerRecord::Decode(b.data(), 1279, cls, win, data));
}

TEST(KeyboardHandlerRecord, texts_that_do_not_fit_are_cut_to_their_field)
{
    const struct {
        size_t classLength, windowLength, dataLength;
        uint32_t cut;
    } cases[] = {
        {127, 127, 1023, 0},
        {128, 0, 0, KeyboardHandlerRecord::kCutClassName},
        {0, 500, 0, KeyboardHandlerRecord::kCutWindowName},
        {0, 0, 1024, KeyboardHandlerRecord::kCutData},
        {4000, 4000, 70000, 7},
    };
    for (const auto& c : cases) {
        const KeyboardHandlerRecord record(std::string(c.classLength, 'c'), std::string(c.windowLength, 'w'),
                                           std::string(c.dataLength, 'd'));
        EXPECT_EQ(record.Cut(), c.cut) << c.classLength << "/" << c.windowLength << "/" << c.dataLength;
        const auto& b = record.Bytes();
        // The last byte of each field stays zero even when its text was cut.
        EXPECT_EQ(b[127], 0);
        EXPECT_EQ(b[255], 0);
        EXPECT_EQ(b[1279], 0);
        std::string cls, win, data;
        ASSERT_TRUE(KeyboardHandlerRecord::Decode(b.data(), b.size(), cls, win, data));
        EXPECT_EQ(cls.size(), std::min<size_t>(c.classLength, 127));
        EXPECT_EQ(win.size(), std::min<size_t>(c.windowLength, 127));
        EXPECT_EQ(data.size(), std::min<size_t>(c.dataLength, 1023));
    }
}
