/*
 * Converts a registry key tree to REG file bytes and applies REG file bytes back to the store.
 * Export walks a key depth-first through Key's enumeration calls, writes CRLF text in UTF-8, and
 * turns the whole text into UTF-16LE behind an FF FE mark only at the end. Import first decodes
 * the file into numbered logical lines with ReadLines. It then parses every line into a list of Op
 * records, and only after all lines parse does it apply them to the store in file order, so a
 * parse error returns before anything is written. ImportOptions.filter decides per key section
 * whether its ops are kept, and skipValues drops values of the filter key itself.
 */
#include "registry/RegFile.h"

#include "HexDigit.h"

#include <cctype>
#include <cstdio>

namespace platform::reg {

namespace {

constexpr const char* kVersion5 = "Windows Registry Editor Version 5.00";
constexpr const char* kVersion4 = "REGEDIT4";
// HexLines wraps so that a line, its trailing backslash included, stays within this many columns.
constexpr size_t kLineWidth = 80;

// ------------------------------------------------------------ text forms

// UTF-8 bytes (zeros included) as UTF-16 code units; a byte that starts no
// valid sequence becomes U+FFFD.
std::u16string Utf8To16(const uint8_t* s, size_t n)
{
    std::u16string out;
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx 2,
        // 1110xxxx 3, 11110xxx 4. A continuation byte or any byte from 0xF8 up gives 0 and is
        // replaced. Example: 0xC3 >> 5 is 6, so 2 bytes.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len != 0 && i + len <= n;
        if (ok && len > 1) {
            // Keeps only the payload bits of the lead byte (0x1F, 0x0F or 0x07 for 2, 3 or 4
            // bytes). Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            c &= 0x3F >> (len - 1);
            for (size_t k = 1; k < len; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                c = (c << 6) | (s[i + k] & 0x3F);
            }
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only the lead byte is consumed, so the bytes after it are tried again as starts of
            // their own sequences.
            ++i;
            continue;
        }
        i += len;
        // Code points above the BMP become a surrogate pair. Example: U+1F600 less 0x10000 is
        // 0xF600, which gives D83D (0xD800 + 0x3D) and DE00 (0xDC00 + 0x200).
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Encodes one code point as 1 to 4 UTF-8 bytes by range; the callers in this file pass at most
// 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16LE bytes as UTF-8; a lone surrogate becomes U+FFFD, an odd last byte
// is dropped.
std::string Utf16LeTo8(const uint8_t* s, size_t n)
{
    std::string out;
    for (size_t i = 0; i + 1 < n; i += 2) {
        // Little-endian: the first byte of each pair is the low byte.
        uint32_t c = s[i] | (s[i + 1] << 8);
        // A high surrogate is paired only when a whole second unit follows (i + 3 < n). Example:
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the extra two
        // bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
            const uint32_t low = s[i + 2] | (s[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // Only the high unit is replaced; the unit after it is read again on its own in
                // the next round.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Windows-1252 text as UTF-8 (its five unassigned bytes as U+FFFD).
std::string Cp1252To8(const uint8_t* s, size_t n)
{
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    // Bytes 0x80 to 0x9F are looked up in kHigh at offset s[i] - 0x80; every other byte maps to
    // the code point of the same number.
    for (size_t i = 0; i < n; ++i)
        AppendUtf8(out, s[i] >= 0x80 && s[i] < 0xA0 ? kHigh[s[i] - 0x80] : s[i]);
    return out;
}

std::vector<uint8_t> Utf16LeBytes(const std::u16string& text)
{
    std::vector<uint8_t> out;
    // Two bytes per UTF-16 unit, low byte first.
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// ------------------------------------------------------------ export

std::string Quoted(std::string_view text)
{
    // Only backslash and double quote are escaped, exactly the two escapes ReadQuoted undoes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// A REG_SZ that reads back the same from its quoted form: one terminating
// zero at the end and no line break or zero inside.
bool PlainString(const std::vector<uint8_t>& data)
{
    // Data that is empty or lacks the final zero falls through to the hex(n) form in ValueLine.
    if (data.empty() || data.back() != 0)
        return false;
    // The bound i + 1 < size leaves out the terminating zero itself.
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0 || data[i] == '\r' || data[i] == '\n')
            return false;
    return true;
}

// "prefix" followed by the bytes in hex, wrapped to the line width.
std::string HexLines(const std::string& prefix, const std::vector<uint8_t>& bytes)
{
    std::string out = prefix;
    // column counts the characters already on the current output line, the prefix included.
    size_t column = prefix.size();
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool last = i + 1 == bytes.size();
        snprintf(buf, sizeof buf, last ? "%02x" : "%02x,", bytes[i]);
        out += buf;
        // The last byte is written without a comma.
        column += last ? 2 : 3;
        // Wraps when one more "xx," plus the backslash would pass the width. Example: after
        // "@=hex:" (column 6) and 24 bytes the column is 78, and 78 + 4 > 80, so the line ends
        // there.
        if (!last && column + 3 + 1 > kLineWidth) {
            // ReadLines rejoins this by dropping the backslash and the next line's leading blanks.
            out += "\\\r\n  ";
            column = 2;
        }
    }
    return out;
}

std::string ValueLine(const std::string& name, uint32_t type, const std::vector<uint8_t>& data)
{
    // An empty name is the key's default value, written as @.
    const std::string left = name.empty() ? "@=" : Quoted(name) + "=";
    if (type == kRegSz && PlainString(data))
        return left + Quoted(std::string(data.begin(), data.end() - 1));
    // Only a 4-byte DWORD uses the dword: form, assembled little-endian; other sizes fall through
    // to hex(n).
    if (type == kRegDword && data.size() == 4) {
        char buf[16];
        snprintf(buf, sizeof buf, "dword:%08x",
                 data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24));
        return left + buf;
    }
    if (type == kRegBinary)
        return HexLines(left + "hex:", data);
    // Text types as UTF-16LE, the others byte for byte.
    const bool text = type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
    // Text types are stored as UTF-8 but written as UTF-16LE bytes. Example: stored C3 A9 00
    // becomes E9 00 00 00.
    const std::vector<uint8_t> bytes = text ? Utf16LeBytes(Utf8To16(data.data(), data.size())) : data;
    char buf[24];
    // The type is written in hex without leading zeros; a type of 11 gives "hex(b):".
    snprintf(buf, sizeof buf, "hex(%x):", type);
    return HexLines(left + buf, bytes);
}

// Writes a section for the key, then its values, then each subkey depth-first under the joined
// name. Renames apply only to the top key, since the recursive calls pass nullptr. The first
// status other than kSuccess is returned, with out holding partial text.
Status ExportKey(const Key& key, const std::string& fullName, const ExportOptions* renames,
                 std::string& out)
{
    // Each section is preceded by a blank line.
    out += "\r\n[" + fullName + "]\r\n";
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    Status s;
    // Values are enumerated by index until kNoMoreItems; any other status ends the export.
    for (uint32_t i = 0; (s = key.EnumValue(i, name, &type, &data)) == kSuccess; ++i) {
        std::string written = name;
        // When several renames share a stored name, the last one wins.
        if (renames)
            for (const auto& [from, to] : renames->renames)
                if (name == from)
                    written = to;
        out += ValueLine(written, type, data) + "\r\n";
    }
    if (s != kNoMoreItems)
        return s;
    // All subkey names are gathered first, and each is then opened by name.
    std::vector<std::string> subs;
    for (uint32_t i = 0; (s = key.EnumKey(i, name)) == kSuccess; ++i)
        subs.push_back(name);
    if (s != kNoMoreItems)
        return s;
    for (const auto& sub : subs) {
        Key child;
        if ((s = key.OpenSubKey(sub, kKeyRead, child)) != kSuccess)
            return s;
        if ((s = ExportKey(child, fullName + "\\" + sub, nullptr, out)) != kSuccess)
            return s;
    }
    return kSuccess;
}

// ------------------------------------------------------------ import

struct Op {
    // One deferred store change. path is the backslash-joined normalised path below the hive; name
    // is empty for the default value and unused by the two key kinds.
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    Hive hive;
    std::string path;
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Returns false so that a caller can write return Fail(...); ImportRegFile pairs it with a status
// through the comma operator.
bool Fail(ImportReport& report, size_t line, const std::string& why)
{
    report.error = "line " + std::to_string(line) + ": " + why;
    return false;
}

// A quoted text at `pos`: the text without its escapes, pos past the closing
// quote. False for an open quote.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& text)
{
    // On entry pos is at the opening quote.
    text.clear();
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"'))
            ++pos;
        text.push_back(line[pos]);
    }
    return false;
}

// Parses comma-separated bytes of one or two hex digits with blanks around them. Blank or empty
// text gives zero bytes, and a trailing comma is accepted.
bool ReadHexBytes(std::string_view text, std::vector<uint8_t>& out)
{
    out.clear();
    size_t pos = 0;
    auto blanks = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    };
    blanks();
    if (pos == text.size())
        return true;
    for (;;) {
        blanks();
        int value = 0, digits = 0;
        // Letting a third digit be read is what makes a three-digit group such as "123" fail below
        // instead of splitting into two bytes.
        while (pos < text.size() && HexDigit(text[pos]) >= 0 && digits < 3) {
            value = value * 16 + HexDigit(text[pos++]);
            ++digits;
        }
        if (digits == 0 || digits > 2)
            return false;
        out.push_back(static_cast<uint8_t>(value));
        blanks();
        if (pos == text.size())
            return true;
        if (text[pos++] != ',')
            return false;
        blanks();
        if (pos == text.size())
            return true; // a trailing comma
    }
}

// The data after '=' of a value line.
bool ReadData(const std::string& text, bool unicode, Op& op)
{
    op.kind = Op::SetValue;
    op.data.clear();
    // A value line such as "x"=- deletes the value.
    if (text == "-") {
        op.kind = Op::DeleteValue;
        return true;
    }
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string s;
        // Only blanks may follow the closing quote.
        if (!ReadQuoted(text, pos, s) || text.find_first_not_of(" \t", pos) != std::string::npos)
            return false;
        op.type = kRegSz;
        // The text is already UTF-8 after ReadLines and is stored with one terminating zero.
        op.data.assign(s.begin(), s.end());
        op.data.push_back(0);
        return true;
    }
    // Case-insensitive prefix match; p must be lower case.
    auto startsWith = [&](const char* p) {
        const size_t n = std::char_traits<char>::length(p);
        if (text.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != p[i])
                return false;
        return true;
    };
    if (startsWith("dword:")) {
        const std::string digits = text.substr(6);
        // Between 1 and 8 hex digits and nothing else, so "dword:1" gives 1 and "dword: 1" fails.
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t v = 0;
        for (char c : digits) {
            if (HexDigit(c) < 0)
                return false;
            v = v * 16 + static_cast<uint32_t>(HexDigit(c));
        }
        op.type = kRegDword;
        // Stored little-endian, the same order ValueLine reads it in.
        op.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        return true;
    }
    if (startsWith("hex:")) {
        op.type = kRegBinary;
        return ReadHexBytes(std::string_view(text).substr(4), op.data);
    }
    if (startsWith("hex(")) {
        const size_t close = text.find("):");
        // close == 4 is "hex():" with no digits; close > 12 would mean more than 8 type digits.
        if (close == std::string::npos || close == 4 || close > 12)
            return false;
        uint32_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            if (HexDigit(text[i]) < 0)
                return false;
            type = type * 16 + static_cast<uint32_t>(HexDigit(text[i]));
        }
        std::vector<uint8_t> bytes;
        if (!ReadHexBytes(std::string_view(text).substr(close + 2), bytes))
            return false;
        op.type = type;
        // Text types are turned from the file's encoding into UTF-8, UTF-16LE for version 5 and
        // Windows-1252 for REGEDIT4; a zero unit becomes one zero byte, so 41 00 00 00 gives
        // "A\0".
        if (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz) {
            const std::string s = unicode ? Utf16LeTo8(bytes.data(), bytes.size())
                                          : Cp1252To8(bytes.data(), bytes.size());
            op.data.assign(s.begin(), s.end());
        } else {
            op.data = std::move(bytes);
        }
        return true;
    }
    return false;
}

// The file as UTF-8 lines, continuations joined; false when it is no REG file.
bool ReadLines(const std::vector<uint8_t>& file, bool& unicode,
               std::vector<std::pair<size_t, std::string>>& lines, ImportReport& report)
{
    std::string text;
    // The FF FE mark alone selects UTF-16LE; any other file is read as 8-bit text.
    unicode = file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE;
    if (unicode) {
        if (file.size() % 2 != 0)
            return Fail(report, 1, "an odd number of bytes in a UTF-16 file");
        text = Utf16LeTo8(file.data() + 2, file.size() - 2);
    } else {
        text = Cp1252To8(file.data(), file.size());
    }
    std::vector<std::string> raw;
    size_t start = 0;
    // The <= makes text ending in '\n' yield a final empty line, and empty text one empty line, so
    // raw is never empty.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Both CRLF and bare LF end a line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        raw.push_back(std::move(line));
        start = end + 1;
    }
    const std::string header = raw.empty() ? "" : raw[0];
    // The version 5 header is accepted only with the mark, and REGEDIT4 only without it.
    if (header != (unicode ? kVersion5 : kVersion4))
        return Fail(report, 1, "not a registry file header");
    for (size_t i = 1; i < raw.size(); ++i) {
        // 1-based number of the line's first physical line, used in error reports.
        const size_t number = i + 1;
        std::string line = raw[i];
        const size_t first = line.find_first_not_of(" \t");
        line = first == std::string::npos ? "" : line.substr(first);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        // A trailing backslash joins the next physical line with its leading blanks removed,
        // repeatedly. Key lines never continue, a backslash on the file's last line stays, and a
        // joined line starting with ';' is not treated as a comment.
        while (!line.empty() && line.back() == '\\' && line[0] != '[' && i + 1 < raw.size()) {
            line.pop_back();
            std::string next = raw[++i];
            const size_t f = next.find_first_not_of(" \t");
            line += f == std::string::npos ? "" : next.substr(f);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
                line.pop_back();
        }
        lines.emplace_back(number, line);
    }
    return true;
}

// True when the first n parts match ignoring ASCII case; both vectors must hold at least n parts.
bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (size_t k = 0; k < a[i].size(); ++k)
            if (std::tolower(static_cast<unsigned char>(a[i][k])) !=
                std::tolower(static_cast<unsigned char>(b[i][k])))
                return false;
    }
    return true;
}

} // namespace

