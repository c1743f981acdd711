/*
 * Checks the length-prefixed UTF-16 strings: each keeps its byte length in the four bytes before
 * the returned pointer and a zero unit after its text. The byte helpers move one byte into one
 * unit and back.
 */
#include "bstr/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

TEST(Bstr, strings_carry_their_length_and_a_terminating_zero)
{
    const char16_t text[] = u"P<UTOERIKSSON";
    BSTR s = SysAllocString(text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 13u);
    EXPECT_EQ(SysStringByteLen(s), 26u);
    EXPECT_EQ(s[13], 0);
    EXPECT_EQ(std::memcmp(s, text, 26), 0);
    uint32_t prefix = 0;
    // 13 characters × 2 bytes = 26, read straight from the prefix.
    std::memcpy(&prefix, reinterpret_cast<uint8_t*>(s) - 4, 4);
    EXPECT_EQ(prefix, 26u);
    SysFreeString(s);
}

TEST(Bstr, bytes_round_trip_with_zeros_and_high_bytes)
{
    const std::string bytes("A\0\x1c\xff<", 5);
    BSTR s = SysAllocStringFromBytes(bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(s[3], 0xFF);
    EXPECT_EQ(BstrToBytes(s), bytes);
    SysFreeString(s);

    // A unit above 0xFF has no single byte, so it comes back as '?'.
    BSTR wide = SysAllocStringLen(u"\u4e2d!", 2);
    EXPECT_EQ(BstrToBytes(wide), "?!");
    SysFreeString(wide);
}

TEST(Bstr, null_and_empty_strings)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToBytes(nullptr), "");
    SysFreeString(nullptr);
    BSTR empty = SysAllocStringLen(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);
    // A null source with a nonzero length gives that many zeroed units.
    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(zeroed[0] | zeroed[1] | zeroed[2], 0);
    SysFreeString(zeroed);
    // A length this large is refused with null.
    EXPECT_EQ(SysAllocStringLen(u"x", 0x7FFFFFFFu), nullptr);
}
