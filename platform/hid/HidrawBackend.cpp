/*
 * Lists the machine's hidraw nodes and opens them, with every kernel call going through Devices()
 * so a model can stand in. Each DeviceInfo is built from the node's hid and USB parents through
 * InfoFromSysfs, with caps from the sysfs report descriptor. Opening takes a non-blocking
 * descriptor and an exclusive flock. HidrawDevice then owns that descriptor, polls before each
 * read or write, puts reports in the id-first padded form of Hid.h, and closes it with the last
 * handle.
 */
#include "hid/HidrawBackend.h"

#include "DeviceSystem.h"
#include "hid/HidPaths.h"
#include "hid/ReportDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace platform::hid {

namespace {

bool InfoFromUdev(const SysDevice& hidraw, DeviceInfo& info)
{
    const std::string node = hidraw.Devnode();
    // The parents belong to the child device.
    const SysDevice* hid = hidraw.Parent("hid", nullptr);
    if (node.empty() || hid == nullptr)
        return false;
    // For a non-USB device these parents are null and their attributes stay empty, so
    // InfoFromSysfs falls back to its defaults.
    const SysDevice* intf = hidraw.Parent("usb", "usb_interface");
    const SysDevice* usb = hidraw.Parent("usb", "usb_device");

    SysfsAttributes a;
    a.hidId = hid->Property("HID_ID");
    a.hidPhys = hid->Property("HID_PHYS");
    a.hidSysname = hid->Sysname();
    if (intf != nullptr) {
        a.interfaceSysname = intf->Sysname();
        a.bInterfaceNumber = intf->Attribute("bInterfaceNumber");
    }
    if (usb != nullptr) {
        a.bNumInterfaces = usb->Attribute("bNumInterfaces");
        a.bcdDevice = usb->Attribute("bcdDevice");
        a.manufacturer = usb->Attribute("manufacturer");
        a.product = usb->Attribute("product");
        a.serial = usb->Attribute("serial");
    }
    if (!InfoFromSysfs(a, info))
        return false;
    info.backend = DeviceInfo::Backend::Hidraw;
    info.node = node;
    // The report descriptor of the hid device, from sysfs (at most 4096
    // bytes, the HID class's own limit).
    std::string descriptor;
    // When the descriptor cannot be read, caps stay all zero, and reads then take each report at
    // its own length.
    if (ReadDeviceFile(hid->Syspath() + "/report_descriptor", 4096, descriptor))
        ParseReportDescriptor(reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size(), info.caps);
    return true;
}

class HidrawDevice : public Device {
public:
    HidrawDevice(DeviceInfo info, int fd) : Device(std::move(info)), m_fd(fd) {}
    ~HidrawDevice() override { Devices().Close(m_fd); }

    HidStatus Read(uint8_t* buf, size_t size, size_t& got, uint32_t timeoutMs) override
    {
        got = 0;
        if (buf == nullptr || size == 0)
            return kHidInvalidParameter;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        pollfd p{m_fd, POLLIN, 0};
        int n;
        // The remaining time is recomputed after each signal, so EINTR restarts never stretch the
        // wait past timeoutMs; a timeoutMs of 0 makes one non-waiting poll.
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now()).count();
            n = Devices().Poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
            if (n >= 0 || errno != EINTR)
                break;
        }
        if (n < 0)
            return kHidGenFailure;
        if (n == 0)
            return kHidTimeout;
        // hidraw reports an unplugged device as POLLHUP | POLLERR on poll, and
        // then EIO (older kernels) or ENODEV on read.
        if ((p.revents & POLLIN) == 0)
            return kHidDeviceNotConnected;

