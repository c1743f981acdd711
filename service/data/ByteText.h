// Byte texts: the message texts of the service are byte strings with a length
// (std::string used as a byte container), which may hold NUL and control
// bytes. These helpers take parts of them the way the service's text class
// did, but clamp every position and count to the text, so no index taken from
// device, host or registry bytes can read outside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

using ByteText = std::string;

namespace bytetext {

constexpr size_t npos = std::string::npos;

// The first `count` bytes (all of them when the text is shorter).
ByteText Left(std::string_view text, size_t count);

// The last `count` bytes (all of them when the text is shorter).
ByteText Right(std::string_view text, size_t count);

// Up to `count` bytes from `start`; empty when `start` lies at or past the end.
ByteText Mid(std::string_view text, size_t start, size_t count = npos);

// The position of the first `what` at or after `start`, or npos (also when
// `start` lies past the end).
size_t Find(std::string_view text, char what, size_t start = 0);
size_t Find(std::string_view text, std::string_view what, size_t start = 0);

// The text without white space (space, TAB, LF, VT, FF, CR) at either end.
ByteText Trim(std::string_view text);

// The text without any of `chars` at the start, at the end, or at both ends.
ByteText TrimLeft(std::string_view text, std::string_view chars);
ByteText TrimRight(std::string_view text, std::string_view chars);
ByteText Trim(std::string_view text, std::string_view chars);

// The byte at `index` as an unsigned value, or `fallback` when the index lies
// outside the text.
unsigned char At(std::string_view text, size_t index, unsigned char fallback = 0);

// The same bytes, letters compared without regard to case (ASCII).
bool EqualNoCase(std::string_view a, std::string_view b);

} // namespace bytetext
