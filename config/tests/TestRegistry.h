// The registry as the configuration program's tests set and read it: keys
// created on the way, values shown as "dword:N", "sz:TEXT" or "absent".
#pragma once

#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qels::testing {

// Every helper here opens these paths under the LocalMachine hive; kSettings is a subkey of
// kParams.
inline const std::string kParams = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";
inline const std::string kSettings = kParams + "\\Settings";

inline platform::reg::Key Create(const std::string& path)
{
    namespace reg = platform::reg;
    reg::Key key;
    // A failed create records a non-fatal failure naming the path, and the key is still returned,
    // so the test goes on.
    EXPECT_EQ(reg::Key::Create(reg::Hive::LocalMachine, path, reg::kKeyAllAccess, key), reg::kSuccess) << path;
    return key;
}

// Each write first goes through Create, so a missing key is reported with its path before the
// value is set.
inline void SetDword(const std::string& path, const std::string& name, uint32_t v) { Create(path).SetDword(name, v); }
inline void SetString(const std::string& path, const std::string& name, const std::string& v)
{
    Create(path).SetString(name, v);
}

// "dword:N", "sz:TEXT" or "absent".
inline std::string Value(const std::string& path, const std::string& name)
{
    namespace reg = platform::reg;
    reg::Key key;
    // A key that will not open and a value that cannot be read both give "absent", so a test
    // cannot tell them apart.
    if (reg::Key::Open(reg::Hive::LocalMachine, path, reg::kKeyRead, key) != reg::kSuccess)
        return "absent";
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (key.GetBinary(name, data, &type) != reg::kSuccess)
        return "absent";
    // Only a DWORD of exactly four bytes prints as a number; any other type or size falls through
    // to the text form.
    if (type == reg::kRegDword && data.size() == 4) {
        uint32_t v = 0;
        std::memcpy(&v, data.data(), 4);
        return "dword:" + std::to_string(v);
    }
    std::string text(data.begin(), data.end());
    // The text is cut at the first NUL, so "COM9\0" gives "sz:COM9"; with no NUL, find gives npos
    // and the whole text is kept.
    return "sz:" + text.substr(0, text.find('\0'));
}

} // namespace qels::testing
