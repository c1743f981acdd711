/*
 * Formats bytes for display. HexLines writes two uppercase hex digits per byte, separated by
 * blanks, with a newline after every sixteenth byte and after the last, so non-empty output always
 * ends with a newline. Readable keeps printable ASCII runs whole, names bytes below 0x20 from the
 * table, and writes other bytes as <XX>. Empty input gives an empty string from both.
 */
#include "HostText.h"

#include <cstdio>

namespace hostsim {

namespace {

const char* const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

} // namespace

std::string HexLines(const std::string& bytes)
{
    std::string out;
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[i]));
        out += hex;
        out += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    return out;
}

std::string Readable(const std::string& bytes)
{
    std::string out;
    bool inText = false;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool printable = c >= 0x20 && c < 0x7F;
        // A blank goes before every token except a printable byte that continues a run, so "L89\r"
        // gives "L89 CR".
        if (!out.empty() && !(printable && inText))
            out += ' ';
        if (printable) {
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += kControlNames[c];
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        }
        inText = printable;
    }
    return out;
}

} // namespace hostsim