// Opens the key read-only and names its section with the stored letter case from Key::Path. file
// is assigned only after the whole export succeeded.
Status ExportRegFile(Hive hive, std::string_view path, std::vector<uint8_t>& file,
                     const ExportOptions& options)
{
    Key key;
    Status s = Key::Open(hive, path, kKeyRead, key);
    if (s != kSuccess)
        return s;
    std::string text = kVersion5;
    text += "\r\n";
    // Example: a hive with path "Software\X" gives "HKEY_...\Software\X"; an empty path gives the
    // hive name alone.
    const std::string fullName =
        std::string(HiveName(hive)) + (key.Path().empty() ? "" : "\\" + key.Path());
    if ((s = ExportKey(key, fullName, &options, text)) != kSuccess)
        return s;
    // The text ends with one more blank line after the last section.
    text += "\r\n";
    const std::u16string wide = Utf8To16(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    file = {0xFF, 0xFE};
    const std::vector<uint8_t> bytes = Utf16LeBytes(wide);
    file.insert(file.end(), bytes.begin(), bytes.end());
    return kSuccess;
}

Status ImportRegFile(const std::vector<uint8_t>& file, ImportReport& report,
                     const ImportOptions& options)
{
    // Clears fields left from an earlier call.
    report = {};
    bool unicode = false;
    std::vector<std::pair<size_t, std::string>> lines;
    if (!ReadLines(file, unicode, lines, report))
        return kInvalidParameter;

    Hive filterHive = Hive::LocalMachine;
    std::vector<std::string> filterParts;
    // The filter goes through the same ParseHive and NormalisePath as key lines, so both sides
    // compare in one form.
    if (!options.filter.empty()) {
        std::string rest;
        if (!ParseHive(options.filter, filterHive, rest) || !NormalisePath(rest, filterParts))
            return kInvalidParameter;
    }

    std::vector<Op> ops;
    // inside decides whether the current section's values become ops.
    bool inside = false; // the current key is taken
    // True only in the section of the filter key itself, where skipValues applies.
    bool atFilter = false;
    Hive hive = Hive::LocalMachine;
    std::string path;
    bool haveKey = false;
    for (const auto& [number, line] : lines) {
        // ReadLines keeps no empty lines, so line[0] exists.
        if (line[0] == '[') {
            // size < 3 refuses "[]"; "[-]" reaches ParseHive with an empty name and is refused
            // there.
            if (line.back() != ']' || line.size() < 3)
                return Fail(report, number, "a key line without its closing bracket"),
                       kInvalidParameter;
            const bool remove = line[1] == '-';
            // Example: "[-HKCU\A]" gives remove true and name "HKCU\A".
            const std::string name = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
            std::string rest;
            std::vector<std::string> parts;
            if (!ParseHive(name, hive, rest) || !NormalisePath(rest, parts))
                return Fail(report, number, "an unusable key name"), kInvalidParameter;
            path.clear();
            // The path is rebuilt from normalised parts, so doubled or trailing backslashes
            // vanish.
            for (const auto& p : parts)
                path += (path.empty() ? "" : "\\") + p;
            haveKey = true;
            // Without a filter every key is in; with one, the hive must match and the key's
            // leading parts must equal the filter's, ignoring case.
            inside = options.filter.empty() ||
                     (hive == filterHive && parts.size() >= filterParts.size() &&
                      SamePath(parts, filterParts, filterParts.size()));
            atFilter = !options.filter.empty() && inside && parts.size() == filterParts.size();
            if (!inside) {
                report.skippedKeys.push_back(name);
                continue;
            }
            Op op {remove ? Op::DeleteKey : Op::CreateKey, hive, path, {}, 0, {}};
            ops.push_back(std::move(op));
            // Values after [-KEY] are still parsed up to the next key line, then dropped.
            if (remove)
                inside = false; // values after a deletion have no key
            continue;
        }
        std::string name;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (line[0] == '"') {
            if (!ReadQuoted(line, pos, name))
                return Fail(report, number, "an open quote"), kInvalidParameter;
        } else {
            return Fail(report, number, "a line that is neither key nor value"), kInvalidParameter;
        }
        // Blanks are allowed on both sides of '='.
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos || line[pos] != '=')
            return Fail(report, number, "a value without '='"), kInvalidParameter;
        pos = line.find_first_not_of(" \t", pos + 1);
        Op op {Op::SetValue, hive, path, name, 0, {}};
        // Data is parsed even outside the filter, so a malformed value anywhere refuses the whole
        // file.
        if (!ReadData(pos == std::string::npos ? "" : line.substr(pos), unicode, op))
            return Fail(report, number, "unreadable value data"), kInvalidParameter;
        if (!haveKey)
            return Fail(report, number, "a value before any key"), kInvalidParameter;
        if (!inside)
            continue;
        bool skip = false;
        if (atFilter)
            for (const auto& s : options.skipValues)
                skip = skip || SamePath({s}, {name}, 1);
        if (skip) {
            report.skippedValues.push_back(name);
            continue;
        }
        ops.push_back(std::move(op));
    }

    // Ops run in file order, each through its own store call. The first failure is returned, and
    // ops already applied stay in the store.
    for (const auto& op : ops) {
        Status s = kSuccess;
        if (op.kind == Op::DeleteKey) {
            // The last path part is deleted from its parent; a key directly under the hive is
            // deleted from the hive root, opened with an empty path.
            const size_t cut = op.path.rfind('\\');
            Key parent;
            s = Key::Open(op.hive, cut == std::string::npos ? "" : op.path.substr(0, cut),
                          kKeyAllAccess, parent);
            if (s == kSuccess)
                s = parent.DeleteTree(cut == std::string::npos ? op.path : op.path.substr(cut + 1));
            // A key that is already gone counts as deleted.
            if (s == kFileNotFound)
                s = kSuccess;
        } else {
            Key key;
            // Value ops also create their key path when it is missing.
            s = Key::Create(op.hive, op.path, kKeyAllAccess, key);
            if (s == kSuccess && op.kind == Op::SetValue)
                s = key.SetValue(op.name, op.type, op.data.data(),
                                 static_cast<uint32_t>(op.data.size()));
            else if (s == kSuccess && op.kind == Op::DeleteValue) {
                s = key.DeleteValue(op.name);
                // A value that is already gone counts as deleted.
                if (s == kFileNotFound)
                    s = kSuccess;
            }
        }
        if (s != kSuccess)
            return s;
    }
    return kSuccess;
}

} // namespace platform::reg
