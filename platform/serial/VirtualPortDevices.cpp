/*
 * Reads and writes the registry records of the virtual serial port devices, and the COM name
 * database bitmap, under HKEY_LOCAL_MACHINE. ComDbNumber turns a COM name into its bit number, and
 * SetComDbBit and IsComDbBitSet use that number to change or test one bit of the ComDB binary
 * value. ReadVirtualPortDevice gathers one device key and its Device Parameters subkey into a
 * VirtualPortDevice. ListVirtualPortDevices runs it over every subkey of the PORTS key and keeps
 * those whose hardware id holds the driver's id. AddVirtualPortPair checks both names against that
 * list, creates the next numbered device key with its values, and then claims both names' bits.
 */
#include "serial/VirtualPortDevices.h"

#include "registry/Registry.h"
#include "serial/ComName.h"

#include <cstdio>

namespace platform::serial::devices {

namespace {

using namespace platform::reg;

// ASCII-only uppercase: any byte outside a to z, including non-ASCII bytes, passes through
// unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A plain substring search that compares from each start position in turn. An empty part matches
// any text, even an empty one, and a part longer than the text never matches.
bool ContainsIgnoreCase(std::string_view text, std::string_view part)
{
    if (part.size() > text.size())
        return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < part.size() && Upper(text[i + j]) == Upper(part[j]))
            ++j;
        if (j == part.size())
            return true;
    }
    return false;
}

} // namespace

uint32_t ComDbNumber(std::string_view comName)
{
    std::string canonical;
    if (!CanonicalComName(comName, canonical))
        return 0;
    // Reads the characters after the first three of the canonical name as decimal digits, so COM12
    // gives 1*10+2 = 12. Only 1 to kComDbBytes*8 (256) have a bit, so COM0 and COM257 both give 0.
    uint32_t n = 0;
    for (size_t i = 3; i < canonical.size(); ++i)
        n = n * 10 + static_cast<uint32_t>(canonical[i] - '0');
    return n >= 1 && n <= kComDbBytes * 8 ? n : 0;
}

uint32_t SetComDbBit(std::string_view comName, bool claim)
{
    const uint32_t n = ComDbNumber(comName);
    if (n == 0)
        return kInvalidParameter;
    Key key;
    const Status opened = Key::Create(Hive::LocalMachine, kComNameArbiterKey, kKeyAllAccess, key);
    if (opened != kSuccess)
        return opened;
    std::vector<uint8_t> db;
    uint32_t type = 0;
    const Status st = key.GetBinary(kComDbValue, db, &type);
    // A missing value starts as a full kComDbBytes of zeros, so a freshly made database is 32
    // bytes long. Any other read failure, or a type other than binary, returns 13 without writing
    // anything.
    if (st == kFileNotFound)
        db.assign(kComDbBytes, 0);
    else if (st != kSuccess || type != kRegBinary)
        return 13; // something else is stored there: leave it alone
    // For COM10: n = 10, byte (10-1)/8 = 1, mask 1 << (9%8) = 0x02. For COM6: byte 0, mask 0x20.
    const uint32_t byte = (n - 1) / 8;
    // A value too short to hold the bit's byte is padded with zeros, and a longer value keeps its
    // extra bytes.
    if (db.size() <= byte)
        db.resize(byte + 1, 0);
    const uint8_t mask = static_cast<uint8_t>(1u << ((n - 1) % 8));
    if (claim)
        db[byte] |= mask;
    else
        db[byte] &= static_cast<uint8_t>(~mask);
    // The whole value is written back, so every other bit keeps its stored state.
    return key.SetValue(kComDbValue, kRegBinary, db.data(), static_cast<uint32_t>(db.size()));
}

bool IsComDbBitSet(std::string_view comName)
{
    const uint32_t n = ComDbNumber(comName);
    if (n == 0)
        return false;
    Key key;
    // Opens the key read-only and never creates the key or the value. A value too short to hold
    // the byte counts as not set.
    if (Key::Open(Hive::LocalMachine, kComNameArbiterKey, kKeyRead, key) != kSuccess)
        return false;
    std::vector<uint8_t> db;
    uint32_t type = 0;
    if (key.GetBinary(kComDbValue, db, &type) != kSuccess || type != kRegBinary)
        return false;
    const uint32_t byte = (n - 1) / 8;
    return byte < db.size() && (db[byte] & (1u << ((n - 1) % 8))) != 0;
}

std::string DeviceKeyPath(std::string_view instanceId)
{
    return std::string(kEnumKey) + "\\" + std::string(instanceId);
}

bool IsVirtualPortHardwareId(std::string_view hardwareId)
{
    return ContainsIgnoreCase(hardwareId, kVirtualPortHardwareId);
}

