// The record the service sends to the keyboard-handler program, which types
// the data into the window named by class and window name. 1280 bytes,
// written whole:
//   0     128  ClassName, zero-terminated, rest zero
//   128   128  WindowName, zero-terminated, rest zero
//   256  1024  Data, zero-terminated, rest zero
// A text too long for its field (with the terminator) is cut to the
// field (127, 127 and 1023 bytes); the record says which fields were cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KeyboardHandlerRecord {
public:
    static constexpr size_t kClassNameOffset = 0;
    static constexpr size_t kClassNameSize = 128;
    static constexpr size_t kWindowNameOffset = 128;
    static constexpr size_t kWindowNameSize = 128;
    static constexpr size_t kDataOffset = 256;
    static constexpr size_t kDataSize = 1024;
    static constexpr size_t kSize = 1280;

    // Field bits of Cut().
    enum : uint32_t { kCutClassName = 1, kCutWindowName = 2, kCutData = 4 };

    KeyboardHandlerRecord() { m_bytes.fill(0); }
    KeyboardHandlerRecord(std::string_view className, std::string_view windowName, std::string_view data);

    const std::array<uint8_t, kSize>& Bytes() const { return m_bytes; }
    uint32_t Cut() const { return m_cut; }

    // The fields of a received record, each up to its first zero byte.
    static bool Decode(const uint8_t* bytes, size_t length, std::string& className, std::string& windowName,
                       std::string& data);

private:
    void Put(size_t offset, size_t size, std::string_view text, uint32_t cutBit);

    std::array<uint8_t, kSize> m_bytes;
    uint32_t m_cut = 0;
};