        const size_t length = GetCaps().inputReportByteLength;
        const bool numbered = GetCaps().numberedReports;
        // One byte beyond the report length, so a non-numbered report read one byte in still has
        // room; never fewer than 3 bytes.
        std::vector<uint8_t> report(std::max<size_t>(length, 2) + 1, 0);
        // Without numbered reports hidraw gives the report without an id byte:
        // read behind a 0 so that the id always comes first.
        uint8_t* into = numbered ? report.data() : report.data() + 1;
        const ssize_t r = Devices().Read(m_fd, into, report.size() - 1);
        if (r < 0) {
            // Nothing ready, or an interruption after poll said readable, counts as no report
            // rather than a failure.
            if (errno == EAGAIN || errno == EINTR)
                return kHidTimeout;
            return (errno == EIO || errno == ENODEV) ? kHidDeviceNotConnected : kHidGenFailure;
        }
        if (r == 0)
            return kHidTimeout;
        // With inputReportByteLength 9 and no numbered reports, an 8-byte report gives have 9,
        // copied whole into a 64-byte buf with got 9. A 5-byte report gives have 6, padded with 3
        // zeros to 9, and a 4-byte buf cuts the result to 4.
        const size_t have = static_cast<size_t>(r) + (numbered ? 0 : 1);
        const size_t total = std::min(length != 0 ? length : have, size);
        const size_t take = std::min(have, total);
        std::memcpy(buf, report.data(), take);
        if (total > take)
            std::memset(buf + take, 0, total - take);
        got = total;
        return kHidOk;
    }

    HidStatus Write(const uint8_t* report, size_t size, uint32_t timeoutMs, size_t* written) override
    {
        if (written != nullptr)
            *written = 0;
        if (report == nullptr || size == 0)
            return kHidInvalidParameter;
        pollfd p{m_fd, POLLOUT, 0};
        // The wait is capped at 2^30 ms so it fits poll's int timeout.
        const int n = Devices().Poll(&p, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, 1u << 30)));
        if (n == 0)
            return kHidTimeout;
        if (n < 0)
            return kHidGenFailure;
        if ((p.revents & (POLLHUP | POLLERR)) != 0)
            return kHidDeviceNotConnected;
        // hidraw takes the report id first whether or not the device numbers
        // its reports (0 for none) and strips it itself. The kernel's write
        // waits for the USB transfer; its own time-out bounds it.
        const ssize_t s = Devices().Write(m_fd, report, size);
        // Errors of a vanished device (EIO, ENODEV, ESHUTDOWN) become not connected, and the
        // kernel's own transfer time-out becomes kHidTimeout.
        if (s < 0)
            return (errno == EIO || errno == ENODEV || errno == ESHUTDOWN) ? kHidDeviceNotConnected
                   : errno == ETIMEDOUT                                   ? kHidTimeout
                                                                          : kHidGenFailure;
        if (written != nullptr)
            *written = static_cast<size_t>(s);
        return kHidOk;
    }

    int HandleValue() const override { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::vector<DeviceInfo> EnumerateHidrawDevices()
{
    std::vector<DeviceInfo> out;
    Devices().ForEachDevice("hidraw", [&out](const SysDevice& d) {
        DeviceInfo info;
        if (InfoFromUdev(d, info))
            out.push_back(std::move(info));
    });
    return out;
}

HidStatus OpenHidrawDevice(const DeviceInfo& info, DeviceHandle& out)
{
    out.reset();
    DeviceSystem& sys = Devices();
    // O_NONBLOCK keeps the read after a poll from hanging.
    const int fd = sys.Open(info.node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENODEV || errno == ENXIO ? kHidFileNotFound
               : errno == EACCES || errno == EPERM                  ? kHidAccessDenied
                                                                    : kHidGenFailure;
    // Exclusivity is a non-blocking exclusive flock, which binds only openers that also lock;
    // errno is saved before Close can change it.
    if (sys.Flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        sys.Close(fd);
        return e == EWOULDBLOCK ? kHidSharingViolation : kHidGenFailure;
    }
    // The handle owns fd from here, and HidrawDevice's destructor closes it through Devices().
    out = std::make_shared<HidrawDevice>(info, fd);
    return kHidOk;
}

} // namespace platform::hid
