/*
 * Turns script text into Command records and converts between byte strings and uppercase hex text.
 * ParseScript reads line by line, drops comments after '#', dispatches on the first word and uses
 * ParseHex and ParseMs for the arguments. It stops at the first bad line, leaving `commands`
 * holding the lines parsed before it.
 */
#include "Script.h"
#include "HexDigit.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace hidsim {

namespace {

// Digits only, at most nine, so the value (at most 999999999) fits uint32_t and strtoul cannot
// overflow; signs and blanks are refused.
bool ParseMs(const std::string& text, uint32_t& ms)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    ms = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

} // namespace

bool ParseHex(const std::string& text, Bytes& out)
{
    out.clear();
    // high holds the pending first digit of a pair, -1 when none; e.g. "0a 1F" gives 0x0A then
    // 0x1F, while "0 a" fails at the blank.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0)
                return false;  // blanks only between pairs
            continue;
        }
        const int d = platform::HexDigit(c);
        if (d < 0)
            return false;
        if (high < 0) {
            high = d;
        } else {
            if (out.size() >= kMaxHexBytes)
                return false;
            out.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    // A trailing lone digit (an odd count) fails here; empty text succeeds with no bytes.
    return high < 0;
}

std::string FormatHex(const Bytes& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(data.size() * 2);
    for (uint8_t b : data) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool ParseScript(const std::string& text, std::vector<Command>& commands, std::string& error)
{
    commands.clear();
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // Everything from the first '#' on is dropped; blank or comment-only lines produce no
        // command but still count toward line numbers.
        const std::string line = raw.substr(0, raw.find('#'));
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb))
            continue;
        std::string rest;
        std::getline(words, rest);
        Command c;
        c.line = lineNumber;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (verb == "send" || verb == "report") {
            c.kind = verb == "send" ? Command::Kind::Send : Command::Kind::Report;
            if (!ParseHex(rest, c.data) || c.data.empty())
                return fail("bad hex");
        } else if (verb == "wait") {
            c.kind = Command::Kind::Wait;
            std::istringstream args(rest);
            std::string ms, extra;
            if (!(args >> ms) || !ParseMs(ms, c.ms) || (args >> extra))
                return fail("wait needs milliseconds");
        } else if (verb == "expect") {
            c.kind = Command::Kind::Expect;
            c.ms = kDefaultExpectMs;
            std::string hex = rest;
            // The first "timeout" splits the hex from the milliseconds, and +7 skips the word
            // itself; e.g. "expect 01 02 timeout 250" gives data 01 02 and ms 250.
            const size_t t = rest.find("timeout");
            if (t != std::string::npos) {
                hex = rest.substr(0, t);
                std::istringstream args(rest.substr(t + 7));
                std::string ms, extra;
                if (!(args >> ms) || !ParseMs(ms, c.ms) || (args >> extra))
                    return fail("timeout needs milliseconds");
            }
            // Trimming with isspace also drops characters such as '\r', which ParseHex, accepting
            // only spaces and tabs, would reject.
            while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.back())))
                hex.pop_back();
            while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.front())))
                hex.erase(hex.begin());
            if (!ParseHex(hex, c.data) || c.data.empty())
                return fail("bad hex");
        } else if (verb == "unplug" || verb == "plug") {
            c.kind = verb == "unplug" ? Command::Kind::Unplug : Command::Kind::Plug;
            std::string extra;
            std::istringstream args(rest);
            if (args >> extra)
                return fail(verb + " takes nothing");
        } else {
            return fail("unknown command " + verb);
        }
        commands.push_back(std::move(c));
    }
    return true;
}

} // namespace hidsim
