#include "hid/DeviceMonitor.h"

#include "Root.h"
#include "hid/VirtualBus.h"

#include <cerrno>
#include <libudev.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace platform::hid {

bool DeviceMonitor::Start(DeviceEventCallback callback)
{
    Stop();
    m_callback = std::move(callback);
    m_stop = false;

    // The bus directory may not exist yet; it is made so that it can be
    // watched from the start.
    const std::string dir = VirtualBusDirectory();
    MakeDirectory(dir, 0700);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        m_watch = ::inotify_add_watch(m_inotify, dir.c_str(),
                                      IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF);
        if (m_watch < 0) {
            ::close(m_inotify);
            m_inotify = -1;
        }
    }

    // The udev monitor needs a netlink socket, which a container may not
    // grant: the virtual bus is then watched alone.
    udev* u = udev_new();
    udev_monitor* mon = u != nullptr ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
    if (mon != nullptr && (udev_monitor_filter_add_match_subsystem_devtype(mon, "hidraw", nullptr) < 0 ||
                           udev_monitor_enable_receiving(mon) < 0)) {
        udev_monitor_unref(mon);
        mon = nullptr;
    }
    if (mon == nullptr && u != nullptr) {
        udev_unref(u);
        u = nullptr;
    }
    m_udev = u;
    m_udevMonitor = mon;

    if (m_inotify < 0 && m_udevMonitor == nullptr)
        return false;

    m_present.clear();
    for (const DeviceInfo& info : EnumerateDevices())
        m_present.insert(info.path);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void DeviceMonitor::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_inotify >= 0) {
        ::close(m_inotify);
        m_inotify = -1;
        m_watch = -1;
    }
    if (m_udevMonitor != nullptr) {
        udev_monitor_unref(static_cast<udev_monitor*>(m_udevMonitor));
        m_udevMonitor = nullptr;
    }
    if (m_udev != nullptr) {
        udev_unref(static_cast<udev*>(m_udev));
        m_udev = nullptr;
    }
}

void DeviceMonitor::Rescan()
{
    std::set<std::string> now;
    for (const DeviceInfo& info : EnumerateDevices())
        now.insert(info.path);
    // No exception leaves the monitor's thread: a callback that throws loses
    // its own event only.
    auto report = [this](DeviceEvent event, const std::string& path) {
        try {
            m_callback(event, path);
        } catch (...) {
        }
    };
    for (const std::string& path : m_present)
        if (now.count(path) == 0)
            report(DeviceEvent::RemoveComplete, path);
    for (const std::string& path : now)
        if (m_present.count(path) == 0)
            report(DeviceEvent::Arrival, path);
    m_present = std::move(now);
}

void DeviceMonitor::Run()
{
    auto* mon = static_cast<udev_monitor*>(m_udevMonitor);
    while (!m_stop) {
        pollfd p[2];
        nfds_t n = 0;
        if (m_inotify >= 0)
            p[n++] = {m_inotify, POLLIN, 0};
        if (mon != nullptr)
            p[n++] = {udev_monitor_get_fd(mon), POLLIN, 0};
        const int r = ::poll(p, n, 100);
        if (r <= 0)
            continue;
        bool changed = false;
        if (m_inotify >= 0) {
            // Every event in the bus directory calls for a look; the events
            // themselves are only drained.
            alignas(inotify_event) char buf[4096];
            while (::read(m_inotify, buf, sizeof buf) > 0)
                changed = true;
        }
        if (mon != nullptr) {
            while (udev_device* d = udev_monitor_receive_device(mon)) {
                udev_device_unref(d);
                changed = true;
            }
        }
        if (changed)
            Rescan();
    }
}

} // namespace platform::hid
