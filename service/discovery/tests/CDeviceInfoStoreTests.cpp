// The device-information store: the reply parser, version and serial number
// normalisation, the 25 slots and the log lines.
#include "CDeviceInfoStore.h"

#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;

// The first two paths contain path texts from the known-device table. kPathUnknown contains none
// of them.
const std::string kPath0120 = "\\\\?\\hid#vid_0db5&pid_0120&mi_00#0&4&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kPath0137 = "\\\\?\\hid#vid_0db5&pid_0137&mi_00#0&5&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kPathUnknown = "\\\\?\\hid#vid_1234&pid_0001#0&6&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class DeviceInfoStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(common::testing::SetUpServiceLog(1)); }

    // Uses EXPECT rather than ASSERT, so a failed read reports the slot number and hands back a
    // default DeviceRecord.
    DeviceRecord Get(int slot)
    {
        DeviceRecord r;
        EXPECT_TRUE(store.DeviceInfoStoreGet(slot, r)) << "slot " << slot;
        return r;
    }

    // Declared before the store, so the store is destroyed first.
    platform::testing::TempRoot root;
    COwnedDeviceInfoStore store;
};

TEST_F(DeviceInfoStoreTest, known_device_table_finds_the_first_row_in_the_path)
{
    // Each path gets the first table row whose text it contains. Here that is row 5 for the 0120
    // path, row 6 for 0137, 13 for the executable path and 19 for the 0c2e path.
    EXPECT_EQ(store.DeviceInfoStoreGetIndex(kPath0120), 5);
    EXPECT_EQ(store.DeviceInfoStoreGetIndex(kPath0137), 6);
    EXPECT_EQ(store.DeviceInfoStoreGetIndex("C:\\Windows\\DocuvaneInterface.exe"), 13);
    EXPECT_EQ(store.DeviceInfoStoreGetIndex("\\\\?\\hid#vid_0c2e&pid_0b07#x"), 19);
    // Case-sensitive, as the system gives paths.
    EXPECT_EQ(store.DeviceInfoStoreGetIndex("\\\\?\\HID#VID_0DB5&PID_0120&MI_00"), -1);
    EXPECT_EQ(store.DeviceInfoStoreGetIndex(kPathUnknown), -1);
    EXPECT_NE(ServiceLogText().find("DeviceInfoStoreGetIndex::UNKNOWN DEVICE - DevicePath: " + kPathUnknown),
              std::string::npos);
}

TEST_F(DeviceInfoStoreTest, identification_reply_fields_replace_the_table_defaults)
{
    // The tags VD, MD, HD, PV, SN and PM each replace a default. The frame bytes at both ends are
    // dropped, and the spaces around " 4.07 " are removed. The store starts empty, so the record
    // takes slot 0.
    const int slot = store.DeviceInfoStoreAppendQueryString(
        kPath0137, "\x1C\x02VDTARSEL#MDOCR521#HDSFD#PV 4.07 #SN00123456#PMOCR/MSR\x03\x1D");
    ASSERT_EQ(slot, 0);
    const DeviceRecord r = Get(slot);
    EXPECT_STREQ(r.Make, "TARSEL");
    EXPECT_STREQ(r.Model, "OCR521");
    EXPECT_STREQ(r.HardwareFamily, "SFD");
    EXPECT_STREQ(r.Version, "4.07");
    EXPECT_STREQ(r.SerialNo, "00123456");
    EXPECT_STREQ(r.PossibleModes, "OCR/MSR");
    // The row says 0; with every field filled the record is reported.
    EXPECT_EQ(r.AddToQuery, 1);
    EXPECT_NE(ServiceLogText().find("DeviceInfoStoreAppend - Adding - Make: TARSEL, Model: OCR521, Version: 4.07, "
                                    "SerialNo: 00123456, HardwareFamily: SFD, PossibleModes: OCR/MSR, AddToQuery: TRUE"),
              std::string::npos);
}