uint32_t ReadVirtualPortDevice(std::string_view instanceId, VirtualPortDevice& device)
{
    Key key;
    Status st = Key::Open(Hive::LocalMachine, DeviceKeyPath(instanceId), kKeyRead, key);
    // An open failure is returned as is; the header gives 2 for no such device.
    if (st != kSuccess)
        return st;
    VirtualPortDevice d;
    d.instanceId = std::string(instanceId);
    std::vector<uint8_t> ids;
    uint32_t type = 0;
    // A REG_MULTI_SZ HardwareID yields its first entry, and a REG_SZ is read again as a string.
    // Any other type, or a missing value, leaves hardwareId empty, which IsVirtualPortHardwareId
    // rejects.
    if (key.GetBinary(kHardwareIdValue, ids, &type) == kSuccess) {
        if (type == kRegMultiSz) {
            const auto list = SplitMultiString(ids.data(), ids.size());
            if (!list.empty())
                d.hardwareId = list.front();
        } else if (type == kRegSz) {
            key.GetString(kHardwareIdValue, d.hardwareId);
        }
    }
    // The remaining values and the Device Parameters subkey are optional, so a failure to read
    // them does not fail the call.
    key.GetString(kDeviceDescValue, d.description);
    key.GetString(kFriendlyNameValue, d.friendlyName);
    Key params;
    if (key.OpenSubKey(kDeviceParametersKey, kKeyRead, params) == kSuccess) {
        params.GetString(kPortNameValue, d.portName);
        params.GetString(kPeerPortNameValue, d.peerPortName);
    }
    // device is assigned only after the key opened, so a failed call leaves the caller's record
    // untouched.
    device = std::move(d);
    return kSuccess;
}

std::vector<VirtualPortDevice> ListVirtualPortDevices()
{
    std::vector<VirtualPortDevice> list;
    Key ports;
    // With no PORTS key the list is empty. Enumeration stops at the first index for which EnumKey
    // does not return kSuccess.
    if (Key::Open(Hive::LocalMachine, kPortsKey, kKeyRead, ports) != kSuccess)
        return list;
    std::string name;
    for (uint32_t i = 0; ports.EnumKey(i, name) == kSuccess; ++i) {
        VirtualPortDevice d;
        // Subkeys that cannot be read, and devices of other drivers, are skipped.
        if (ReadVirtualPortDevice(std::string(kPortsEnumerator) + "\\" + name, d) == kSuccess &&
            IsVirtualPortHardwareId(d.hardwareId))
            list.push_back(std::move(d));
    }
    return list;
}

uint32_t AddVirtualPortPair(std::string_view portName, std::string_view peerPortName,
                            std::string& instanceId)
{
    std::string port, peer;
    // Names are compared in canonical form, so two spellings of the same COM name count as the
    // same name and are refused as a pair.
    if (!CanonicalComName(portName, port) || !CanonicalComName(peerPortName, peer) || port == peer)
        return kInvalidParameter;
    for (const auto& d : ListVirtualPortDevices()) {
        // Stored names are canonicalized too, because an administrator may have written anything.
        // A stored name that is not a COM name blocks nothing. A clash with either end returns
        // 183.
        for (const std::string* used : {&d.portName, &d.peerPortName}) {
            std::string canonical;
            if (CanonicalComName(*used, canonical) && (canonical == port || canonical == peer))
                return 183;
        }
    }
    Key ports;
    Status st = Key::Create(Hive::LocalMachine, kPortsKey, kKeyAllAccess, ports);
    if (st != kSuccess)
        return st;
    // The first number no key has, present or not.
    char sub[8];
    Key device;
    // Probes 0000 upward and takes the first number whose open reports kFileNotFound. Any other
    // open result, including a key of another driver, counts as taken. Past 9999 the call returns
    // kInvalidParameter, which keeps the name within four digits and within sub's eight bytes.
    for (uint32_t n = 0;; ++n) {
        if (n > 9999)
            return kInvalidParameter;
        snprintf(sub, sizeof sub, "%04u", n);
        Key existing;
        if (ports.OpenSubKey(sub, kKeyRead, existing) == kFileNotFound)
            break;
    }
    st = ports.CreateSubKey(sub, kKeyAllAccess, device);
    if (st != kSuccess)
        return st;
    const std::string friendly = std::string(kVirtualPortDescription) + " (" + port + ")";
    Key params;
    // Values are written in order, and the status of the first failing call is returned. The
    // Driver value joins the ports class GUID to the same four digits as the instance id.
    if ((st = device.SetMultiString(kHardwareIdValue, {kVirtualPortHardwareId})) != kSuccess ||
        (st = device.SetString(kDeviceDescValue, kVirtualPortDescription)) != kSuccess ||
        (st = device.SetString(kFriendlyNameValue, friendly)) != kSuccess ||
        (st = device.SetString(kMfgValue, kVirtualPortManufacturer)) != kSuccess ||
        (st = device.SetString(kClassValue, kPortsClass)) != kSuccess ||
        (st = device.SetString(kClassGuidValue, kPortsClassGuid)) != kSuccess ||
        (st = device.SetString(kDriverValue, std::string(kPortsClassGuid) + "\\" + sub)) != kSuccess ||
        (st = device.CreateSubKey(kDeviceParametersKey, kKeyAllAccess, params)) != kSuccess ||
        (st = params.SetString(kPortNameValue, port)) != kSuccess ||
        (st = params.SetString(kPeerPortNameValue, peer)) != kSuccess)
        return st;
    // Both names are claimed only after every device value has been written.
    SetComDbBit(port, true);
    SetComDbBit(peer, true);
    // instanceId is set only on success; the second pair added, for example, gets ROOT\PORTS\0001.
    instanceId = std::string(kPortsEnumerator) + "\\" + sub;
    return kSuccess;
}

} // namespace platform::serial::devices
