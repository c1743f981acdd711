// The parse-rule program of one data kind (ParseString) as the format page
// edits it: a list of items, split with the service's own decoder so the
// page sees the program as the service runs it.
//
// A basic rule (4 bytes) is an item the editor can change. An extended rule
// (its header and payload), the end marker, and the bytes the service never
// reaches (after the end marker, or from an extended rule that does not fit
// or a basic rule cut short) are items that keep their bytes as stored: they
// can be moved and deleted but not edited. Joining the items gives back the
// stored bytes exactly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One basic rule in the editor. Only the low byte of type, option, format
// and value is stored.
struct _PARSETYPE {
    int32_t type = 1;
    int32_t option = 0;
    int32_t format = 0;
    int32_t value = 0;
    // Set on a rule a reorder has just moved: the next refresh selects it
    // again and clears the mark.
    int32_t selectionMarker = 0;
};

struct ParseItem {
    enum Kind {
        kBasic,    // an editable rule
        kExtended, // type 0x80-0xFF with its payload
        kEnd,      // the end marker, a 0 byte
        kKept,     // bytes the service never runs, kept as they are
    };

    Kind kind = kBasic;
    _PARSETYPE rule;             // the basic rule; for an extended rule its type
    std::vector<uint8_t> stored; // the bytes of every item but a basic rule

    static ParseItem Basic(const _PARSETYPE& rule);
    bool IsEditable() const { return kind == kBasic; }
    // The item's bytes in the program.
    std::vector<uint8_t> Bytes() const;
    size_t Size() const { return kind == kBasic ? 4 : stored.size(); }
};

// The items of a stored program, in order.
std::vector<ParseItem> SplitParseString(std::span<const uint8_t> program);
// The program the items make, item after item; no end marker is added.
std::vector<uint8_t> JoinParseString(const std::vector<ParseItem>& items);
