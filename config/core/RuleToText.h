// The plain-English line of a rule in the format page's list. Lines are
// indented by blanks: a "Test" or "Search" indents the lines after it by two
// more, "End Processing" and "Restart Processing" put their own line and the
// next back at column 0. The indent is carried from line to line, starting
// at 0.
//
// Bytes the vocabulary does not know (a type, option, field or format past
// its table) show as "?N"; characters that do not print show as '.' beside
// their hex.
#pragma once

#include "ParseItem.h"

#include <cstdint>
#include <string>

std::string RuleToText(const _PARSETYPE& rule, uint8_t& indent);

// The line of any item: a basic rule as above; "Extended rule 90h (5 bytes)"
// (type and payload length), "End of program" (at column 0, as is the next
// line) and the kept bytes at column 0.
std::string ItemToText(const ParseItem& item, uint8_t& indent);
