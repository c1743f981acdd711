/*
 * Checks the CRC-16 routines against a bit-by-bit CRC-16/ARC built only from its definition. The
 * running value kept by Crc16OfBuffer and Crc16Update is the bit-reverse of the ARC value, so each
 * comparison first passes it through Reverse16. InitCrcTables runs before the first use, and the
 * static_assert shows the tables are compile-time constants.
 */
#include "Crc16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// CRC-16/ARC computed bit by bit, independent of the tables.
uint16_t BitwiseArc(const std::string& bytes)
{
    // Reflected CRC: each byte is XORed into the low bits and shifted out to the right with
    // 0xA001. The start value is zero and there is no final XOR.
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

uint16_t Reverse16(uint16_t v)
{
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i)
        if ((v >> i) & 1)
            r |= static_cast<uint16_t>(1u << (15 - i));
    return r;
}

uint16_t RunningValue(const std::string& bytes) { return Crc16OfBuffer(bytes.data(), bytes.size()); }

} // namespace

TEST(Crc16, running_value_is_the_bit_reversed_arc_crc_of_the_catalogue_check_string)
{
    InitCrcTables();
    EXPECT_EQ(BitwiseArc("123456789"), 0xBB3D);
    // '123456789' is the usual check string, and both routes must give 0xBB3D.
    EXPECT_EQ(Reverse16(RunningValue("123456789")), 0xBB3D);
}

TEST(Crc16, example_frame_gives_running_value_and_wire_bytes)
{
    const std::string frame = "\x02" "abc" "\x03";
    const uint16_t running = RunningValue(frame);
    EXPECT_EQ(running, 0xF5C8);
    // On the wire: the bit-reversed low byte, then the bit-reversed high byte.
    EXPECT_EQ(ReverseBits(static_cast<uint8_t>(running & 0xFF)), 0x13);
    EXPECT_EQ(ReverseBits(static_cast<uint8_t>(running >> 8)), 0xAF);
}

TEST(Crc16, table_crc_agrees_with_the_bitwise_crc_over_every_byte_value)
{
    const std::string cases[] = {
        std::string(),
        std::string("\0", 1),
        std::string("\x02\x03", 2),
        std::string("\xff\x00\x10\x80", 4),
        std::string("P<UTOERIKSSON<<ANNA<MARIA"),
    };
    for (const std::string& c : cases)
        EXPECT_EQ(Reverse16(RunningValue(c)), BitwiseArc(c)) << c.size();

    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
        // Starting from zero, one update with each byte value must match the bitwise CRC of that
        // byte alone.
        EXPECT_EQ(Reverse16(Crc16Update(static_cast<uint8_t>(i), 0)), BitwiseArc(std::string(1, char(i)))) << i;
    }
    // The 256 bytes in order, run through together, check that the per-byte results chain
    // correctly.
    EXPECT_EQ(Reverse16(RunningValue(all)), BitwiseArc(all));
}

TEST(Crc16, bit_reversal_table_reverses_every_byte)
{
    for (unsigned i = 0; i < 256; ++i) {
        unsigned expected = 0;
        for (int bit = 0; bit < 8; ++bit)
            if ((i >> bit) & 1)
                expected |= 1u << (7 - bit);
        EXPECT_EQ(ReverseBits(static_cast<uint8_t>(i)), expected) << i;
    }
    // Being a static_assert, this fails at build time if either table stops being a constant
    // expression.
    static_assert(kCrc16Table[1] == 0x8005 && ReverseBits(0x01) == 0x80, "tables are compile-time constants");
}
