/*
 * Exercises the virtual HID bus end to end: a VirtualDeviceEndpoint plugs a device described by a
 * VirtualDescriptor, after which the host side lists it, opens it by path, reads its input reports
 * and writes output reports that the endpoint receives. The descriptor's text form is checked for
 * round trips and rejected values, a DeviceMonitor for arrival and removal events, and
 * SetOutputReport for the device's right to refuse. Every test that plugs an endpoint creates its
 * TempRoot first, so the root is destroyed after the endpoints.
 */
#include "hid/DeviceMonitor.h"
#include "hid/Hid.h"
#include "hid/VirtualBus.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::hid;
using platform::testing::TempRoot;

namespace {

// Interface 0 of two, with 64-byte reports both ways; instance is the number that appears after
// "0&" in the device path, 7 unless given.
VirtualDescriptor AtbOcrInterface0(uint32_t instance = 7)
{
    VirtualDescriptor d;
    d.instance = instance;
    d.vendorId = 0x0DB5;
    d.productId = 0x0120;
    d.versionNumber = 0x0102;
    d.interfaceNumber = 0;
    d.interfaceCount = 2;
    d.inputReportLength = 64;
    d.outputReportLength = 64;
    d.manufacturer = "Tarsel";
    d.product = "ATB/OCR";
    d.serialNumber = "A123";
    return d;
}

const std::string kPath0 = "\\\\?\\hid#vid_0db5&pid_0120&mi_00#0&7#{4d1e55b2-f16f-11cf-88cb-001111000030}";

} // namespace

TEST(VirtualBus, descriptor_text_round_trips_and_rejects_bad_values)
{
    const VirtualDescriptor d = AtbOcrInterface0();
    VirtualDescriptor back;
    // The round trip is judged on text: the parsed descriptor must format to the same text as the
    // original.
    ASSERT_TRUE(ParseDescriptor(FormatDescriptor(d), back));
    EXPECT_EQ(FormatDescriptor(back), FormatDescriptor(d));

    const std::string good = FormatDescriptor(d);
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"no instance", "vendor=0db5\nproduct=0120\n"},
        {"instance 0", "instance=0\nvendor=0db5\nproduct=0120\n"},
        {"vendor too large", "instance=1\nvendor=10db5\nproduct=0120\n"},
        {"negative length", "instance=1\nvendor=0db5\nproduct=0120\ninput=-1\n"},
        {"control character in a string", good + "serial=A\x01\n"},
        {"string too long", good + "manufacturer=" + std::string(127, 'x') + "\n"},
        {"text too long", good + std::string(5000, '#')},
    };
    for (const auto& b : bad) {
        VirtualDescriptor out;
        EXPECT_FALSE(ParseDescriptor(b.text, out)) << b.name;
    }
}

TEST(VirtualBus, plugged_device_is_listed_with_windows_names_and_carries_reports)
{
    TempRoot root;
    VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(AtbOcrInterface0()));

    const std::vector<DeviceInfo> all = EnumerateVirtualDevices();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].path, kPath0);
    EXPECT_EQ(all[0].hardwareId, "HID\\VID_0DB5&PID_0120&REV_0102&MI_00");
    EXPECT_EQ(all[0].instanceId, "HID\\VID_0DB5&PID_0120&MI_00\\0&7");
    EXPECT_EQ(all[0].caps.inputReportByteLength, 64);
    EXPECT_EQ(all[0].serialNumber, "A123");

    DeviceHandle h;
    // The path is given in upper case and still opens the device that enumeration lists in lower
    // case.
    ASSERT_EQ(OpenPath("\\\\?\\HID#VID_0DB5&PID_0120&MI_00#0&7#{4D1E55B2-F16F-11CF-88CB-001111000030}", h), kHidOk);
    // The endpoint sees the host's open; reports are sent only after that.
    ASSERT_TRUE(dev.WaitConnected(5000));

    // A short input report comes out padded to the input report length; a
    // long one is cut to it.
    const uint8_t shortReport[] = {0x00, 0x03, 'A', 'B', 'C'};
    ASSERT_EQ(dev.SendInput(shortReport, sizeof shortReport), kHidOk);
    std::vector<uint8_t> longReport(100, 0x55);
    ASSERT_EQ(dev.SendInput(longReport.data(), longReport.size()), kHidOk);

    uint8_t buf[128];
    size_t got = 0;
    // Traced: the 5-byte report reads back as those 5 bytes and 59 zeros, 64 in all; the 100-byte
    // one reads back as its first 64 bytes, all 0x55.
    ASSERT_EQ(h->Read(buf, sizeof buf, got, 5000), kHidOk);
    ASSERT_EQ(got, 64u);
    std::vector<uint8_t> expected(64, 0);
    std::copy(std::begin(shortReport), std::end(shortReport), expected.begin());
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + got), expected);
    ASSERT_EQ(h->Read(buf, sizeof buf, got, 5000), kHidOk);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + got), std::vector<uint8_t>(64, 0x55));
    // A third read finds nothing, so each SendInput made exactly one report.
    EXPECT_EQ(h->Read(buf, sizeof buf, got, 0), kHidTimeout);

    std::vector<uint8_t> out(64, 0);
    out[1] = 0x81;
    ASSERT_EQ(h->Write(out.data(), out.size(), 1000), kHidOk);
    std::vector<uint8_t> received;
    ASSERT_EQ(dev.ReceiveOutput(received, 5000), kHidOk);
    // The 64 written bytes reach the endpoint unchanged.
    EXPECT_EQ(received, out);
}

