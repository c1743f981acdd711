/*
 * Holds the service object's lifetime bookkeeping and its settings readers. The constructor
 * publishes the object in a process-wide pointer under a file-local mutex, taking the frame's
 * status lock first, and the destructor withdraws it, so the static entry points reach the object
 * only through Instance. Each reader climbs from HKLM\SYSTEM\CurrentControlSet\Services through
 * the service's key to Parameters and then the named section, creating any key that is missing on
 * the way. It then queries one value and falls back to the default, or to false, on any failure.
 */
#include "CNTService.h"

#include "TrevaloMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace platform::reg;


namespace {
// Read, create-subkey and set-value rights: the path keys need create rights because CreateSubKey
// both opens a key and makes it when missing.
constexpr uint32_t kParameterRights = kKeyRead | kKeyCreateSubKey | kKeySetValue;

// The process's service object; the entry points reach it only through this.
std::mutex g_instanceLock;
// Written only under g_instanceLock and read by Instance under the same lock.
CNTService* g_instance = nullptr;
} // namespace

// Formats the kind in decimal after a backslash, so kind 3 gives "Settings\3", a two-level section
// for OpenParameterSection.
std::string Settings::KindSection(uint32_t kind)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "Settings\\%u", kind);
    return buf;
}

CNTService::CNTService(const char* serviceName, const char* displayName, uint32_t controlsAccepted,
                       const char* description)
    : m_controlsAccepted(controlsAccepted),
      m_serviceName(serviceName ? serviceName : ""),
      m_displayName(displayName ? displayName : ""),
      m_description(description ? description : "")
{
    TrevaloMessages::Register();
    {
        // Takes the status lock before the instance lock, the same order the destructor uses.
        std::lock_guard<std::recursive_mutex> lock(m_statusLock);
        std::lock_guard<std::mutex> instance(g_instanceLock);
        g_instance = this;
    }
    m_eventLogSource.Register(nullptr, m_displayName.c_str());
}

CNTService::~CNTService()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_statusLock);
        std::lock_guard<std::mutex> instance(g_instanceLock);
        // Cleared only while it still points at this object, so destroying an older object does
        // not unset a newer one.
        if (g_instance == this)
            g_instance = nullptr;
    }
    m_eventLogSource.Deregister();
}

CNTService* CNTService::Instance()
{
    std::lock_guard<std::mutex> instance(g_instanceLock);
    return g_instance;
}

bool CNTService::OpenParametersKey(Key& out) const
{
    // Closes whatever out held first, so out is left closed when a step below fails.
    out.Close();
    Key services;
    if (Key::Open(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services", kParameterRights, services) != kSuccess)
        return false;
    Key service;
    if (services.CreateSubKey(m_serviceName, kParameterRights, service) != kSuccess)
        return false;
    return service.CreateSubKey("Parameters", kParameterRights, out) == kSuccess;
}

bool CNTService::OpenParameterSection(const std::string& section, Key& out) const
{
    out.Close();
    Key parameters;
    if (!OpenParametersKey(parameters))
        return false;
    return parameters.CreateSubKey(section, kParameterRights, out) == kSuccess;
}

uint32_t CNTService::GetParameterDword(const std::string& section, const std::string& name,
                                       uint32_t defaultValue) const
{
    Key key;
    if (!OpenParameterSection(section, key))
        return defaultValue;
    // Whatever the value's type; a shorter value fills the low bytes only.
    uint8_t buf[4] = {0, 0, 0, 0};
    uint32_t size = sizeof buf;
    if (key.QueryValue(name, nullptr, buf, &size) != kSuccess)
        return defaultValue;
    // Assembled little-endian: bytes 01 00 00 00 give 1, and a two-byte value 34 12 leaves the
    // high bytes zero and gives 0x1234.
    return static_cast<uint32_t>(buf[0]) | static_cast<uint32_t>(buf[1]) << 8 |
           static_cast<uint32_t>(buf[2]) << 16 | static_cast<uint32_t>(buf[3]) << 24;
}

std::string CNTService::GetParameterString(const std::string& section, const std::string& name,
                                           const std::string& defaultValue) const
{
    Key key;
    if (!OpenParameterSection(section, key))
        return defaultValue;
    // The first query has no buffer and only asks for the size.
    uint32_t size = 0;
    if (key.QueryValue(name, nullptr, nullptr, &size) != kSuccess)
        return defaultValue;
    std::vector<char> buf(size);
    // A zero size skips the second read and gives an empty string rather than the default; the
    // second read may report a different size, which the min below keeps inside the buffer.
    if (size != 0 && key.QueryValue(name, nullptr, buf.data(), &size) != kSuccess)
        return defaultValue;
    // The text ends at its first zero, or at the end of what was read when the
    // value was stored without one.
    const auto end = std::find(buf.begin(), buf.begin() + std::min<size_t>(size, buf.size()), '\0');
    return std::string(buf.begin(), end);
}

bool CNTService::GetParameterBinary(const std::string& section, const std::string& name,
                                    std::vector<uint8_t>& out) const
{
    out.clear();
    Key key;
    if (!OpenParameterSection(section, key))
        return false;
    uint32_t size = 0;
    if (key.QueryValue(name, nullptr, nullptr, &size) != kSuccess)
        return false;
    std::vector<uint8_t> buf(size);
    if (size != 0 && key.QueryValue(name, nullptr, buf.data(), &size) != kSuccess)
        return false;
    // Trims to the size the second read reported.
    buf.resize(size);
    out = std::move(buf);
    return true;
}
