/*
 * Splits a stored parse-rule program into editor items using the service's decoder, and joins
 * items back into bytes. Basic rules are rebuilt from four low bytes, and every other item carries
 * its bytes as stored, so a split followed by a join gives back the same program.
 */
#include "ParseItem.h"

#include "ParseRule.h"

ParseItem ParseItem::Basic(const _PARSETYPE& rule)
{
    ParseItem item;
    item.rule = rule;
    return item;
}

std::vector<uint8_t> ParseItem::Bytes() const
{
    if (kind != kBasic)
        return stored;
    // Only the low byte of each field goes out, and selectionMarker is left out: a type of 0x101
    // is written as 01.
    return {static_cast<uint8_t>(rule.type), static_cast<uint8_t>(rule.option), static_cast<uint8_t>(rule.format),
            static_cast<uint8_t>(rule.value)};
}

std::vector<ParseItem> SplitParseString(std::span<const uint8_t> program)
{
    std::vector<ParseItem> items;
    size_t position = 0;
    for (;;) {
        const size_t start = position;
        ParseRule rule;
        const ParseRuleStatus status = DecodeParseRule(program, position, rule);
        if (status == ParseRuleStatus::kRule) {
            ParseItem item;
            if (rule.IsExtended()) {
                item.kind = ParseItem::kExtended;
                item.rule.type = rule.type;
                item.rule.value = rule.value;
                // The bytes from the rule's start to where the decoder stopped, header and payload
                // alike, are kept whole so joining writes them back unchanged.
                item.stored.assign(program.begin() + static_cast<ptrdiff_t>(start),
                                   program.begin() + static_cast<ptrdiff_t>(position));
            } else {
                item.rule = {rule.type, rule.option, rule.format, rule.value, 0};
            }
            items.push_back(std::move(item));
            continue;
        }
        // Once decoding stops, a 0 byte at the stop point becomes the end item, and everything
        // after it becomes one kept item. For example, a kEnd stop at offset 4 of a 7-byte program
        // whose byte 4 is zero gives an end item of byte 4 and a kept item of bytes 5 and 6.
        if (status == ParseRuleStatus::kEnd && position < program.size() && program[position] == 0) {
            ParseItem end;
            end.kind = ParseItem::kEnd;
            end.rule.type = 0;
            end.stored = {0};
            items.push_back(std::move(end));
            ++position;
        }
        if (position < program.size()) {
            ParseItem kept;
            kept.kind = ParseItem::kKept;
            kept.rule.type = program[position];
            kept.stored.assign(program.begin() + static_cast<ptrdiff_t>(position), program.end());
            items.push_back(std::move(kept));
        }
        return items;
    }
}

std::vector<uint8_t> JoinParseString(const std::vector<ParseItem>& items)
{
    std::vector<uint8_t> program;
    for (const ParseItem& item : items) {
        const std::vector<uint8_t> bytes = item.Bytes();
        program.insert(program.end(), bytes.begin(), bytes.end());
    }
    return program;
}
