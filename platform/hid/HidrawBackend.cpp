#include "hid/HidrawBackend.h"

#include "hid/HidPaths.h"
#include "hid/ReportDescriptor.h"
#include "hid/UdevSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace platform::hid {

namespace {

// The report descriptor of the hid device, from sysfs (at most 4096 bytes, the
// HID class's own limit).
bool ReadReportDescriptor(udev_device* hid, std::vector<uint8_t>& out)
{
    const char* syspath = udev_device_get_syspath(hid);
    if (syspath == nullptr)
        return false;
    const std::string path = std::string(syspath) + "/report_descriptor";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.assign(4096, 0);
    size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        if (got == out.size())
            break;
    }
    ::close(fd);
    out.resize(got);
    return got > 0;
}

bool InfoFromUdev(udev_device* hidraw, DeviceInfo& info)
{
    const char* node = udev_device_get_devnode(hidraw);
    // The parents belong to the child device: no unref.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (node == nullptr || hid == nullptr)
        return false;
    udev_device* intf = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_interface");
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");

    SysfsAttributes a;
    a.hidId = Text(udev_device_get_property_value(hid, "HID_ID"));
    a.hidPhys = Text(udev_device_get_property_value(hid, "HID_PHYS"));
    a.hidSysname = Text(udev_device_get_sysname(hid));
    if (intf != nullptr) {
        a.interfaceSysname = Text(udev_device_get_sysname(intf));
        a.bInterfaceNumber = Attribute(intf, "bInterfaceNumber");
    }
    if (usb != nullptr) {
        a.bNumInterfaces = Attribute(usb, "bNumInterfaces");
        a.bcdDevice = Attribute(usb, "bcdDevice");
        a.manufacturer = Attribute(usb, "manufacturer");
        a.product = Attribute(usb, "product");
        a.serial = Attribute(usb, "serial");
    }
    if (!InfoFromSysfs(a, info))
        return false;
    info.backend = DeviceInfo::Backend::Hidraw;
    info.node = node;
    std::vector<uint8_t> descriptor;
    if (ReadReportDescriptor(hid, descriptor))
        ParseReportDescriptor(descriptor.data(), descriptor.size(), info.caps);
    return true;
}

class HidrawDevice : public Device {
public:
    HidrawDevice(DeviceInfo info, int fd) : Device(std::move(info)), m_fd(fd) {}
    ~HidrawDevice() override { ::close(m_fd); }

    HidStatus Read(uint8_t* buf, size_t size, size_t& got, uint32_t timeoutMs) override
    {
        got = 0;
        if (buf == nullptr || size == 0)
            return kHidInvalidParameter;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        pollfd p{m_fd, POLLIN, 0};
        int n;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now()).count();
            n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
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
        std::vector<uint8_t> report(std::max<size_t>(length, 2) + 1, 0);
        // Without numbered reports hidraw gives the report without an id byte:
        // read behind a 0 so that the id always comes first.
        uint8_t* into = numbered ? report.data() : report.data() + 1;
        const ssize_t r = ::read(m_fd, into, report.size() - 1);
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return kHidTimeout;
            return (errno == EIO || errno == ENODEV) ? kHidDeviceNotConnected : kHidGenFailure;
        }
        if (r == 0)
            return kHidTimeout;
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
        const int n = ::poll(&p, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, 1u << 30)));
        if (n == 0)
            return kHidTimeout;
        if (n < 0)
            return kHidGenFailure;
        if ((p.revents & (POLLHUP | POLLERR)) != 0)
            return kHidDeviceNotConnected;
        // hidraw takes the report id first whether or not the device numbers
        // its reports (0 for none) and strips it itself. The kernel's write
        // waits for the USB transfer; its own time-out bounds it.
        const ssize_t s = ::write(m_fd, report, size);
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
    ForEachDevice("hidraw", [&out](udev_device* d) {
        DeviceInfo info;
        if (InfoFromUdev(d, info))
            out.push_back(std::move(info));
    });
    return out;
}

HidStatus OpenHidrawDevice(const DeviceInfo& info, DeviceHandle& out)
{
    out.reset();
    const int fd = ::open(info.node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENODEV || errno == ENXIO ? kHidFileNotFound
               : errno == EACCES || errno == EPERM                  ? kHidAccessDenied
                                                                    : kHidGenFailure;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        return e == EWOULDBLOCK ? kHidSharingViolation : kHidGenFailure;
    }
    out = std::make_shared<HidrawDevice>(info, fd);
    return kHidOk;
}

} // namespace platform::hid
