/*
 * Checks that Readable keeps text runs whole, names control bytes and writes 0x7F and above as
 * <XX>, and that HexLines breaks its line after sixteen bytes.
 */
#include "HostText.h"

#include <gtest/gtest.h>

TEST(HostText, readable_names_control_bytes_between_text_runs)
{
    EXPECT_EQ(hostsim::Readable("\x1c\x02P<UTO\rL89\r\x03\x1d"), "FS STX P<UTO CR L89 CR ETX GS");
    EXPECT_EQ(hostsim::Readable(std::string("a b\0\x7f\xff", 6)), "a b NUL <7F> <FF>");
    EXPECT_EQ(hostsim::Readable(""), "");
}

TEST(HostText, hex_lines_of_sixteen)
{
    EXPECT_EQ(hostsim::HexLines("\x1c\x02P"), "1C 02 50\n");
    EXPECT_EQ(hostsim::HexLines(std::string(17, 'A')),
              "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41\n41\n");
}
