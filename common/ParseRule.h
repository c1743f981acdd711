// One rule of a parse-rule program (the registry value ParseString of
// "Settings\n"): a byte sequence of rules, one after the other, ended by a
// rule whose type byte is 0 or by the end of the stored bytes.
//
//   basic rule (type 1..127):      type, option, format, value
//   extended rule (type 128..255): type, payload length L (high byte, low
//                                  byte), value, then L payload bytes
//
// The program is outside input (written by the configuration program or
// imported from a file), so decoding never reads past its end: a basic rule
// cut short counts as the end marker, and an extended rule that does not fit
// is reported as malformed, which ends a run with empty output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct ParseRule {
    uint8_t type = 0;
    int32_t option = 0; // 0 for an extended rule
    int32_t format = 0; // 0 for an extended rule
    uint8_t value = 0;
    const uint8_t* payload = nullptr; // points into the program
    uint32_t payloadLength = 0;

    bool IsExtended() const { return (type & 0x80) != 0; }
    std::string_view Payload() const
    {
        return {reinterpret_cast<const char*>(payload), payloadLength};
    }
};

enum class ParseRuleStatus {
    kRule,      // a rule was decoded; the position is past it
    kEnd,       // the end marker, the end of the program or a basic rule cut short
    kMalformed, // an extended rule whose header or payload runs past the program
};

// Decodes the rule at `position`. On kRule the record is filled and the
// position moves past the rule; otherwise both are left alone.
ParseRuleStatus DecodeParseRule(std::span<const uint8_t> program, size_t& position, ParseRule& rule);
