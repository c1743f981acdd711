// A multi-string registry value as read: its bytes and its registry type.
// Copies duplicate the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMultiSz {
public:
    CMultiSz() = default;
    CMultiSz(std::vector<uint8_t> data, uint32_t type) : m_data(std::move(data)), m_type(type) {}

    const uint8_t* Data() const { return m_data.data(); }
    size_t Length() const { return m_data.size(); }
    uint32_t Type() const { return m_type; }
    // The strings up to the first empty one.
    std::vector<std::string> Strings() const;

private:
    std::vector<uint8_t> m_data;
    uint32_t m_type = 0;
};
