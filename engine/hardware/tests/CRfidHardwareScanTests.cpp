// The chip-reader scan over fed lists of instance ids, the ids the libudev
// source makes from recorded attributes, and the simulated devices of the
// machine root.
#include "CRfidHardwareScan.h"
#include "MachineUsbSource.h"

#include "TempRoot.h"
#include "hid/VirtualBus.h"
#include "usb/VirtualUsb.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class FedSource : public UsbDeviceSource {
public:
    explicit FedSource(std::vector<std::string> ids) : m_ids(std::move(ids)) {}
    std::vector<std::string> InstanceIds() override { return m_ids; }

private:
    std::vector<std::string> m_ids;
};

} // namespace

TEST(RfidHardwareScan, match_is_a_case_sensitive_substring_test_of_both_texts)
{
    CRfidHardwareScan scan;
    EXPECT_EQ(scan.Match("USB\\VID_0DB5&PID_0138\\5&1"), 0); // no table yet
    scan.AddKnownReaders();
    scan.AddKnownReaders(); // filled once
    EXPECT_TRUE(scan.Built());
    const struct {
        const char* id;
        int result;
    } cases[] = {
        {"USB\\VID_0DB5&PID_0128\\6&1A2B3C4D&0&2", 2},
        {"USB\\VID_0DB5&PID_0138\\CR01", 1},
        {"USB\\VID_0DB5&PID_0128&MI_00\\7&2&0&0000", 2},
        {"usb\\vid_0db5&pid_0138", 0},
        {"USB\\VID_0DB5&PID_2004&MI_02\\0&7", 0},
        {"USB\\VID_0DB6&PID_0138\\1", 0},
        {"PID_0138 anywhere VID_0DB5", 1},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan.Match(c.id), c.result) << c.id;
}

TEST(RfidHardwareScan, scan_stores_the_first_enumerated_known_reader)
{
    CRfidHardwareScan scan;
    scan.AddKnownReaders();
    EXPECT_EQ(scan.Result(), 0); // before the first scan
    const struct {
        const char* name;
        std::vector<std::string> ids;
        int result;
    } cases[] = {
        {"no devices", {}, -1},
        {"none known", {"USB\\VID_046D&PID_C52B\\5&1", "USB\\VID_0DB5&PID_2004\\0&7", "USB\\ROOT_HUB30\\4&1"}, 0},
        {"0128 only", {"USB\\VID_046D&PID_C52B\\5&1", "USB\\VID_0DB5&PID_0128\\6&1A2B3C4D&0&2"}, 2},
        {"0138 before 0128", {"USB\\VID_0DB5&PID_0138\\1&2", "USB\\VID_0DB5&PID_0128\\1&3"}, 1},
        {"0128 before 0138", {"USB\\VID_0DB5&PID_0128\\1&3", "USB\\VID_0DB5&PID_0138\\1&2"}, 2},
        {"lower case only", {"usb\\vid_0db5&pid_0138\\1"}, 0},
    };
    for (const auto& c : cases) {
        FedSource source(c.ids);
        scan.Scan(source);
        EXPECT_EQ(scan.Result(), c.result) << c.name;
    }
}

TEST(RfidHardwareScan, udev_attributes_give_upper_case_windows_instance_ids)
{
    const struct {
        UsbSysfsAttributes attrs;
        const char* id;
    } cases[] = {
        {{"usb_device", "1-1.4", "0db5", "0138", "cr01a", "1", ""}, "USB\\VID_0DB5&PID_0138\\CR01A"},
        {{"usb_device", "1-1.4", "0db5", "0128", "", " 2", ""}, "USB\\VID_0DB5&PID_0128\\1&1&4"},
        {{"usb_device", "3-2", "0db5", "0128", "a b", " 2", ""}, "USB\\VID_0DB5&PID_0128\\3&2"},   // blank in serial
        {{"usb_device", "3-2", "0db5", "0128", "a,b", " 2", ""}, "USB\\VID_0DB5&PID_0128\\3&2"},   // comma
        {{"usb_device", "3-2", "0db5", "0128", "a\\b", " 2", ""}, "USB\\VID_0DB5&PID_0128\\3&2"},  // backslash
        {{"usb_interface", "1-1.4:1.0", "0db5", "0128", "X1", " 2", "00"}, "USB\\VID_0DB5&PID_0128&MI_00\\1&1&4&1&0"},
        {{"usb_interface", "2-3:1.1", "0db5", "20ab", "", " 3", "0a"}, "USB\\VID_0DB5&PID_20AB&MI_0A\\2&3&1&1"},
        {{"usb_interface", "1-1.4:1.0", "0db5", "0138", "", " 1", "00"}, ""}, // not composite: the device itself
        {{"usb_device", "usb1", "1d6b", "0003", "0000:00:14.0", " 1", ""}, "USB\\VID_1D6B&PID_0003\\0000:00:14.0"},
        {{"usb_device", "1-1", "", "0138", "", " 1", ""}, ""},
        {{"usb_device", "1-1", "10db5", "0138", "", " 1", ""}, ""},
        {{"usb_host", "1-1", "0db5", "0138", "", " 1", ""}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsbInstanceId(c.attrs), c.id) << c.attrs.sysname << " " << c.attrs.serial;
    EXPECT_FALSE(UsableSerial(std::string(127, 'A')));
    EXPECT_TRUE(UsableSerial(std::string(126, 'A')));
}

TEST(RfidHardwareScan, simulated_devices_of_the_machine_root_in_bus_order)
{
    platform::testing::TempRoot root;
    // A camera head's control channel (interface 2 of 3) and a plain reader.
    platform::hid::VirtualDescriptor head;
    head.instance = 7;
    head.vendorId = 0x0DB5;
    head.productId = 0x2004;
    head.interfaceNumber = 2;
    head.interfaceCount = 3;
    head.inputReportLength = head.outputReportLength = 65;
    platform::hid::VirtualDescriptor reader = head;
    reader.instance = 12;
    reader.productId = 0x0120;
    reader.interfaceNumber = 0;
    reader.interfaceCount = 1;
    platform::hid::VirtualDeviceEndpoint headEnd, readerEnd;
    ASSERT_TRUE(headEnd.Plug(head));
    ASSERT_TRUE(readerEnd.Plug(reader));
    platform::usb::PresenceFile chipReader;
    std::string error;
    ASSERT_TRUE(chipReader.Create(0x0DB5, 0x0138, "", error)) << error;

    const std::vector<std::string> ids = MachineUsbSource::SimulatedInstanceIds();
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], "USB\\VID_0DB5&PID_2004\\0&7");
    EXPECT_EQ(ids[1], "USB\\VID_0DB5&PID_2004&MI_02\\0&7");
    EXPECT_EQ(ids[2], "USB\\VID_0DB5&PID_0120\\0&12");
    EXPECT_EQ(ids[3].rfind("USB\\VID_0DB5&PID_0138\\0&", 0), 0u) << ids[3];

    // The whole machine: whatever real devices there are come first, and
    // none of them is the maker's chip reader on a test machine.
    CRfidHardwareScan scan;
    scan.AddKnownReaders();
    MachineUsbSource machine;
    const std::vector<std::string> all = machine.InstanceIds();
    EXPECT_TRUE(std::equal(ids.rbegin(), ids.rend(), all.rbegin()));
    scan.Scan(machine);
    EXPECT_EQ(scan.Result(), 1);
    chipReader.Remove();
    scan.Scan(machine);
    EXPECT_EQ(scan.Result(), 0);
}
