/*
 * Checks the bytetext helpers on texts that hold NUL bytes. Left, Right and Mid clamp any count or
 * start past the end instead of failing. Find returns npos when the byte or string is absent, or
 * when the search starts at or past the end. At returns a fallback past the end, and the trims
 * take only the listed bytes off either end.
 */
#include "ByteText.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(ByteText, parts_are_clamped_to_the_text_and_keep_nul_bytes)
{
    // The s suffix makes a std::string of all five bytes; a plain literal would stop at the NUL
    // and give only "AB".
    const ByteText text = "AB\0CD"s; // five bytes, one of them NUL
    struct Case {
        const char* what;
        ByteText got;
        ByteText expected;
    } cases[] = {
        {"Left 3", bytetext::Left(text, 3), "AB\0"s},
        {"Left past end", bytetext::Left(text, 99), text},
        {"Left 0", bytetext::Left(text, 0), ""},
        {"Right 3", bytetext::Right(text, 3), "\0CD"s},
        {"Right past end", bytetext::Right(text, 99), text},
        {"Mid 1,3", bytetext::Mid(text, 1, 3), "B\0C"s},
        {"Mid to end", bytetext::Mid(text, 2), "\0CD"s},
        {"Mid count past end", bytetext::Mid(text, 3, 99), "CD"},
        {"Mid at end", bytetext::Mid(text, 5, 1), ""},
        {"Mid past end", bytetext::Mid(text, 99, 1), ""},
        {"Mid from npos", bytetext::Mid(text, bytetext::npos, bytetext::npos), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(ByteText, find_returns_npos_when_absent_or_started_past_the_end)
{
    const ByteText text = "A<<B\0<"s;
    EXPECT_EQ(bytetext::Find(text, '<'), 1u);
    // Starting at 3 skips the pair at 1 and 2, so the next '<' is the last byte, index 5.
    EXPECT_EQ(bytetext::Find(text, '<', 3), 5u);
    EXPECT_EQ(bytetext::Find(text, '\0'), 4u);
    EXPECT_EQ(bytetext::Find(text, 'Z'), bytetext::npos);
    EXPECT_EQ(bytetext::Find(text, '<', 6), bytetext::npos);
    EXPECT_EQ(bytetext::Find(text, '<', bytetext::npos), bytetext::npos);
    EXPECT_EQ(bytetext::Find(text, "<<"), 1u);
    // From 2 only the second '<' of the pair is left, followed by 'B', so the two-byte pattern is
    // not found.
    EXPECT_EQ(bytetext::Find(text, "<<", 2), bytetext::npos);
    EXPECT_EQ(bytetext::Find(text, "<<", 99), bytetext::npos);
    EXPECT_EQ(bytetext::At(text, 3), 'B');
    EXPECT_EQ(bytetext::At(text, 6, '?'), '?');
}

TEST(ByteText, trims_take_only_the_given_bytes_off_the_ends)
{
    using namespace bytetext;
    EXPECT_EQ(Trim(" \t AB C\r\n"), "AB C");
    EXPECT_EQ(Trim("   "), "");
    // The default set strips space, tab, CR and LF, as the first case shows, but not NUL, so both
    // NULs stay.
    EXPECT_EQ(Trim(std::string("\0A\0", 3)), std::string("\0A\0", 3));
    EXPECT_EQ(TrimLeft("0 0120", "0"), " 0120");
    // Bytes of the set are taken off in any order: "B600 " loses the space and both zeros and
    // stops at '6'.
    EXPECT_EQ(TrimRight("B600 ", " 0"), "B6");
    EXPECT_EQ(Trim("000", "0"), "");
    EXPECT_EQ(Trim("", " "), "");
}
