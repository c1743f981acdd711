// Hex helpers for the chip tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace epassport::testing {

inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t length)
{
    std::string out;
    char b[3];
    for (size_t i = 0; i < length; ++i) {
        snprintf(b, sizeof b, "%02X", data[i]);
        out += b;
    }
    return out;
}

inline std::string ToHex(const std::vector<uint8_t>& data) { return ToHex(data.data(), data.size()); }

// A random source that hands out the given bytes in order, then fails.
struct FixedRandom {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    bool operator()(uint8_t* out, size_t length)
    {
        if (bytes.size() - pos < length)
            return false;
        for (size_t i = 0; i < length; ++i)
            out[i] = bytes[pos++];
        return true;
    }
};

} // namespace epassport::testing
