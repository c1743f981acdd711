// Simulated USB devices that are neither HID interfaces nor cameras (the
// maker's chip reader, played by chipsim): a presence file per device in
// <root>/run/vusb/ (mode 0700), "key=value" lines
//   vendor=0db5
//   product=0138
//   serial=...        (may be empty)
// The simulator holds the file's flock while the device is present and removes
// the file when it goes; a file that nobody holds (its writer died) counts as
// absent. Enumeration sees the devices in file-name order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::usb {

struct PresentDevice {
    std::string name;  // the file's name, digits and '-' only
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serialNumber;
};

// <root>/run/vusb
std::string VirtualUsbDirectory();

// The presence file's text, and its reading back (false for a text without
// vendor and product, a value out of range, or more than 4096 bytes).
std::string FormatPresence(const PresentDevice& d);
bool ParsePresence(const std::string& text, PresentDevice& d);

// The devices present, in file-name order.
std::vector<PresentDevice> EnumeratePresentDevices();

// A device present for as long as the object holds it.
class PresenceFile {
public:
    PresenceFile() = default;
    ~PresenceFile() { Remove(); }
    PresenceFile(const PresenceFile&) = delete;
    PresenceFile& operator=(const PresenceFile&) = delete;

    // Writes and holds the file "<pid>-<n>". False with `error`.
    bool Create(uint16_t vendorId, uint16_t productId, const std::string& serialNumber, std::string& error);
    void Remove();
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace platform::usb
