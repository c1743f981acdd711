// How the host end shows what it received: a hex dump, and a readable line
// with every control byte named ("FS STX P<UTO... CR ETX GS").
#pragma once

#include <string>

namespace hostsim {

// "1C 02 50 3C", 16 bytes a line.
std::string HexLines(const std::string& bytes);

// Text runs as they are, control bytes (and 0x7F and above) by their names or
// as <XX>, separated by blanks.
std::string Readable(const std::string& bytes);

} // namespace hostsim
