// The keyboard-type reader's version and serial-number replies as the link
// queues them.
#include "KeyboardReplyParser.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyboardReplyParser, replies_fill_the_selected_texts)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* version;
        const char* serialNumber;
    };
    const std::string pad(59, '\0');
    const Case cases[] = {
        {"two whole reply reports", std::string("\0\xFF\x02\x04" "1.07", 8) + pad + std::string("\0\xFF\x03\x0A", 4) +
                                        "0156000123" + pad,
         "1.07", "0156000123"},
        // 0xFF bytes in a text are skipped but use up the count: 'E' is past it.
        {"0xFF skipped but counted", "\xFF\x03\x05" "A\xFF" "BCDE", "", "ABCD"},
        {"another selector starts over", "\xFF\x04\x03xyz\xFF\x02\x01v", "v", ""},
        {"a count of 0 selects nothing", "\xFF\x02" + std::string(1, '\0') + "abc", "", ""},
        {"bytes before the lead are passed over", "junk\xFF\x02\x02" "ab", "ab", ""},
        // A second reply of the same kind adds to its text.
        {"two version replies", "\xFF\x02\x01" "a\xFF\x02\x01" "b", "ab", ""},
    };
    for (const Case& c : cases) {
        managers::KeyboardReplyParser p;
        for (char b : c.bytes)
            p.Add(static_cast<uint8_t>(b));
        EXPECT_EQ(p.Version(), c.version) << c.name;
        EXPECT_EQ(p.SerialNumber(), c.serialNumber) << c.name;
        EXPECT_EQ(p.Complete(), *c.version != '\0' && *c.serialNumber != '\0') << c.name;
    }
}

} // namespace
