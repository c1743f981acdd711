// The virtual HID bus: the stand-in for USB HID hardware in tests and the demo
// (this machine has no uhid). Each simulated interface is two files in
// <root>/run/vhid/ (mode 0700):
//   N.desc  its descriptor, "key=value" lines (written first, by rename);
//   N       a Unix seqpacket socket on which the device listens.
// N is the device's instance number (1 to 99999999); its device path carries
// "0&N" as instance part, which no hidraw interface has (USB buses count from 1).
//
// On the socket, one datagram is one report with its report id byte first, in
// both directions: input reports from the device, output reports from the host.
// The host side (the HID layer) holds the descriptor file's flock while it has
// the device open, which makes the open exclusive as on hidraw. A device takes
// the newest connection and drops an older one.
//
// A set-output-report (the control channel's request, which the device may
// refuse) goes to a third file, N.ctl, a seqpacket socket of its own: the host
// connects, sends the report and waits for a 4-byte answer (the status, 0 when
// taken). A report the device takes is then handed on like any output report.
#pragma once

#include "hid/Hid.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::hid {

struct VirtualDescriptor {
    uint32_t instance = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;  // bcdDevice
    int interfaceNumber = 0;
    unsigned interfaceCount = 1;
    uint16_t inputReportLength = 0;   // report id byte included
    uint16_t outputReportLength = 0;  // report id byte included
    std::string manufacturer;         // at most 126 characters each, no control characters
    std::string product;
    std::string serialNumber;
};

constexpr uint32_t kMaxVirtualInstance = 99999999;

// <root>/run/vhid
std::string VirtualBusDirectory();

// The descriptor file's text, and its reading back. Parse is false for a text
// that lacks an id, has a value out of range or is longer than 4096 bytes.
std::string FormatDescriptor(const VirtualDescriptor& d);
bool ParseDescriptor(const std::string& text, VirtualDescriptor& d);

// The interface of a virtual device as enumeration lists it.
DeviceInfo VirtualDeviceInfo(const VirtualDescriptor& d);

// The virtual devices present (descriptor and socket both there), by instance.
std::vector<DeviceInfo> EnumerateVirtualDevices();

// Opens a virtual device (see OpenDevice in Hid.h).
HidStatus OpenVirtualDevice(const DeviceInfo& info, DeviceHandle& out);

// The device's end of the bus, used by the simulator and by tests. Not
// thread-safe: one thread drives it.
class VirtualDeviceEndpoint {
public:
    VirtualDeviceEndpoint() = default;
    ~VirtualDeviceEndpoint() { Unplug(); }
    VirtualDeviceEndpoint(const VirtualDeviceEndpoint&) = delete;
    VirtualDeviceEndpoint& operator=(const VirtualDeviceEndpoint&) = delete;

    // Writes the descriptor and starts listening: the device is present. A
    // plugged endpoint is unplugged first. False when the bus directory or
    // the files cannot be made, or the descriptor is invalid.
    bool Plug(const VirtualDescriptor& d);

    // Removes the device: the host's open handle sees it disconnected.
    void Unplug();

    bool IsPlugged() const { return m_listen >= 0; }
    // True while a host has the device open.
    bool IsConnected();
    // Waits at most timeoutMs for a host to open the device.
    bool WaitConnected(uint32_t timeoutMs);

    // Sends one input report (report id first). kHidFileNotFound while no host
    // has the device open; kHidTimeout when the host does not take it within
    // timeoutMs; kHidDeviceNotConnected when the host closed meanwhile.
    HidStatus SendInput(const uint8_t* report, size_t size, uint32_t timeoutMs = 1000);

    // Waits at most timeoutMs for one output report from the host (taking a
    // new host connection on the way), written or set through the control
    // channel and taken. kHidOk with the report, kHidTimeout.
    HidStatus ReceiveOutput(std::vector<uint8_t>& report, uint32_t timeoutMs);

    // Decides whether a report set through the control channel is taken
    // (true) or refused (the host's call fails). Without a filter every
    // report is taken.
    using OutputReportFilter = std::function<bool(const std::vector<uint8_t>& report)>;
    void SetOutputReportFilter(OutputReportFilter filter) { m_filter = std::move(filter); }

    const VirtualDescriptor& Descriptor() const { return m_desc; }

private:
    void AcceptPending(uint32_t timeoutMs);
    void DropConnection();
    // Answers one set-output-report waiting on the control socket; true with
    // the report when it was taken.
    bool TakeControlRequest(std::vector<uint8_t>& report);

    VirtualDescriptor m_desc;
    std::string m_socketPath;
    std::string m_descPath;
    std::string m_controlPath;
    int m_listen = -1;
    int m_conn = -1;
    int m_control = -1;  // listening control socket
    OutputReportFilter m_filter;
};

} // namespace platform::hid
