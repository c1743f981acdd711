/*
 * Allocates each string as one block that holds a 32-bit byte count, the UTF-16 characters and a
 * zero character, and hands out a pointer to the first character. Every other function steps back
 * from that pointer to reach the count, so only strings made here can be measured or freed here.
 */
#include "Bstr.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
constexpr uint32_t kMaxChars = 0x3FFFFFF0u / sizeof(char16_t);
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    if (length > kMaxChars)
        return nullptr;
    // length is at most kMaxChars, so bytes stays at most 0x3FFFFFF0, and adding the length word
    // and the terminator cannot overflow.
    const uint32_t bytes = length * static_cast<uint32_t>(sizeof(char16_t));
    // The length word, the characters and the terminating zero character.
    auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text != nullptr)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    uint32_t n = 0;
    // Counting stops one past kMaxChars, so a longer text makes SysAllocStringLen return null
    // instead of being cut.
    while (text[n] != 0 && n <= kMaxChars)
        ++n;
    return SysAllocStringLen(text, n);
}

BSTR SysAllocStringFromBytes(std::string_view bytes)
{
    if (bytes.size() > kMaxChars)
        return nullptr;
    BSTR s = SysAllocStringLen(nullptr, static_cast<uint32_t>(bytes.size()));
    if (s != nullptr)
        for (size_t i = 0; i < bytes.size(); ++i)
            s[i] = static_cast<unsigned char>(bytes[i]);
    return s;
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

uint32_t SysStringByteLen(const char16_t* text)
{
    if (text == nullptr)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes;
}

uint32_t SysStringLen(const char16_t* text) { return SysStringByteLen(text) / sizeof(char16_t); }

std::string BstrToBytes(const char16_t* text)
{
    // The length comes from the prefix, so embedded zero characters are copied too.
    const uint32_t n = SysStringLen(text);
    std::string out(n, '\0');
    for (uint32_t i = 0; i < n; ++i)
        out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
    return out;
}

} // namespace platform
