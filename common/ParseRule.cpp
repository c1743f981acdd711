/*
 * Decodes one rule of a parse-rule program per call, checking the bytes left in the span before
 * every read and moving the position only when a rule was decoded.
 */
#include "ParseRule.h"

ParseRuleStatus DecodeParseRule(std::span<const uint8_t> program, size_t& position, ParseRule& rule)
{
    constexpr size_t kHeader = 4;
    if (position >= program.size() || program[position] == 0)
        return ParseRuleStatus::kEnd;
    const size_t left = program.size() - position;
    const uint8_t type = program[position];

    // The top bit of the type byte selects the layout: 0x05 is a basic rule, 0x85 an extended one.
    if ((type & 0x80) == 0) {
        if (left < kHeader)
            return ParseRuleStatus::kEnd;
        rule = ParseRule {};
        rule.type = type;
        rule.option = program[position + 1];
        rule.format = program[position + 2];
        rule.value = program[position + 3];
        position += kHeader;
        return ParseRuleStatus::kRule;
    }

    if (left < kHeader)
        return ParseRuleStatus::kMalformed;
    // The length is big-endian: bytes 0x01 0x02 give 258.
    const uint32_t length = static_cast<uint32_t>(program[position + 1]) << 8 | program[position + 2];
    // Left is at least 4 here, so the subtraction cannot wrap; with 10 bytes left, a payload of up
    // to 6 bytes fits.
    if (length > left - kHeader)
        return ParseRuleStatus::kMalformed;
    rule = ParseRule {};
    rule.type = type;
    rule.value = program[position + 3];
    // The payload is not copied; it stays valid only while the program's bytes live.
    rule.payload = program.data() + position + kHeader;
    rule.payloadLength = length;
    position += kHeader + length;
    return ParseRuleStatus::kRule;
}
