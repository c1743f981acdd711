// hidsim's scripts: one command a line, '#' starts a comment.
//   send HEX                  bytes the device emits, framed into input reports by the model
//   report HEX                one raw input report, report id first
//   wait MS                   a pause
//   expect HEX [timeout MS]   an output report to receive (compared with HEX and zeros after
//                             it); 5000 ms unless given
//   unplug / plug             the device goes away / comes back
// HEX is pairs of hexadecimal digits, blanks allowed between pairs.
#pragma once

#include "DeviceModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hidsim {

struct Command {
    enum class Kind { Send, Report, Wait, Expect, Unplug, Plug };
    Kind kind = Kind::Wait;
    Bytes data;
    uint32_t ms = 0;
    int line = 0;
};

constexpr uint32_t kDefaultExpectMs = 5000;
constexpr size_t kMaxHexBytes = 65536;

// Parses HEX; false for an odd digit count, a stray character or more than
// kMaxHexBytes bytes.
bool ParseHex(const std::string& text, Bytes& out);
std::string FormatHex(const Bytes& data);

// Parses a whole script. False with `error` ("line 3: ...") on the first bad line.
bool ParseScript(const std::string& text, std::vector<Command>& commands, std::string& error);

} // namespace hidsim
