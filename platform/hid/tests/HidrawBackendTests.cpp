// The hidraw backend against the model of the kernel's hidraw interface: the
// backend's own code (discovery from the udev tree and the report descriptor
// in sysfs, exclusive open, reads, writes, a device going) runs as on a
// machine with a reader.
#include "hid/HidrawBackend.h"

#include "HidrawModel.h"
#include "KernelModel.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

using namespace platform::hid;
using kernelmodel::HidrawModel;
using kernelmodel::KernelModel;

namespace {

// Upper bound for every wait that should succeed; a test only runs it out when the awaited report,
// output or wakeup never comes.
constexpr uint32_t kWaitMs = 20000;

// Each test starts from one USB device with two interfaces, each with its own hidraw node:
// interface 0 sends unnumbered reports through plain, interface 1 numbered ones through numbered.
// Enumeration lists them in that order, which Open's index relies on.
class HidrawBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before any node is added, so the backend's calls in every test reach this
        // model; TearDown removes it again.
        platform::SetDeviceSystem(&model);
        kernelmodel::UsbDeviceSpec spec;
        spec.vendorId = 0x0DB5;
        spec.productId = 0x0120;
        spec.bcdDevice = 0x0102;
        spec.interfaces = 2;
        spec.manufacturer = "Tarsel";
        spec.product = "Passport reader";
        spec.serial = "A123";
        usb = model.AddUsbDevice(spec);
        // Interface 0 numbers nothing (9 bytes in and out with the id byte);
        // interface 1 numbers its reports (id 2, 5 bytes in, 3 out).
        plain = std::make_shared<HidrawModel>();
        numbered = std::make_shared<HidrawModel>();
        model.AddHidrawNode(usb, 0, plain, kernelmodel::VendorReportDescriptor(9, 9));
        model.AddHidrawNode(usb, 1, numbered, kernelmodel::VendorReportDescriptor(5, 3, 2));
    }
    void TearDown() override
    {
        // The handle is closed first, while the model is still installed, so its close reaches the
        // model that opened it.
        device.reset();
        platform::SetDeviceSystem(nullptr);
    }

    // A failed ASSERT here returns only from this helper, so the calling test goes on with an
    // empty handle.
    void Open(size_t index)
    {
        const auto found = EnumerateHidrawDevices();
        ASSERT_GT(found.size(), index);
        ASSERT_EQ(OpenHidrawDevice(found[index], device), kHidOk);
    }

    platform::testing::TempRoot root;
    KernelModel model;
    std::shared_ptr<kernelmodel::SysEntry> usb;
    std::shared_ptr<HidrawModel> plain;
    std::shared_ptr<HidrawModel> numbered;
    DeviceHandle device;
};

} // namespace

