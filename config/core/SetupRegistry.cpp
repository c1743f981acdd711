/*
 * Wraps the registry layer for the service's Parameters key. OpenSection builds the path from the
 * section name and opens or creates that key with every right. The two readers accept a value only
 * when its type matches, and otherwise leave out unchanged, so callers keep their defaults.
 */
#include "SetupRegistry.h"

#include "SetupSettings.h"

#include <algorithm>

namespace reg = platform::reg;

namespace SetupRegistry {

reg::Status OpenSection(const std::string& section, bool create, reg::Key& out)
{
    std::string path = SetupSettings::kParametersKey;
    if (!section.empty())
        path += "\\" + section;
    return create ? reg::Key::Create(reg::Hive::LocalMachine, path, reg::kKeyAllAccess, out)
                  : reg::Key::Open(reg::Hive::LocalMachine, path, reg::kKeyAllAccess, out);
}

bool ReadString(const reg::Key& key, const char* name, uint32_t bytes, std::string& out)
{
    std::string buf(bytes, '\0');
    uint32_t type = reg::kRegNone;
    uint32_t size = bytes;
    if (key.QueryValue(name, &type, buf.data(), &size) != reg::kSuccess ||
        (type != reg::kRegSz && type != reg::kRegExpandSz))
        return false;
    // The reported size is clamped to the buffer, then the text is cut at its first zero, so a
    // stored terminator or anything after it never reaches out. EXPAND_SZ text is returned without
    // expansion.
    buf.resize(std::min<size_t>(size, buf.size()));
    out = buf.substr(0, buf.find('\0'));
    return true;
}

bool ReadDword(const reg::Key& key, const char* name, uint32_t& out)
{
    uint32_t type = reg::kRegNone;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (key.QueryValue(name, &type, &value, &size) != reg::kSuccess || type != reg::kRegDword || size != sizeof value)
        return false;
    out = value;
    return true;
}

} // namespace SetupRegistry
