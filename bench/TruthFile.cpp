/*
 * Reads the truth file beside a frame. A file holds either one line "NONE", meaning no zone, or
 * one to three MRZ lines. Anything else gives an Invalid truth with a reason in error.
 */
#include "TruthFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Only blanks, tabs and carriage returns are trimmed, so files with Windows line ends parse like
// Unix ones.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool mrzCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '<'; }

Truth invalid(const std::string& why)
{
    Truth t;
    t.kind = Truth::Kind::Invalid;
    t.error = why;
    return t;
}

} // namespace

// Blank lines anywhere are skipped before counting, so only the non-empty lines must number one to
// three.
Truth ParseTruth(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        if (!line.empty())
            lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    // This test must come before the character checks, since "NONE" is itself a valid one-line
    // zone of MRZ letters.
    if (lines.size() == 1 && lines[0] == "NONE") {
        Truth t;
        t.kind = Truth::Kind::None;
        return t;
    }
    if (lines.empty())
        return invalid("no lines");
    if (lines.size() > 3)
        return invalid("more than three lines");
    for (const std::string& line : lines) {
        if (line.size() > 80)
            return invalid("a line longer than 80 characters");
        for (char c : line)
            if (!mrzCharacter(c))
                return invalid("a character outside A-Z, 0-9 and '<'");
    }
    Truth t;
    t.kind = Truth::Kind::Zone;
    t.lines = std::move(lines);
    return t;
}

Truth ReadTruthFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // An open failure leaves the kind at its default and reports the system's reason.
    if (!in) {
        Truth t;
        t.error = std::strerror(errno);
        return t;
    }
    // One byte past the limit is read so that a file larger than the limit shows up in gcount
    // without reading it all.
    std::string text(kTruthFileLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kTruthFileLimit)
        return invalid("larger than 4096 bytes");
    if (in.bad())
        return invalid("unreadable");
    return ParseTruth(text);
}

// The truth path replaces the extension with ".mrz": "scans/a.png" gives "scans/a.mrz". A dot in a
// directory ("v.1/frame") or a leading dot (".hidden") is no extension, so ".mrz" is appended
// instead.
std::string TruthPathOf(const std::string& framePath)
{
    const size_t slash = framePath.find_last_of('/');
    const size_t dot = framePath.find_last_of('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot < base || dot == base)
        return framePath + ".mrz";
    return framePath.substr(0, dot) + ".mrz";
}
