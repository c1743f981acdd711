/*
 * Reads BER-TLV length fields and measures tags, bounds-checked against the bytes available.
 */
#include "BerLength.h"

namespace epassport {

long berLength(const uint8_t* bytes, size_t available, size_t& count)
{
    count = 0;
    if (available == 0)
        return -1;
    const uint8_t first = bytes[0];
    if (first < 0x80) {
        count = 1;
        return first;
    }
    const size_t n = first & 0x7F;
    if (n == 0 || n > 4 || available < 1 + n)
        return -1;
    unsigned long value = 0;
    // Big-endian: 82 01 00 gives 256 with count 3.
    for (size_t i = 1; i <= n; ++i)
        value = (value << 8) | bytes[i];
    if (value > 0x7FFFFFFFul)
        return -1;
    count = 1 + n;
    return static_cast<long>(value);
}

size_t berTagLength(const uint8_t* bytes, size_t available)
{
    if (available == 0)
        return 0;
    if ((bytes[0] & 0x1F) != 0x1F)
        return 1;
    size_t n = 1;
    // Example: 7F 61 has all five low bits set in 7F, and 61 has bit 8 clear, so the tag is 2
    // bytes.
    while (n < available && n < 4) {
        if ((bytes[n++] & 0x80) == 0)
            return n;
    }
    return 0;
}

} // namespace epassport
