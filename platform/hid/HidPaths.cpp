/*
 * Builds the Windows-style names of a HID interface from its ids and turns sysfs attribute texts
 * into those ids. InfoFromSysfs parses the attributes into an InterfaceIdentity, and FillNames
 * writes the ids and all three names into the DeviceInfo; the path and the instance id share
 * IdsPart and differ only in case and framing.
 */
#include "hid/HidPaths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace platform::hid {

namespace {

const char* kPathGuid = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

} // namespace

bool ParseHex(std::string_view text, uint32_t& value)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // Eight hex digits at most, so "FFFFFFFF" is the largest value and v*16 never overflows; "
    // 0DB5\n" gives 0x0DB5.
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                       ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                       ? c - 'A' + 10
                                                                   : -1;
        if (d < 0)
            return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

bool ParseDecimal(std::string_view text, uint32_t& value)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // Nine digits keep 999999999 below 2^32; " 2" (bNumInterfaces) gives 2.
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    value = v;
    return true;
}

namespace {

std::string IdsPart(const InterfaceIdentity& id, const char* format, const char* miFormat)
{
    char text[64];
    snprintf(text, sizeof text, format, id.vendorId, id.productId);
    std::string s = text;
    // The interface suffix appears only for composite devices with a byte-sized number: vendor
    // 0x0DB5, product 0x0120, interface 0 of 2 gives "vid_0db5&pid_0120&mi_00"; interface 0 of 1
    // gives just "vid_0db5&pid_0120".
    if (id.interfaceCount > 1 && id.interfaceNumber >= 0 && id.interfaceNumber <= 0xFF) {
        snprintf(text, sizeof text, miFormat, static_cast<unsigned>(id.interfaceNumber));
        s += text;
    }
    return s;
}

std::string Instance(const InterfaceIdentity& id)
{
    return InstanceFromText(id.instance);
}

} // namespace

std::string ToLower(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string InstanceFromText(std::string_view text)
{
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // A '&' is written only between two digit runs: a gap before the first run finds out
            // empty, and a gap at the end is never written. "0003:0DB5:0120.0001" gives
            // "0003&0&5&0120&0001", since letters count as gap.
            if (gap && !out.empty())
                out += '&';
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out.empty() ? "0" : out;
}

std::string DevicePath(const InterfaceIdentity& id)
{
    return "\\\\?\\hid#" + IdsPart(id, "vid_%04x&pid_%04x", "&mi_%02x") + "#" + Instance(id) + "#" +
           kPathGuid;
}

std::string HardwareId(const InterfaceIdentity& id)
{
    char text[64];
    snprintf(text, sizeof text, "HID\\VID_%04X&PID_%04X&REV_%04X", id.vendorId, id.productId,
             id.versionNumber);
    std::string s = text;
    // REV is always present and MI follows the same rule as IdsPart; hex is upper case here and
    // lower case in the device path.
    if (id.interfaceCount > 1 && id.interfaceNumber >= 0 && id.interfaceNumber <= 0xFF) {
        snprintf(text, sizeof text, "&MI_%02X", static_cast<unsigned>(id.interfaceNumber));
        s += text;
    }
    return s;
}

std::string InstanceId(const InterfaceIdentity& id)
{
    return "HID\\" + IdsPart(id, "VID_%04X&PID_%04X", "&MI_%02X") + "\\" + Instance(id);
}

void FillNames(const InterfaceIdentity& id, DeviceInfo& out)
{
    out.vendorId = id.vendorId;
    out.productId = id.productId;
    out.versionNumber = id.versionNumber;
    out.interfaceNumber = id.interfaceNumber;
    out.path = DevicePath(id);
    out.hardwareId = HardwareId(id);
    out.instanceId = InstanceId(id);
}

bool InfoFromSysfs(const SysfsAttributes& attrs, DeviceInfo& out)
{
    // HID_ID is "bus:vendor:product", each a hexadecimal number.
    const size_t c1 = attrs.hidId.find(':');
    // Without a first ':' c2 stays npos, so one check rejects any text with fewer than two colons.
    const size_t c2 = c1 == std::string::npos ? c1 : attrs.hidId.find(':', c1 + 1);
    if (c2 == std::string::npos)
        return false;
    uint32_t bus = 0, vendor = 0, product = 0;
    const std::string_view hidId(attrs.hidId);
    // ParseHex accepts up to 32 bits, so vendor and product are checked to fit 16;
    // "0003:00000DB5:00000120" gives vendor 0x0DB5 and product 0x0120.
    if (!ParseHex(hidId.substr(0, c1), bus) || !ParseHex(hidId.substr(c1 + 1, c2 - c1 - 1), vendor) ||
        !ParseHex(hidId.substr(c2 + 1), product) || vendor > 0xFFFF || product > 0xFFFF)
        return false;

    InterfaceIdentity id;
    id.vendorId = static_cast<uint16_t>(vendor);
    id.productId = static_cast<uint16_t>(product);
    uint32_t v = 0;
    // Optional attributes that are empty or fail to parse keep the identity defaults (version 0,
    // interface -1, one interface); a count of 0 is ignored too.
    if (ParseHex(attrs.bcdDevice, v) && v <= 0xFFFF)
        id.versionNumber = static_cast<uint16_t>(v);
    if (ParseHex(attrs.bInterfaceNumber, v) && v <= 0xFF)
        id.interfaceNumber = static_cast<int>(v);
    if (ParseDecimal(attrs.bNumInterfaces, v) && v > 0)
        id.interfaceCount = v;
    // The USB interface's sysname is preferred, "1-1.4:1.0" giving "1&1&4&1&0"; otherwise the hid
    // sysname is used.
    id.instance = InstanceFromText(!attrs.interfaceSysname.empty() ? attrs.interfaceSysname
                                                                   : attrs.hidSysname);
    FillNames(id, out);
    out.location = attrs.hidPhys;
    out.manufacturer = attrs.manufacturer;
    out.product = attrs.product;
    out.serialNumber = attrs.serial;
    return true;
}

} // namespace platform::hid
