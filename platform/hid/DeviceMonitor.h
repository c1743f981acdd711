// Arrival and removal of HID interfaces: a thread that watches the udev
// monitor (hidraw) and the virtual bus directory (inotify), and reports each
// interface that appears or goes, by device path, to one callback.
#pragma once

#include "hid/Hid.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace platform::hid {

class DeviceMonitor {
public:
    DeviceMonitor() = default;
    ~DeviceMonitor() { Stop(); }
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // Takes note of the interfaces present now (no events for them) and starts
    // watching. The callback runs on the monitor's thread and must not call
    // Stop. False when neither source can be watched; a running monitor is
    // stopped first.
    bool Start(DeviceEventCallback callback);

    // Ends the thread (it looks at its stop flag every 100 ms).
    void Stop();

    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run();
    void Rescan();

    DeviceEventCallback m_callback;
    std::set<std::string> m_present;  // device paths; touched by the monitor thread only once started
    std::atomic<bool> m_stop{false};
    int m_inotify = -1;
    int m_watch = -1;
    void* m_udev = nullptr;         // udev*
    void* m_udevMonitor = nullptr;  // udev_monitor*
    std::thread m_thread;
};

} // namespace platform::hid
