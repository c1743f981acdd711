/*
 * Checks InfoFromSysfs against attribute sets recorded from real readers: the device path,
 * hardware id, instance id and interface number it builds, and that location, manufacturer and
 * serial pass through unchanged. It also checks that InstanceFromText keeps only digit runs joined
 * by '&'. This ensures text that looks like ids, placed in a location, never appears in the
 * instance part of a path. Each table row is traced with SCOPED_TRACE so a failure names its case.
 */
#include "hid/HidPaths.h"

#include <gtest/gtest.h>

using namespace platform::hid;

namespace {

// Suffix appended to every expected path.
const std::string kGuid = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// One recorded attribute set with the result expected from it; path and ids are compared only when
// ok is true.
struct SysfsCase {
    const char* name;
    SysfsAttributes attrs;
    bool ok;
    std::string path;
    std::string hardwareId;
    std::string instanceId;
    int interfaceNumber;
};

} // namespace

// Attributes as udev shows them on machines with these readers attached.
TEST(HidPaths, names_follow_recorded_sysfs_attributes)
{
    // For example, "0a" as the interface attribute is read as hex, giving 10 and MI_0A. The
    // Bluetooth case has no USB parent, so its interface number is -1 and its revision is 0000. A
    // vendor field of 0x10DB5 does not fit 16 bits and fails.
    const SysfsCase cases[] = {
        {"composite ATB/OCR reader, first interface",
         {"0003:00000DB5:00000120", "usb-0000:00:14.0-1.4/input0", "0003:0DB5:0120.0001", "1-1.4:1.0", "00",
          " 2", "0102", "Tarsel", "ATB/OCR", "A123"},
         true, "\\\\?\\hid#vid_0db5&pid_0120&mi_00#1&1&4&1&0" + kGuid, "HID\\VID_0DB5&PID_0120&REV_0102&MI_00",
         "HID\\VID_0DB5&PID_0120&MI_00\\1&1&4&1&0", 0},
        {"composite reader, third interface, hex interface number",
         {"0003:00000DB5:00000122", "usb-0000:00:14.0-2/input2", "0003:0DB5:0122.0007", "1-2:1.2", "0a", "11",
          "0210", "", "", ""},
         true, "\\\\?\\hid#vid_0db5&pid_0122&mi_0a#1&2&1&2" + kGuid, "HID\\VID_0DB5&PID_0122&REV_0210&MI_0A",
         "HID\\VID_0DB5&PID_0122&MI_0A\\1&2&1&2", 10},
        {"single-interface imager: no mi part",
         {"0003:00000C2E:00000B07", "usb-0000:00:14.0-3.2/input0", "0003:0C2E:0B07.0002", "3-3.2:1.0", "00",
          " 1", "5871", "", "", ""},
         true, "\\\\?\\hid#vid_0c2e&pid_0b07#3&3&2&1&0" + kGuid, "HID\\VID_0C2E&PID_0B07&REV_5871",
         "HID\\VID_0C2E&PID_0B07\\3&3&2&1&0", 0},
        {"boot loader, product id with letters",
         {"0003:00000DB5:0000813B", "", "0003:0DB5:813B.0009", "2-1:1.0", "00", " 1", "0001", "", "", ""},
         true, "\\\\?\\hid#vid_0db5&pid_813b#2&1&1&0" + kGuid, "HID\\VID_0DB5&PID_813B&REV_0001",
         "HID\\VID_0DB5&PID_813B\\2&1&1&0", 0},
        {"bluetooth device: no USB parents",
         {"0005:0000046D:0000B01A", "aa:bb:cc:dd:ee:ff", "0005:046D:B01A.0003", "", "", "", "", "", "", ""},
         true, "\\\\?\\hid#vid_046d&pid_b01a#0005&046&01&0003" + kGuid, "HID\\VID_046D&PID_B01A&REV_0000",
         "HID\\VID_046D&PID_B01A\\0005&046&01&0003", -1},
        {"HID_ID unreadable", {"garbage", "", "", "", "", "", "", "", "", ""}, false, "", "", "", -1},
        {"vendor id too large", {"0003:00010DB5:00000120", "", "", "", "", "", "", "", "", ""}, false, "", "", "", -1},
    };
    for (const SysfsCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInfo info;
        // ASSERT stops the whole test at a wrong verdict, before any field of that case is
        // compared.
        ASSERT_EQ(InfoFromSysfs(c.attrs, info), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(info.path, c.path);
        EXPECT_EQ(info.hardwareId, c.hardwareId);
        EXPECT_EQ(info.instanceId, c.instanceId);
        EXPECT_EQ(info.interfaceNumber, c.interfaceNumber);
        EXPECT_EQ(info.location, c.attrs.hidPhys);
        EXPECT_EQ(info.manufacturer, c.attrs.manufacturer);
        EXPECT_EQ(info.serialNumber, c.attrs.serial);
    }
}

TEST(HidPaths, instance_part_never_carries_letters)
{
    // A serial-like location full of vendor-looking text still gives digits
    // and '&' only, so "vid_0db5" can match only the ids part of a path.
    const struct {
        const char* text;
        const char* instance;
    } cases[] = {
        {"1-1.4:1.0", "1&1&4&1&0"},
        {"vid_0db5&pid_0120", "0&5&0120"},
        {"::12::", "12"},
        {"", "0"},
        {"abc", "0"},
    };
    // "vid_0db5&pid_0120" keeps the digit runs 0, 5 and 0120. "::12::" drops the empty runs and
    // keeps 12. Text with no digits, or no text at all, gives "0".
    for (const auto& c : cases)
        EXPECT_EQ(InstanceFromText(c.text), c.instance) << c.text;

    InterfaceIdentity id;
    id.vendorId = 0x0DB5;
    id.productId = 0x0120;
    id.interfaceNumber = 1;
    id.interfaceCount = 2;
    // The instance holds text shaped like ids, and the built path must not contain it.
    id.instance = "vid_0db5&pid_0137&mi_00";
    const std::string path = DevicePath(id);
    EXPECT_EQ(path.find("pid_0137"), std::string::npos) << path;
    // Starting rfind at 4 allows matches only at indices 0 to 4, so this checks that the ids part
    // begins right after the four-character prefix. It also checks mi_01, since interfaceCount is
    // 2.
    EXPECT_EQ(path.rfind("hid#vid_0db5&pid_0120&mi_01#", 4), 4u) << path;
}
