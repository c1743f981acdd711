// Length-prefixed UTF-16 strings, the way the engine hands texts to its hosts:
// a BSTR points at the first character; the 32-bit byte length stands just
// before it and a zero character just after the last. A null BSTR is the
// empty string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using BSTR = char16_t*;

// A new string of `length` characters copied from `text` (or zeroed when text
// is null). Null when it cannot be allocated.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
// A copy of a zero-terminated text; null for a null text.
BSTR SysAllocString(const char16_t* text);
// A string from 8-bit text, one character per byte (Latin-1), zeros included.
BSTR SysAllocStringFromBytes(std::string_view bytes);

void SysFreeString(BSTR text); // null is fine

uint32_t SysStringLen(const char16_t* text);     // characters; 0 for null
uint32_t SysStringByteLen(const char16_t* text); // bytes; 0 for null

// The string's characters as 8-bit text: characters above 0xFF become '?'.
std::string BstrToBytes(const char16_t* text);

} // namespace platform
