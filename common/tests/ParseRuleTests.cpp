// The decoding of one rule of a parse-rule program: basic rules, extended
// rules with their payload, and programs cut short.
#include "ParseRule.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DecodeParseRule, basic_extended_and_cut_short_rules)
{
    const std::vector<uint8_t> program = {9, 2, 0, 9, 0x90, 0x00, 0x02, 7, 'A', 'B', 3, 1, 2};
    ParseRule rule;
    size_t position = 0;
    ASSERT_EQ(DecodeParseRule(program, position, rule), ParseRuleStatus::kRule);
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(rule.type, 9);
    EXPECT_EQ(rule.option, 2);
    EXPECT_EQ(rule.format, 0);
    EXPECT_EQ(rule.value, 9);
    EXPECT_EQ(rule.payloadLength, 0u);

    ASSERT_EQ(DecodeParseRule(program, position, rule), ParseRuleStatus::kRule);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(rule.type, 0x90);
    EXPECT_EQ(rule.option, 0);
    EXPECT_EQ(rule.value, 7);
    EXPECT_EQ(rule.Payload(), "AB");

    // A basic rule cut short is the end marker: nothing changes.
    EXPECT_EQ(DecodeParseRule(program, position, rule), ParseRuleStatus::kEnd);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(rule.type, 0x90);

    const std::vector<uint8_t> zero = {0, 1, 2, 3};
    position = 0;
    EXPECT_EQ(DecodeParseRule(zero, position, rule), ParseRuleStatus::kEnd);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(DecodeParseRule({}, position, rule), ParseRuleStatus::kEnd);

    // Extended rules that do not fit: the length one past the end, and a
    // header cut short.
    const std::vector<uint8_t> longer = {0x90, 0x00, 0x03, 0, 'A', 'B'};
    const std::vector<uint8_t> header = {0x90, 0x00};
    const std::vector<uint8_t> huge = {0x90, 0xFF, 0xFF, 0};
    for (const auto* bad : {&longer, &header, &huge}) {
        position = 0;
        EXPECT_EQ(DecodeParseRule(*bad, position, rule), ParseRuleStatus::kMalformed);
        EXPECT_EQ(position, 0u);
    }
}
