#include "serial/ComName.h"

#include "Root.h"

namespace platform::serial {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

bool CanonicalComName(std::string_view name, std::string& canonical)
{
    if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix)
        name.remove_prefix(kDevicePrefix.size());
    // A length from 4 to 7 leaves one to four digits after COM, so digits is never empty.
    if (name.size() < 4 || name.size() > 7)
        return false;
    if (Upper(name[0]) != 'C' || Upper(name[1]) != 'O' || Upper(name[2]) != 'M')
        return false;
    const std::string_view digits = name.substr(3);
    // A leading zero is rejected: COM0 and COM01 fail, while COM10 passes.
    if (digits[0] == '0')
        return false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    canonical = "COM";
    canonical += digits;
    return true;
}

bool ComPortPath(std::string_view name, std::string& path)
{
    std::string canonical;
    if (!CanonicalComName(name, canonical))
        return false;
    path = PortsDirectory() + "/" + canonical;
    return true;
}

} // namespace platform::serial
