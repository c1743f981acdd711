/*
 * Backs Devices() with the real kernel, a model loaded once from the environment, or a model a
 * test installs. KernelSystem forwards each call straight to the matching system call and wraps
 * udev devices in UdevSysDevice for walking the tree. Devices() picks a backend again on every
 * call: an installed model first, then the environment's model, then the kernel. If the
 * environment names a model that fails to load, NoDevices answers for the rest of the process, so
 * no devices are listed. ReadDeviceFile reads whole small files through whichever backend is
 * chosen.
 */
#include "DeviceSystem.h"

#include "hid/UdevSupport.h"
#include "module/Module.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using hid::Text;
using hid::UdevPtr;

// A udev device and the parents asked of it (libudev owns a parent with its
// child: no unref).
class UdevSysDevice : public SysDevice {
public:
    UdevSysDevice(udev_device* device, bool owned) : m_device(device), m_owned(owned) {}
    ~UdevSysDevice() override
    {
        // Only a device this wrapper took a reference for is released; parents and the devices
        // passed to ForEachDevice belong to libudev.
        if (m_owned)
            udev_device_unref(m_device);
    }
    std::string Devnode() const override { return Text(udev_device_get_devnode(m_device)); }
    std::string Sysname() const override { return Text(udev_device_get_sysname(m_device)); }
    std::string Syspath() const override { return Text(udev_device_get_syspath(m_device)); }
    std::string Property(const char* key) const override { return Text(udev_device_get_property_value(m_device, key)); }
    std::string Attribute(const char* name) const override { return hid::Attribute(m_device, name); }
    const SysDevice* Parent(const char* subsystem, const char* devtype) const override
    {
        udev_device* p = udev_device_get_parent_with_subsystem_devtype(m_device, subsystem, devtype);
        if (p == nullptr)
            return nullptr;
        // Each parent is wrapped once and cached, so asking twice returns the same pointer, and it
        // stays valid until this device is destroyed.
        for (const auto& known : m_parents)
            if (known->m_device == p)
                return known.get();
        m_parents.push_back(std::make_unique<UdevSysDevice>(p, false));
        return m_parents.back().get();
    }

private:
    udev_device* m_device;
    bool m_owned;
    mutable std::vector<std::unique_ptr<UdevSysDevice>> m_parents;
};

class KernelSystem : public DeviceSystem {
public:
    int Open(const char* path, int flags) override { return ::open(path, flags); }
    int Close(int fd) override { return ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override
    {
        return ::mmap(nullptr, length, prot, flags, fd, offset);
    }
    int Munmap(void* address, size_t length) override { return ::munmap(address, length); }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
    ssize_t Read(int fd, void* buffer, size_t size) override { return ::read(fd, buffer, size); }
    ssize_t Write(int fd, const void* data, size_t size) override { return ::write(fd, data, size); }
    int Flock(int fd, int operation) override { return ::flock(fd, operation); }

    void ForEachDevice(const char* subsystem, const std::function<void(const SysDevice& device)>& each) override
    {
        // The wrapper is a temporary, so the device and any parent it returns are valid only
        // during that one call to each.
        hid::ForEachDevice(subsystem, [&each](udev_device* d) { each(UdevSysDevice(d, false)); });
    }

    std::unique_ptr<SysDevice> DeviceBySysname(const char* subsystem, const char* sysname) override
    {
        // The context is needed only to look the device up; the device keeps its own reference, so
        // the context can be released at the end of this scope.
        UdevPtr<udev> u(udev_new());
        udev_device* d = u ? udev_device_new_from_subsystem_sysname(u.get(), subsystem, sysname) : nullptr;
        // The device holds its own reference to the context.
        return d != nullptr ? std::make_unique<UdevSysDevice>(d, true) : nullptr;
    }
};

// What a process that asked for a model it could not load sees: no devices
// at all, so that it fails plainly rather than meet the simulated devices on
// the virtual buses unnoticed.
class NoDevices : public KernelSystem {
public:
    void ForEachDevice(const char*, const std::function<void(const SysDevice& device)>&) override {}
    std::unique_ptr<SysDevice> DeviceBySysname(const char*, const char*) override { return nullptr; }
    bool ShowsVirtualBuses() const override { return true; }
};

std::atomic<DeviceSystem*> g_installed{nullptr};

// The model the environment names, loaded once and kept for the process.
DeviceSystem* EnvironmentModel()
{
    // The lambda runs only on the first call, so TARSEL_DEVICE_MODEL is read once and later
    // changes to it have no effect.
    static DeviceSystem* model = [] () -> DeviceSystem* {
        const char* wanted = std::getenv("TARSEL_DEVICE_MODEL");
        if (wanted == nullptr || *wanted == '\0')
            return nullptr;
        static Module module;
        using Entry = DeviceSystem* (*)();
        Entry entry = module.Load("KernelModel.DLL") ? module.Function<Entry>("TarselKernelModel") : nullptr;
        if (DeviceSystem* s = entry != nullptr ? entry() : nullptr)
            return s;
        std::fprintf(stderr, "TARSEL_DEVICE_MODEL is set but the kernel model did not load: %s\n",
                     module.LastErrorText().c_str());
        // Returned instead of null, so Devices() does not fall back to the real kernel and its
        // virtual buses when the model fails to load.
        static NoDevices none;
        return &none;
    }();
    return model;
}

} // namespace

DeviceSystem& Devices()
{
    // Checked on every call, so SetDeviceSystem takes effect from the next call.
    if (DeviceSystem* s = g_installed.load())
        return *s;
    if (DeviceSystem* s = EnvironmentModel())
        return *s;
    static KernelSystem kernel;
    return kernel;
}

void SetDeviceSystem(DeviceSystem* system)
{
    g_installed.store(system);
}

bool ReadDeviceFile(const std::string& path, size_t limit, std::string& out)
{
    out.clear();
    DeviceSystem& sys = Devices();
    const int fd = sys.Open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Reads until `limit` bytes, end of file or an error, retrying on EINTR. For example, with
    // limit 4096 and a 5-byte file the first read gets 5 and the next gets 0, so out holds 5 bytes
    // and the result is true. Anything past `limit` is dropped without notice, and an error after
    // a partial read keeps the bytes already read.
    out.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = sys.Read(fd, out.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    sys.Close(fd);
    out.resize(got);
    return got > 0;
}

} // namespace platform
