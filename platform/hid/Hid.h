// The HID layer: the present HID interfaces, each named by a Windows-style
// device path, opened exclusively, read one input report at a time and
// written one output report at a time.
//
// Two backends sit side by side behind this header:
//   - hidraw through libudev (HidrawBackend.cpp): the machine's real devices
//     (its calls on the kernel go through DeviceSystem.h, so tests run it
//     against a model);
//   - the virtual HID bus (VirtualBus.h): simulated devices, each a Unix
//     seqpacket socket in <root>/run/vhid/, for tests and the demo.
// Enumeration lists the hidraw interfaces first, then the virtual ones; both
// follow the same path and hardware-id rules (HidPaths.h), the same
// exclusivity and the same report normalisation:
//   - a read gives one input report with its report id byte first (0 when the
//     device has no numbered reports), padded with zeros to the full input
//     report length;
//   - a write takes one whole output report, report id byte first.
//
// Calls answer with the Win32 error codes the system logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::hid {

using HidStatus = uint32_t;
constexpr HidStatus kHidOk = 0;                    // ERROR_SUCCESS
constexpr HidStatus kHidFileNotFound = 2;          // ERROR_FILE_NOT_FOUND: no such interface
constexpr HidStatus kHidAccessDenied = 5;          // ERROR_ACCESS_DENIED
constexpr HidStatus kHidInvalidHandle = 6;         // ERROR_INVALID_HANDLE
constexpr HidStatus kHidGenFailure = 31;           // ERROR_GEN_FAILURE: any other system error
constexpr HidStatus kHidSharingViolation = 32;     // ERROR_SHARING_VIOLATION: another opener holds it
constexpr HidStatus kHidInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
constexpr HidStatus kHidTimeout = 1460;            // ERROR_TIMEOUT: nothing happened within the time given
constexpr HidStatus kHidDeviceNotConnected = 1167; // ERROR_DEVICE_NOT_CONNECTED: unplugged

// The system's text for a status ("The device is not connected."); empty for
// a code it has none for.
std::string ErrorText(HidStatus status);

// The HID device interface class.
constexpr const char* kHidClassGuid = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Report lengths of an interface, report id byte included (0: the interface
// has no report of that kind), and its top-level usage.
struct Caps {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint16_t featureReportByteLength = 0;
    bool numberedReports = false;  // the device sends and takes a report id byte
};

// One present HID interface, as enumeration finds it.
struct DeviceInfo {
    enum class Backend { Hidraw, Virtual };
    Backend backend = Backend::Hidraw;
    std::string node;        // /dev/hidrawN, or the socket path of a virtual device
    std::string path;        // \\?\hid#vid_0db5&pid_0120&mi_00#1&1&4&1&0#{4d1e55b2-...}
    std::string hardwareId;  // HID\VID_0DB5&PID_0120&REV_0102&MI_00
    std::string location;    // where the interface sits (bus and port, or the socket name)
    std::string instanceId;  // HID\VID_0DB5&PID_0120&MI_00\1&1&4&1&0
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;  // bcdDevice
    int interfaceNumber = -1;    // -1: not a USB interface
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    Caps caps;
};

// An open HID interface, held exclusively. One thread may read while another
// writes; the object closes itself when the last owner lets it go.
class Device {
public:
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceInfo& Info() const { return m_info; }
    const Caps& GetCaps() const { return m_info.caps; }

    // Waits at most timeoutMs (0: not at all) for one input report and gives
    // it normalised: report id first, padded to the input report length, at
    // most `size` bytes. kHidOk with got > 0; kHidTimeout when none came;
    // kHidDeviceNotConnected once the device has gone.
    virtual HidStatus Read(uint8_t* buf, size_t size, size_t& got, uint32_t timeoutMs) = 0;

    // Writes one whole output report (report id first), waiting at most
    // timeoutMs for the device to take it. kHidTimeout when it did not;
    // kHidDeviceNotConnected once the device has gone.
    virtual HidStatus Write(const uint8_t* report, size_t size, uint32_t timeoutMs,
                            size_t* written = nullptr) = 0;

    // Sets one output report through the control channel (the stand-in for
    // HidD_SetOutputReport), report id first: the device may refuse it.
    // kHidOk when the device took it; kHidGenFailure when it refused;
    // kHidTimeout when it did not answer within timeoutMs;
    // kHidDeviceNotConnected once the device has gone. On hidraw this is the
    // write: the kernel sends the report on the interrupt OUT endpoint, or as
    // a SET_REPORT control request when the interface has none, and a stall
    // comes back as the write's error.
    virtual HidStatus SetOutputReport(const uint8_t* report, size_t size, uint32_t timeoutMs)
    {
        return Write(report, size, timeoutMs);
    }

    // The descriptor number behind the handle, for log lines.
    virtual int HandleValue() const = 0;

protected:
    explicit Device(DeviceInfo info) : m_info(std::move(info)) {}
    DeviceInfo m_info;
};

// An open interface: shared by whoever holds it, closed with the last holder.
using DeviceHandle = std::shared_ptr<Device>;

// Every present HID interface: hidraw devices, then the virtual bus.
std::vector<DeviceInfo> EnumerateDevices();

// Opens an enumerated interface for reading and writing, exclusively.
// kHidSharingViolation while another opener holds it; kHidFileNotFound when
// it has gone; kHidAccessDenied without the right to open it.
HidStatus OpenDevice(const DeviceInfo& info, DeviceHandle& out);

// Opens the interface whose device path equals `path` (any letter case).
HidStatus OpenPath(const std::string& path, DeviceHandle& out);

// Device-change notification kinds, as the service's device-event control
// carries them.
enum class DeviceEvent : uint32_t {
    Arrival = 0x8000,        // a device interface has arrived
    RemoveComplete = 0x8004, // a device interface has gone
};

using DeviceEventCallback = std::function<void(DeviceEvent event, const std::string& path)>;

} // namespace platform::hid