TEST(VirtualBus, second_opener_gets_sharing_violation_until_the_first_closes)
{
    TempRoot root;
    VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(AtbOcrInterface0()));
    DeviceHandle first, second;
    ASSERT_EQ(OpenPath(kPath0, first), kHidOk);
    EXPECT_EQ(OpenPath(kPath0, second), kHidSharingViolation);
    // The refused open leaves the handle empty.
    EXPECT_EQ(second, nullptr);
    first.reset();
    EXPECT_EQ(OpenPath(kPath0, second), kHidOk);
    // Instance 8 was never plugged, so its path is not found.
    EXPECT_EQ(OpenPath("\\\\?\\hid#vid_0db5&pid_0120&mi_00#0&8#{4d1e55b2-f16f-11cf-88cb-001111000030}", first),
              kHidFileNotFound);
}

TEST(VirtualBus, unplug_while_a_read_waits_ends_the_read_as_not_connected)
{
    TempRoot root;
    VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(AtbOcrInterface0()));
    DeviceHandle h;
    ASSERT_EQ(OpenPath(kPath0, h), kHidOk);
    ASSERT_TRUE(dev.WaitConnected(5000));

    HidStatus readStatus = kHidOk;
    std::thread reader([&] {
        uint8_t buf[64];
        size_t got = 0;
        readStatus = h->Read(buf, sizeof buf, got, 10000);
    });
    // The reader waits up to 10 s; unplugging ends its read early as not connected, and the
    // handle's writes fail the same way afterwards.
    dev.Unplug();
    reader.join();
    EXPECT_EQ(readStatus, kHidDeviceNotConnected);
    const uint8_t report[64] = {};
    EXPECT_EQ(h->Write(report, sizeof report, 1000), kHidDeviceNotConnected);
    // The unplugged device is no longer listed, even while the host still holds a handle to it.
    EXPECT_TRUE(EnumerateVirtualDevices().empty());
}

TEST(VirtualBus, monitor_reports_arrival_and_removal_by_path)
{
    TempRoot root;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<DeviceEvent, std::string>> events;

    // Interface 1 with instance 3 has a path other than kPath0, so any event for it would show in
    // the count or in the paths checked below.
    VirtualDeviceEndpoint present;  // there before the monitor starts: no event
    VirtualDescriptor other = AtbOcrInterface0(3);
    other.interfaceNumber = 1;
    ASSERT_TRUE(present.Plug(other));

    DeviceMonitor monitor;
    // Events are appended and counted under the same lock, so the test and the monitor's callback
    // never touch events at once.
    ASSERT_TRUE(monitor.Start([&](DeviceEvent e, const std::string& path) {
        std::lock_guard<std::mutex> g(lock);
        events.emplace_back(e, path);
        changed.notify_all();
    }));
    // True once at least count events have arrived; false after 10 s without them.
    auto waitFor = [&](size_t count) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(10), [&] { return events.size() >= count; });
    };

    VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(AtbOcrInterface0()));
    ASSERT_TRUE(waitFor(1));
    dev.Unplug();
    ASSERT_TRUE(waitFor(2));
    // Stopped before the last check, so the count of exactly two is final.
    monitor.Stop();

    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, DeviceEvent::Arrival);
    EXPECT_EQ(events[0].second, kPath0);
    EXPECT_EQ(events[1].first, DeviceEvent::RemoveComplete);
    EXPECT_EQ(events[1].second, kPath0);
}

TEST(VirtualBus, set_output_report_is_taken_or_refused_by_the_device)
{
    TempRoot root;
    VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(AtbOcrInterface0()));
    // The device refuses reports whose second byte is 0x0A.
    dev.SetOutputReportFilter([](const std::vector<uint8_t>& r) { return r.size() < 2 || r[1] != 0x0A; });
    DeviceHandle h;
    ASSERT_EQ(OpenPath(kPath0, h), kHidOk);

    std::vector<uint8_t> taken(64, 0), refused(64, 0);
    taken[1] = 0x05;
    refused[1] = 0x0A;
    for (const auto& [report, expected] : {std::pair{taken, kHidOk}, std::pair{refused, kHidGenFailure}}) {
        HidStatus status = kHidInvalidParameter;
        // SetOutputReport runs on its own thread while this thread takes the report as the device.
        std::thread host([&] { status = h->SetOutputReport(report.data(), report.size(), 5000); });
        std::vector<uint8_t> received;
        // A refused report never arrives, so the shorter 500 ms wait ends in a timeout.
        const HidStatus got = dev.ReceiveOutput(received, expected == kHidOk ? 5000 : 500);
        host.join();
        EXPECT_EQ(status, expected);
        // A taken report reaches the device like a written one; a refused one
        // does not.
        if (expected == kHidOk) {
            EXPECT_EQ(got, kHidOk);
            EXPECT_EQ(received, report);
        } else {
            EXPECT_EQ(got, kHidTimeout);
        }
    }

    // Nobody answering: the host's wait is bounded; unplugged: not connected.
    EXPECT_EQ(h->SetOutputReport(taken.data(), taken.size(), 50), kHidTimeout);
    dev.Unplug();
    EXPECT_EQ(h->SetOutputReport(taken.data(), taken.size(), 1000), kHidDeviceNotConnected);
}