TEST_F(DeviceInfoStoreTest, reply_with_only_some_tags_keeps_the_other_defaults)
{
    // Unknown tags and empty or two-letter fields are skipped.
    const int slot = store.DeviceInfoStoreAppendQueryString(kPath0120, "\x02##PV2.10#XXjunk#SN#VD\x03");
    ASSERT_GE(slot, 0);
    const DeviceRecord r = Get(slot);
    EXPECT_STREQ(r.Make, "TARSEL");
    EXPECT_STREQ(r.Model, "MSR/OCR");
    EXPECT_STREQ(r.HardwareFamily, "MFD");
    EXPECT_STREQ(r.Version, "2.10");
    EXPECT_STREQ(r.SerialNo, "");
    EXPECT_STREQ(r.PossibleModes, "MSR/OCR");
    EXPECT_EQ(r.AddToQuery, 1);
}

TEST_F(DeviceInfoStoreTest, reply_without_make_model_and_version_is_not_stored)
{
    // The first reply has no make and the second has no version, so both return -1. Each rejection
    // logs the UNKNOWN DEVICE line, even for the known 0120 path.
    EXPECT_EQ(store.DeviceInfoStoreAppendQueryString(kPathUnknown, "\x02MDX1#PV1.0\x03"), -1);
    EXPECT_EQ(store.DeviceInfoStoreAppendQueryString(kPath0120, "\x02VDTARSEL#MDX1\x03"), -1);
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(CountOf(ServiceLogText(), "DeviceInfoStoreAppendQueryString::UNKNOWN DEVICE - DevicePath: "), 2u);
    // An unknown path with all three is stored, with no family or modes and
    // not reported.
    const int slot = store.DeviceInfoStoreAppendQueryString(kPathUnknown, "VDACME#MDX1#PV1.0");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Get(slot).AddToQuery, 0);
    EXPECT_STREQ(Get(slot).HardwareFamily, "");
}

TEST_F(DeviceInfoStoreTest, version_serial_and_texts_are_normalised_and_cut)
{
    struct Case {
        std::string version, serial, make, expectVersion, expectSerial, expectMake;
    };
    // Traces: "QL 1.23" drops the space after QL, while "1.0 QL 2" keeps it because QL does not
    // lead. The "ZVOCRS" prefix and suffix are stripped, leaving "1.0". Serials lose 0xFF bytes
    // and spaces and are cut to 10 characters. Versions are cut to 10, a make to 7, and the family
    // "MFDX" to "MFD".
    const Case cases[] = {
        {"QL 1.23", "1234567890123", "TARSEL", "QL1.23", "1234567890", "TARSEL"},
        {"JT 2 JT 3", "\xFF\xFF" "42 \xFF", " HHP ", "JT2 JT3", "42", "HHP"},
        {"ZVOCRS1.0ZVOCRS", "", "ABCDEFGHIJ", "1.0", "", "ABCDEFG"},
        {"1.0 QL 2", " 7 ", "X", "1.0 QL 2", "7", "X"},
        {"12345678901234", "", "X", "1234567890", "", "X"},
    };
    for (const Case& c : cases) {
        const int slot = store.DeviceInfoStoreAppend(kPath0120, c.make, "M", c.version, c.serial, "MFDX", "MODES", 0);
        ASSERT_GE(slot, 0);
        const DeviceRecord r = Get(slot);
        EXPECT_EQ(r.Version, c.expectVersion) << c.version;
        EXPECT_EQ(r.SerialNo, c.expectSerial) << c.serial;
        EXPECT_EQ(r.Make, c.expectMake) << c.make;
        EXPECT_STREQ(r.HardwareFamily, "MFD");
        // Removing the record keeps each case's result in a fresh lowest slot.
        store.DeviceInfoStoreRemove(slot);
    }
}

