// The CRC of the readers' ARINC framing, shared by the message framer and the
// ARINC output format.
//
// The running value is kept MSB-first over the polynomial 0x8005 with every
// input byte bit-reversed; it is the bit-reversed CRC-16/ARC of the same bytes
// (reflected polynomial 0xA001, initial value 0, no final XOR). On the wire
// the CRC-16/ARC value goes high byte first, which is the bit-reversed low
// byte of the running value followed by the bit-reversed high byte: for
// STX "abc" ETX the running value is 0xF5C8 and the wire bytes are 13 AF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc16_detail {

constexpr std::array<uint16_t, 256> BuildCrcTable()
{
    std::array<uint16_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t value = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = static_cast<uint16_t>((value & 0x8000) != 0 ? (value << 1) ^ 0x8005 : value << 1);
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint8_t, 256> BuildReverseTable()
{
    constexpr uint8_t nibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    std::array<uint8_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(nibble[i & 15] << 4 | nibble[i >> 4]);
    return table;
}

} // namespace crc16_detail

// Both tables are compile-time constants, so no byte can meet an unbuilt table.
inline constexpr std::array<uint16_t, 256> kCrc16Table = crc16_detail::BuildCrcTable();
inline constexpr std::array<uint8_t, 256> kBitReverseTable = crc16_detail::BuildReverseTable();

// Kept for the service's start-up sequence; the tables are built at compile time.
void InitCrcTables();

// The byte with its bit order reversed.
constexpr uint8_t ReverseBits(uint8_t byte) { return kBitReverseTable[byte]; }

// The running value after one more byte.
constexpr uint16_t Crc16Update(uint8_t byte, uint16_t running)
{
    const uint8_t index = static_cast<uint8_t>(ReverseBits(byte) ^ (running >> 8));
    return static_cast<uint16_t>(kCrc16Table[index] ^ (running << 8));
}

// The running value over `count` bytes, starting from 0.
uint16_t Crc16OfBuffer(const void* bytes, size_t count);
