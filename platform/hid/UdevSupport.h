// Small pieces over libudev that the backends using it share: owning
// pointers and attribute texts.
#pragma once

#include <libudev.h>

#include <functional>
#include <memory>
#include <string>

namespace platform::hid {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

inline std::string Text(const char* s)
{
    return s != nullptr ? std::string(s) : std::string();
}

inline std::string Attribute(udev_device* d, const char* name)
{
    return d != nullptr ? Text(udev_device_get_sysattr_value(d, name)) : std::string();
}

// Calls `each` for every device of a subsystem, in udev's order.
inline void ForEachDevice(const char* subsystem, const std::function<void(udev_device* device)>& each)
{
    UdevPtr<udev> u(udev_new());
    if (!u)
        return;
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u.get()));
    if (!e || udev_enumerate_add_match_subsystem(e.get(), subsystem) < 0 || udev_enumerate_scan_devices(e.get()) < 0)
        return;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get()))
    {
        UdevPtr<udev_device> d(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
        if (d)
            each(d.get());
    }
}

} // namespace platform::hid
