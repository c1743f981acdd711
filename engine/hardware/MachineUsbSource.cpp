/*
 * Names the machine's USB devices the way Windows instance ids read, so the chip-reader scan can
 * find vendor and product text in them. Udev entries go through UsbInstanceId, which checks the
 * hex ids and takes a serial or the sysname as instance part. Simulated devices follow, named from
 * their socket node or file name.
 */
#include "MachineUsbSource.h"

#include "hid/Hid.h"
#include "hid/HidPaths.h"
#include "hid/UdevSupport.h"
#include "hid/VirtualBus.h"
#include "usb/VirtualUsb.h"
#include "video/Video.h"
#include "video/VirtualVideoBus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace {

using platform::hid::InstanceFromText;
using platform::hid::ParseDecimal;
using platform::hid::ParseHex;

constexpr size_t kMaxSerial = 126;

std::string DeviceId(uint32_t vendor, uint32_t product)
{
    char text[32];
    // Masked to 16 bits, so each id has exactly four digits. Vendor 0xdb5 with product 0x138 gives
    // "USB\VID_0DB5&PID_0138".
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", vendor & 0xFFFFu, product & 0xFFFFu);
    return text;
}

std::string InterfaceId(uint32_t vendor, uint32_t product, uint32_t interfaceNumber)
{
    char text[16];
    // Two hex digits: interface 0 gives "&MI_00".
    std::snprintf(text, sizeof text, "&MI_%02X", interfaceNumber & 0xFFu);
    return DeviceId(vendor, product) + text;
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The instance part after the last '/' of a virtual device's socket path.
std::string VirtualInstance(const std::string& node)
{
    const size_t slash = node.rfind('/');
    // A node without '/' is used whole.
    return "0&" + InstanceFromText(slash == std::string::npos ? node : node.substr(slash + 1));
}

// A simulated interface: the composite device it belongs to, once, then
// the interface; a single-interface device by itself.
void AddSimulated(uint16_t vendor, uint16_t product, int interfaceNumber, bool composite, const std::string& node,
                  std::set<std::string>& seen, std::vector<std::string>& ids)
{
    const std::string instance = VirtualInstance(node);
    const std::string device = DeviceId(vendor, product) + "\\" + instance;
    // seen holds device ids across the HID and camera loops, so a composite device is listed once,
    // before its first interface.
    if (seen.insert(device).second)
        ids.push_back(device);
    // A negative interface number, or a non-composite device, adds only the device id.
    if (composite && interfaceNumber >= 0)
        ids.push_back(InterfaceId(vendor, product, static_cast<uint32_t>(interfaceNumber)) + "\\" + instance);
}

} // namespace

bool UsableSerial(const std::string& serial)
{
    if (serial.empty() || serial.size() > kMaxSerial)
        return false;
    return std::all_of(serial.begin(), serial.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7F && c != ',' && c != '\\';
    });
}

std::string UsbInstanceId(const UsbSysfsAttributes& a)
{
    uint32_t vendor = 0, product = 0;
    // An unparsable id, or one above 0xFFFF, gives an empty id, which the udev walk drops.
    if (!ParseHex(a.idVendor, vendor) || !ParseHex(a.idProduct, product) || vendor > 0xFFFF || product > 0xFFFF)
        return {};
    if (a.devtype == "usb_device")
        return DeviceId(vendor, product) + "\\" +
               (UsableSerial(a.serial) ? Upper(a.serial) : InstanceFromText(a.sysname));
    if (a.devtype != "usb_interface")
        return {};
    uint32_t count = 0, number = 0;
    // Only interfaces of devices with two or more interfaces get an id. bNumInterfaces is parsed
    // as decimal, bInterfaceNumber as hex, and numbers above 0xFF are refused.
    if (!ParseDecimal(a.bNumInterfaces, count) || count < 2 || !ParseHex(a.bInterfaceNumber, number) ||
        number > 0xFF)
        return {};
    return InterfaceId(vendor, product, number) + "\\" + InstanceFromText(a.sysname);
}

std::vector<std::string> MachineUsbSource::UdevInstanceIds()
{
    using platform::hid::Attribute;
    using platform::hid::Text;
    std::vector<std::string> ids;
    platform::hid::ForEachDevice("usb", [&ids](udev_device* d) {
        UsbSysfsAttributes a;
        a.devtype = Text(udev_device_get_devtype(d));
        a.sysname = Text(udev_device_get_sysname(d));
        udev_device* device = d;
        if (a.devtype == "usb_interface") {
            a.bInterfaceNumber = Attribute(d, "bInterfaceNumber");
            // An interface's vendor, product, serial and interface count are read from its parent
            // usb_device; only the interface number is its own.
            device = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device");
        }
        a.idVendor = Attribute(device, "idVendor");
        a.idProduct = Attribute(device, "idProduct");
        a.serial = Attribute(device, "serial");
        a.bNumInterfaces = Attribute(device, "bNumInterfaces");
        std::string id = UsbInstanceId(a);
        if (!id.empty())
            ids.push_back(std::move(id));
    });
    return ids;
}

std::vector<std::string> MachineUsbSource::SimulatedInstanceIds()
{
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const platform::hid::DeviceInfo& d : platform::hid::EnumerateVirtualDevices())
        AddSimulated(d.vendorId, d.productId, d.interfaceNumber, d.path.find("&mi_") != std::string::npos, d.node,
                     seen, ids);
    for (const platform::video::DeviceInfo& d : platform::video::EnumerateVirtualCameras())
        AddSimulated(d.vendorId, d.productId, d.interfaceNumber, d.path.find("&mi_") != std::string::npos, d.node,
                     seen, ids);
    // Presence files give device ids only, and they are not checked against seen.
    for (const platform::usb::PresentDevice& d : platform::usb::EnumeratePresentDevices())
        ids.push_back(DeviceId(d.vendorId, d.productId) + "\\" +
                      (UsableSerial(d.serialNumber) ? Upper(d.serialNumber) : "0&" + InstanceFromText(d.name)));
    return ids;
}

std::vector<std::string> MachineUsbSource::InstanceIds()
{
    std::vector<std::string> ids = UdevInstanceIds();
    std::vector<std::string> simulated = SimulatedInstanceIds();
    // Udev ids come first, so when both kinds match, the scan's first match is a udev device.
    ids.insert(ids.end(), std::make_move_iterator(simulated.begin()), std::make_move_iterator(simulated.end()));
    return ids;
}
