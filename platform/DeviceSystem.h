// The kernel as the device backends (hidraw, V4L2) see it: the calls they make
// on device nodes and sysfs files, and the device tree udev shows them. They
// make every such call through Devices(), which is the kernel itself unless a
// model of it stands in:
//   - a test installs a model in its own process (SetDeviceSystem);
//   - a process started with TARSEL_DEVICE_MODEL set (read once, at the first
//     call) loads the model module KernelModel.DLL from the program
//     directory; that model shows the simulated devices of the machine root
//     as hidraw and V4L2 devices, in place of the virtual buses.
// A model answers as the kernel does: -1 with errno for a failed call.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/types.h>

namespace platform {

// One device of the tree, as udev shows it; empty texts for what it lacks.
class SysDevice {
public:
    virtual ~SysDevice() = default;
    virtual std::string Devnode() const = 0;
    virtual std::string Sysname() const = 0;
    virtual std::string Syspath() const = 0;
    virtual std::string Property(const char* key) const = 0;
    virtual std::string Attribute(const char* name) const = 0;
    // The nearest parent of that subsystem (and device type, when not null);
    // null when there is none. It lives as long as this device.
    virtual const SysDevice* Parent(const char* subsystem, const char* devtype) const = 0;
};

class DeviceSystem {
public:
    virtual ~DeviceSystem() = default;

    virtual int Open(const char* path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int Munmap(void* address, size_t length) = 0;
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
    virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;
    virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
    virtual int Flock(int fd, int operation) = 0;

    // Every device of a subsystem, in udev's order.
    virtual void ForEachDevice(const char* subsystem, const std::function<void(const SysDevice& device)>& each) = 0;
    // The device of a subsystem with that sysname; null when there is none.
    virtual std::unique_ptr<SysDevice> DeviceBySysname(const char* subsystem, const char* sysname) = 0;

    // True when this system shows the machine root's simulated devices
    // itself: the virtual buses then list none, so that none is seen twice.
    virtual bool ShowsVirtualBuses() const { return false; }
};

// The system the backends call: the model installed, else the kernel.
DeviceSystem& Devices();

// Installs a model for this process (tests); null returns to the kernel (or
// to the model the environment named). The model must outlive its use.
void SetDeviceSystem(DeviceSystem* system);

// A whole small file (a sysfs attribute file) read through Devices(): at
// most `limit` bytes; false when it cannot be opened or is empty.
bool ReadDeviceFile(const std::string& path, size_t limit, std::string& out);

} // namespace platform