TEST_F(HidrawBackend, discovery_names_each_interface_and_reads_its_report_lengths)
{
    const auto found = EnumerateHidrawDevices();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].node, "/dev/hidraw0");
    // The path carries vendor, product and interface in lower case, with the interface number
    // again at the end of its instance part; the hardware id is in upper case and adds the
    // revision from bcdDevice 0x0102.
    EXPECT_EQ(found[0].path, "\\\\?\\hid#vid_0db5&pid_0120&mi_00#1&1&1&0#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_EQ(found[0].hardwareId, "HID\\VID_0DB5&PID_0120&REV_0102&MI_00");
    EXPECT_EQ(found[1].path, "\\\\?\\hid#vid_0db5&pid_0120&mi_01#1&1&1&1#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_EQ(found[0].manufacturer, "Tarsel");
    EXPECT_EQ(found[0].product, "Passport reader");
    EXPECT_EQ(found[0].serialNumber, "A123");
    EXPECT_EQ(found[0].caps.usagePage, 0xFF00);
    EXPECT_EQ(found[0].caps.inputReportByteLength, 9);
    EXPECT_EQ(found[0].caps.outputReportByteLength, 9);
    // numberedReports follows the descriptor: false for interface 0, which has no report id, and
    // true for interface 1 with id 2.
    EXPECT_FALSE(found[0].caps.numberedReports);
    EXPECT_EQ(found[1].caps.inputReportByteLength, 5);
    EXPECT_EQ(found[1].caps.outputReportByteLength, 3);
    EXPECT_TRUE(found[1].caps.numberedReports);

    // Held exclusively, as long as it is open.
    DeviceHandle second;
    ASSERT_EQ(OpenHidrawDevice(found[0], device), kHidOk);
    // While device holds the node, a second open of the same interface is refused rather than
    // shared.
    EXPECT_EQ(OpenHidrawDevice(found[0], second), kHidSharingViolation);
    device.reset();
    EXPECT_EQ(OpenHidrawDevice(found[0], second), kHidOk);
    second.reset();
    EXPECT_EQ(model.OpenFiles(), 0u);
}

TEST_F(HidrawBackend, reports_are_read_id_first_and_padded_and_written_whole)
{
    struct Case {
        const char* name;
        size_t interface;
        std::vector<uint8_t> sent;  // as hidraw gives it
        std::vector<uint8_t> read;  // as the backend gives it
    };
    const Case cases[] = {
        {"no ids: a 0 comes first, padded to 9", 0, {0x1C, 0x02, 'P'}, {0, 0x1C, 0x02, 'P', 0, 0, 0, 0, 0}},
        {"no ids: a full report", 0, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"id 2: as sent, padded to 5", 1, {2, 0x41}, {2, 0x41, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.interface);
        uint8_t buf[64];
        size_t got = 99;
        // With timeout 0 and an empty queue the read answers at once and sets got to 0,
        // overwriting the 99 it started with.
        EXPECT_EQ(device->Read(buf, sizeof buf, got, 0), kHidTimeout);  // nothing yet
        EXPECT_EQ(got, 0u);
        auto& node = c.interface == 0 ? plain : numbered;
        ASSERT_TRUE(node->SendInput(c.sent));
        ASSERT_EQ(device->Read(buf, sizeof buf, got, kWaitMs), kHidOk);
        // Traced for the first case: hidraw delivers 1C 02 'P' on interface 0, and the backend
        // puts the id byte 0 in front and pads with zeros to the 9-byte input length, giving 0 1C
        // 02 'P' 0 0 0 0 0.
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + got), c.read);
        // Closed at the end of each case, since the next Open would otherwise meet the exclusive
        // hold.
        device.reset();
    }

    // A buffer shorter than the report takes its beginning.
    Open(0);
    ASSERT_TRUE(plain->SendInput({1, 2, 3, 4, 5, 6, 7, 8}));
    uint8_t four[4];
    size_t got = 0;
    // Only the first four bytes of the 9-byte report as the backend gives it come back, the added
    // 0 included.
    ASSERT_EQ(device->Read(four, sizeof four, got, kWaitMs), kHidOk);
    EXPECT_EQ(std::vector<uint8_t>(four, four + got), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(device->Read(nullptr, 4, got, 0), kHidInvalidParameter);
    EXPECT_EQ(device->Write(nullptr, 4, 0), kHidInvalidParameter);

    // For output the caller supplies the id byte itself: 0 first, then 8 bytes, 9 in all, and the
    // node takes exactly those 9 bytes.
    const std::vector<uint8_t> out = {0, 0x1B, 'S', 0x0D, 0, 0, 0, 0, 0};
    size_t written = 0;
    ASSERT_EQ(device->Write(out.data(), out.size(), kWaitMs, &written), kHidOk);
    EXPECT_EQ(written, out.size());
    std::vector<uint8_t> taken;
    ASSERT_TRUE(plain->TakeOutput(taken, kWaitMs));
    EXPECT_EQ(taken, out);
    ASSERT_EQ(device->SetOutputReport(out.data(), out.size(), kWaitMs), kHidOk);
    ASSERT_TRUE(plain->TakeOutput(taken, kWaitMs));
    EXPECT_EQ(taken, out);
}

TEST_F(HidrawBackend, a_write_the_device_refuses_or_the_kernel_rejects_fails)
{
    Open(0);
    const std::vector<uint8_t> out = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        int error;  // the device's answer
        std::vector<uint8_t> report;
        HidStatus status;
    };
    const Case cases[] = {
        {"stalled", -EPIPE, out, kHidGenFailure},
        {"not answered", -ETIMEDOUT, out, kHidTimeout},
        {"one byte", 0, {0}, kHidGenFailure},
        {"beyond 4096 bytes", 0, std::vector<uint8_t>(4097, 0), kHidGenFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node answers every output with this case's error; 0 means the device accepts, so the
        // last two cases fail on their length alone.
        plain->SetOutputHandler([&c](const std::vector<uint8_t>&) { return c.error; });
        size_t written = 99;
        EXPECT_EQ(device->Write(c.report.data(), c.report.size(), kWaitMs, &written), c.status);
        // Every failing write leaves written at 0.
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(device->SetOutputReport(c.report.data(), c.report.size(), kWaitMs), c.status);
    }
    std::vector<uint8_t> taken;
    EXPECT_FALSE(plain->TakeOutput(taken, 0));
}

TEST_F(HidrawBackend, unplug_mid_read_answers_not_connected_after_the_reports_that_came_first)
{
    Open(0);
    ASSERT_TRUE(plain->SendInput({7, 7}));
    uint8_t buf[16];
    size_t got = 0;
    // This first read empties the queue, so the read started next has to wait.
    ASSERT_EQ(device->Read(buf, sizeof buf, got, kWaitMs), kHidOk);

    // A reader waits; the device goes.
    auto reading = std::async(std::launch::async, [&] {
        size_t n = 0;
        return device->Read(buf, sizeof buf, n, kWaitMs);
    });
    model.Unplug(usb);
    ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    // The waiting read ends as not connected instead of running to its timeout.
    EXPECT_EQ(reading.get(), kHidDeviceNotConnected);
    EXPECT_EQ(device->Read(buf, sizeof buf, got, 0), kHidDeviceNotConnected);
    const uint8_t out[9] = {};
    EXPECT_EQ(device->Write(out, sizeof out, kWaitMs), kHidDeviceNotConnected);
    EXPECT_TRUE(EnumerateHidrawDevices().empty());
    // Info is copied out before the handle closes; opening it again after the unplug finds no
    // node.
    const DeviceInfo info = device->Info();
    device.reset();
    EXPECT_EQ(model.OpenFiles(), 0u);
    EXPECT_EQ(OpenHidrawDevice(info, device), kHidFileNotFound);
}

TEST_F(HidrawBackend, a_report_that_came_before_the_unplug_is_still_read)
{
    Open(0);
    ASSERT_TRUE(plain->SendInput({5, 6}));
    model.Unplug(usb);
    uint8_t buf[16];
    size_t got = 0;
    // The report queued before the unplug is delivered first, with the id byte 0 at buf[0] and its
    // first byte at buf[1]; only the next read reports the loss.
    ASSERT_EQ(device->Read(buf, sizeof buf, got, kWaitMs), kHidOk);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(device->Read(buf, sizeof buf, got, kWaitMs), kHidDeviceNotConnected);
}
