// BER-TLV lengths and tags as chip files use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace epassport {

// The length field at `bytes` (at most `available` bytes): one byte below
// 0x80, or 0x81 to 0x84 followed by one to four bytes. Returns the length and
// sets `count` to the bytes the field takes; -1 when the field is malformed
// (0x80, 0x85 and above), truncated, or gives a length above 0x7FFFFFFF.
long berLength(const uint8_t* bytes, size_t available, size_t& count);

// The tag at `bytes`: one byte, or more when its low five bits are all set
// (then every following byte with bit 8 set adds one). Returns the tag's byte
// count, 0 when truncated or longer than 4 bytes.
size_t berTagLength(const uint8_t* bytes, size_t available);

} // namespace epassport