TEST_F(DeviceInfoStoreTest, by_path_and_device_take_the_table_row)
{
    // The record takes make "TARSEL", model "OCR52x" and AddToQuery 0 from row 6; only the version
    // comes from the caller.
    const int byPath = store.DeviceInfoStoreAppendByPath(kPath0137, "102", "");
    ASSERT_GE(byPath, 0);
    DeviceRecord r = Get(byPath);
    EXPECT_STREQ(r.Make, "TARSEL");
    EXPECT_STREQ(r.Model, "OCR52x");
    EXPECT_STREQ(r.Version, "102");
    EXPECT_EQ(r.AddToQuery, 0);

    // A path without a row stores nothing. The log line still carries the given firmware and
    // serial number.
    EXPECT_EQ(store.DeviceInfoStoreAppendByPath(kPathUnknown, "9", "S1"), -1);
    EXPECT_NE(ServiceLogText().find("DeviceInfoStoreAppend::UNKNOWN DEVICE - DevicePath: " + kPathUnknown +
                                    ", Firmware: 9, SerialNumber: S1"),
              std::string::npos);

    // The row supplies family and modes even though the caller gives its own model. An unknown
    // path is still stored, with both left empty.
    const int known = store.DeviceInfoStoreAppendDevice(kPath0120, "TARSEL", "OCR/MSR", "5", "", 0);
    r = Get(known);
    EXPECT_STREQ(r.HardwareFamily, "MFD");
    EXPECT_STREQ(r.PossibleModes, "MSR/OCR");
    const int unknown = store.DeviceInfoStoreAppendDevice(kPathUnknown, "TARSEL", "OCR/MSR", "5", "", 0);
    r = Get(unknown);
    EXPECT_STREQ(r.HardwareFamily, "");
    EXPECT_STREQ(r.PossibleModes, "");
}

TEST_F(DeviceInfoStoreTest, twenty_five_slots_then_minus_one_and_a_freed_slot_is_reused)
{
    for (int i = 0; i < CDeviceInfoStore::kSlots; ++i)
        ASSERT_EQ(store.DeviceInfoStoreAppendByPath(kPath0120, std::to_string(i), ""), i);
    EXPECT_EQ(store.DeviceInfoStoreAppendByPath(kPath0120, "x", ""), -1);
    store.DeviceInfoStoreRemove(7);
    EXPECT_EQ(CountOf(ServiceLogText(), "DeviceInfoStoreRemove - Removed - Make: TARSEL, Model: MSR/OCR, Version: 7, "
                                        "SerialNo: "),
              1u);
    // The lowest free slot is taken, so the freed slot 7 is used again before any -1.
    EXPECT_EQ(store.DeviceInfoStoreAppendByPath(kPath0120, "new", ""), 7);
    EXPECT_STREQ(Get(7).Version, "new");
}

TEST_F(DeviceInfoStoreTest, removing_outside_the_slots_or_an_empty_slot_changes_nothing)
{
    ASSERT_EQ(store.DeviceInfoStoreAppendByPath(kPath0120, "1", ""), 0);
    // -1, 25 and 1000 lie outside 0..24, and slot 3 is empty. None of them removes a record or
    // logs a line.
    for (int slot : {-1, 25, 1000, 3})
        store.DeviceInfoStoreRemove(slot);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(CountOf(ServiceLogText(), "DeviceInfoStoreRemove - Removed"), 0u);
}

TEST_F(DeviceInfoStoreTest, query_record_is_the_lowest_slot_with_make_model_and_add_to_query)
{
    DeviceRecord r;
    // An empty store has no record to report.
    EXPECT_FALSE(store.DeviceInfoStoreFirstQueryRecord(r));
    store.DeviceInfoStoreAppendByPath(kPath0120, "1", "");  // AddToQuery 0
    store.DeviceInfoStoreAppend(kPath0120, "TARSEL", "", "2", "", "", "", 1);  // no model
    // Slot 0 has AddToQuery 0 and slot 1 has no model, so slot 2 is the lowest that qualifies. It
    // wins over slot 3.
    store.DeviceInfoStoreAppend(kPath0120, "TARSEL", "QCR5X", "3", "", "SFD", "MSR", 1);
    store.DeviceInfoStoreAppend(kPath0120, "TARSEL", "ATB638", "4", "", "KYB", "MSR", 1);
    ASSERT_TRUE(store.DeviceInfoStoreFirstQueryRecord(r));
    EXPECT_STREQ(r.Model, "QCR5X");
}

} // namespace
