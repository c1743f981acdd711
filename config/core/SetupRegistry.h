// Reading and opening in the service's key the way the configuration program
// does everywhere: a section opened (existing) or created, a DWORD only when it
// is one, a string only when it is one and fits its buffer.
#pragma once

#include "registry/Registry.h"

#include <cstdint>
#include <string>

namespace SetupRegistry {

// A section of the service's Parameters key ("" for the key itself, else
// "Host", "Settings\Flatbed", ...), with every right.
platform::reg::Status OpenSection(const std::string& section, bool create, platform::reg::Key& out);

// A string value of at most `bytes` bytes with its zero, up to its first zero;
// false when it is absent, longer or no string (SZ or EXPAND_SZ).
bool ReadString(const platform::reg::Key& key, const char* name, uint32_t bytes, std::string& out);

// A DWORD value; false when it is absent or of another type or size.
bool ReadDword(const platform::reg::Key& key, const char* name, uint32_t& out);

} // namespace SetupRegistry
