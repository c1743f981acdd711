// regtool: the machine's command-line registry tool. It speaks the syntax of
// the Windows registry console tool and prints what that tool prints, so that
// scripts and people used to it read and write the registry the same way:
//
//   regtool query  KEY [/v NAME | /ve] [/s]
//   regtool add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   regtool delete KEY [/v NAME | /ve | /va] [/f]
//   regtool export KEY FILE [/y]
//   regtool import FILE
//
// Results go to stdout, error texts to stderr; the exit code is 0 on success
// and 1 on any error.
#include "Root.h"
#include "HexDigit.h"
#include "registry/Registry.h"
#include "registry/RegFile.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace platform::reg;

// Message texts without a newline, because Out and Error add one.
constexpr const char* kDone = "The operation completed successfully.";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kCancelled = "The operation was canceled by the user.";
constexpr const char* kDefaultName = "(Default)";

enum class Op { Query, Add, Delete, Export, Import };

// Upper-case names used in the usage hints of error messages; the final return covers values
// outside the enum.
const char* OpName(Op op)
{
    switch (op) {
    case Op::Query: return "QUERY";
    case Op::Add: return "ADD";
    case Op::Delete: return "DELETE";
    case Op::Export: return "EXPORT";
    case Op::Import: return "IMPORT";
    }
    return "";
}

// ---------------------------------------------------------------- output

void Out(const std::string& text) { std::cout << text << '\n'; }

// stdout is flushed first so that text already printed appears before the error on a shared
// terminal. It returns 1 so callers can write return Error(...).
int Error(const std::string& text)
{
    std::cout.flush();
    std::cerr << text << '\n';
    return 1;
}

// Without an operation the hint reads "REGTOOL /?", as for an unknown operation.
int SyntaxError(std::optional<Op> op)
{
    std::string usage = "REGTOOL";
    if (op)
        usage += std::string(" ") + OpName(*op);
    return Error("ERROR: Invalid syntax.\nType \"" + usage + " /?\" for usage.");
}

int InvalidKeyName(Op op)
{
    return Error(std::string("ERROR: Invalid key name.\nType \"REGTOOL ") + OpName(op) +
                 " /?\" for usage.");
}

// The system's message for a registry status.
int StatusError(Status status)
{
    switch (status) {
    case kFileNotFound: return Error(kNotFound);
    case kAccessDenied: return Error("ERROR: Access is denied.");
    case kInvalidHandle: return Error("ERROR: The handle is invalid.");
    case kInvalidParameter: return Error("ERROR: The parameter is incorrect.");
    case kBadDb: return Error("ERROR: The configuration registry database is corrupt.");
    case kKeyDeleted:
        return Error("ERROR: Illegal operation attempted on a registry key that has been "
                     "marked for deletion.");
    default: return Error("ERROR: Error code " + std::to_string(status) + ".");
    }
}

// With no operation it prints every form; with one it prints that operation's form. Help exits 0
// because asking for it is not an error.
int Usage(std::optional<Op> op)
{
    if (!op || *op == Op::Query)
        Out("REGTOOL QUERY KeyName [/v ValueName | /ve] [/s]");
    if (!op || *op == Op::Add)
        Out("REGTOOL ADD KeyName [/v ValueName | /ve] [/t Type] [/d Data] [/f]");
    if (!op || *op == Op::Delete)
        Out("REGTOOL DELETE KeyName [/v ValueName | /ve | /va] [/f]");
    if (!op) {
        Out("REGTOOL EXPORT KeyName FileName [/y]");
        Out("REGTOOL IMPORT FileName");
    }
    if (!op || *op == Op::Add)
        Out("  Type: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY, "
            "REG_NONE");
    return 0;
}

// Asks on stdout, reads the answer from stdin: a line starting with y or n (any
// case). Anything else asks again; the end of input counts as no.
bool Confirm(const std::string& question)
{
    for (;;) {
        // A space and a flush put the prompt on screen before getline blocks.
        std::cout << question << ' ' << std::flush;
        std::string line;
        if (!std::getline(std::cin, line))
            return false;
        // Only the first non-blank character counts, so "NO" and "yes please" are answers, while a
        // blank line prints the question again.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const char c = line[first];
        if (c == 'y' || c == 'Y')
            return true;
        if (c == 'n' || c == 'N')
            return false;
    }
}

// ---------------------------------------------------------------- values

struct TypeName {
    uint32_t type;
    const char* name;
};

// Numeric types and their names, used both to show a value's type and to match /t; types not
// listed show as hex.
constexpr TypeName kTypeNames[] = {
    {0, "REG_NONE"},
    {1, "REG_SZ"},
    {2, "REG_EXPAND_SZ"},
    {3, "REG_BINARY"},
    {4, "REG_DWORD"},
    {5, "REG_DWORD_BIG_ENDIAN"},
    {6, "REG_LINK"},
    {7, "REG_MULTI_SZ"},
    {8, "REG_RESOURCE_LIST"},
    {9, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {10, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {11, "REG_QWORD"},
};

// The types regtool add writes.
constexpr uint32_t kAddTypes[] = {kRegSz, kRegExpandSz, kRegMultiSz, kRegDword, kRegBinary,
                                  kRegNone};

// Only ASCII letters are folded; any other byte must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A type missing from the table prints as hex: 12 gives "0xc".
std::string TypeText(uint32_t type)
{
    for (const auto& t : kTypeNames)
        if (t.type == type)
            return t.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", type);
    return buf;
}

// Two upper-case digits per byte, so 0x00 0xFF gives "00FF"; empty data gives an empty string.
std::string HexText(const std::vector<uint8_t>& data)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2);
    for (uint8_t b : data) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// Turns stored bytes into the text query prints, falling back to hex for other types or wrong
// sizes.
std::string DataText(uint32_t type, const std::vector<uint8_t>& data)
{
    char buf[32];
    switch (type) {
    case kRegSz:
    case kRegExpandSz: {
        // Text stops at the first zero byte; data with no zero byte is shown whole.
        std::string text(data.begin(), data.end());
        const size_t zero = text.find('\0');
        if (zero != std::string::npos)
            text.resize(zero);
        return text;
    }
    case kRegMultiSz: {
        // Parts are joined with the two characters \0, the same form that add takes in /d.
        const auto parts = SplitMultiString(data.data(), data.size());
        std::string text;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                text += "\\0";
            text += parts[i];
        }
        return text;
    }
    case kRegDword:
        if (data.size() == 4) {
            // Little-endian: bytes 2B 1A 00 00 give 0x1a2b. The top byte is widened to unsigned
            // first so that shifting it by 24 cannot reach the sign bit of int.
            const uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) |
                               (static_cast<uint32_t>(data[3]) << 24);
            std::snprintf(buf, sizeof buf, "0x%x", v);
            return buf;
        }
        break;
    case 5: // big-endian DWORD
        if (data.size() == 4) {
            const uint32_t v = (static_cast<uint32_t>(data[0]) << 24) | (data[1] << 16) |
                               (data[2] << 8) | data[3];
            std::snprintf(buf, sizeof buf, "0x%x", v);
            return buf;
        }
        break;
    case 11: // QWORD
        if (data.size() == 8) {
            uint64_t v = 0;
            // The value is built from the last byte down, which reads the eight bytes as
            // little-endian.
            for (int i = 7; i >= 0; --i)
                v = (v << 8) | data[static_cast<size_t>(i)];
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
            return buf;
        }
        break;
    default: break;
    }
    return HexText(data);
}

void PrintValue(std::string_view name, uint32_t type, const std::vector<uint8_t>& data)
{
    // The unnamed value shows as (Default), and the columns are separated by four spaces.
    Out("    " + std::string(name.empty() ? kDefaultName : name) + "    " + TypeText(type) +
        "    " + DataText(type, data));
}

// Empty text gives 0, which makes a DWORD without data zero. 0x in either case selects hex, and no
// sign is accepted, so "-1" fails.
bool ParseDword(std::string_view text, uint32_t& out)
{
    out = 0;
    if (text.empty())
        return true;
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
        if (text.empty())
            return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        value = value * base + digit;
        // The value is checked after every digit and is at most 0xFFFFFFFF before each multiply,
        // so the 64-bit value cannot wrap. For "4294967296" the last digit pushes it past the
        // limit.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Hex digits, two a byte; an odd count takes the first digit as a byte alone.
bool ParseBinary(std::string_view text, std::vector<uint8_t>& out)
{
    out.clear();
    size_t i = 0;
    if (text.size() % 2 != 0) {
        // The lone first digit becomes a whole byte, so "abc" gives 0A then BC.
        const int d = platform::HexDigit(text[0]);
        if (d < 0)
            return false;
        out.push_back(static_cast<uint8_t>(d));
        i = 1;
    }
    for (; i < text.size(); i += 2) {
        const int hi = platform::HexDigit(text[i]);
        // After the odd head the remaining count is even, so i + 1 is always in range.
        const int lo = platform::HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Strings separated by the two characters \0; a separator at the end is
// allowed, an empty string inside is not (it would end the list early).
bool ParseMulti(std::string_view text, std::vector<std::string>& out)
{
    out.clear();
    // No data gives an empty list, which is accepted.
    if (text.empty())
        return true;
    size_t start = 0;
    for (;;) {
        const size_t sep = text.find("\\0", start);
        const std::string_view part =
            text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        if (sep == std::string_view::npos) {
            if (part.empty())
                break; // trailing separator
            out.emplace_back(part);
            break;
        }
        if (part.empty())
            return false;
        out.emplace_back(part);
        start = sep + 2;
    }
    return !out.empty();
}

// ---------------------------------------------------------------- arguments

struct Args {
    Op op = Op::Query;
    std::string key;
    std::optional<std::string> valueName; // /v
    bool valueEmpty = false;              // /ve
    bool valueAll = false;                // /va
    bool recurse = false;                 // /s
    std::optional<std::string> type;      // /t
    std::optional<std::string> data;      // /d
    bool force = false;                   // /f

    // True for /v or /ve; /va is checked apart, since it names no single value.
    bool ValueGiven() const { return valueName.has_value() || valueEmpty; }
    // The value's name; empty for the unnamed (default) value.
    std::string Name() const { return valueName ? *valueName : std::string(); }
};

// A lone "/" or "-" is not an option, so it can be a key or a value.
bool IsOption(const std::string& arg)
{
    return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-');
}

bool IsHelp(const std::string& arg) { return IsOption(arg) && arg.substr(1) == "?"; }

// False on invalid syntax.
bool ParseOptions(const std::vector<std::string>& argv, Args& args)
{
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (!IsOption(arg))
            return false;
        const std::string opt = arg.substr(1);
        // A repeated option, or one at the end with no value, fails. The next argument is taken
        // even if it looks like an option, so "/d -1" reaches ParseDword as "-1".
        auto takeValue = [&](std::optional<std::string>& slot) {
            if (slot.has_value() || i + 1 >= argv.size())
                return false;
            slot = argv[++i];
            return true;
        };
        auto setFlag = [](bool& flag) {
            if (flag)
                return false;
            flag = true;
            return true;
        };
        bool ok = false;
        // Each option is accepted only for the operations that use it; anything else leaves ok
        // false.
        if (EqualNoCase(opt, "v"))
            ok = takeValue(args.valueName);
        else if (EqualNoCase(opt, "ve"))
            ok = setFlag(args.valueEmpty);
        else if (EqualNoCase(opt, "va") && args.op == Op::Delete)
            ok = setFlag(args.valueAll);
        else if (EqualNoCase(opt, "s") && args.op == Op::Query)
            ok = setFlag(args.recurse);
        else if (EqualNoCase(opt, "t") && args.op == Op::Add)
            ok = takeValue(args.type);
        else if (EqualNoCase(opt, "d") && args.op == Op::Add)
            ok = takeValue(args.data);
        else if (EqualNoCase(opt, "f") && args.op != Op::Query)
            ok = setFlag(args.force);
        if (!ok)
            return false;
    }
    // At most one of /v, /ve and /va may be given.
    const int chosen = (args.valueName ? 1 : 0) + (args.valueEmpty ? 1 : 0) + (args.valueAll ? 1 : 0);
    return chosen <= 1;
}

// A key as typed, split into its hive and its parts.
struct KeyName {
    Hive hive = Hive::LocalMachine;
    std::string path;    // below the hive, parts joined by '\'
    std::string display; // HKEY_...\path as typed
};

// ParseHive splits off the hive. Empty parts are dropped, so "MAKER\PRODUCT\" becomes
// "MAKER\PRODUCT" and doubled backslashes collapse.
bool ParseKey(const std::string& text, KeyName& key)
{
    std::string rest;
    if (!ParseHive(text, key.hive, rest))
        return false;
    key.path.clear();
    size_t start = 0;
    // Because of <=, the loop runs once even for an empty rest, which then leaves the path empty
    // and points at the hive itself.
    while (start <= rest.size()) {
        size_t sep = rest.find('\\', start);
        if (sep == std::string::npos)
            sep = rest.size();
        if (sep > start) {
            if (!key.path.empty())
                key.path += '\\';
            key.path.append(rest, start, sep - start);
        }
        start = sep + 1;
    }
    // The display starts with HiveName, which the tests show as the long HKEY_ form, then the
    // cleaned path.
    key.display = HiveName(key.hive);
    if (!key.path.empty())
        key.display += "\\" + key.path;
    return true;
}

// ---------------------------------------------------------------- files

// regtool export KEY FILE [/y]: the key and its subkeys as a version-5 REG
// file; an existing file is overwritten only with /y or when the user agrees.
int Export(const std::vector<std::string>& argv)
{
    // The fourth argument is accepted only as /y in either case; -y is a syntax error.
    if (argv.size() < 3 || argv.size() > 4 || (argv.size() == 4 && !EqualNoCase(argv[3], "/y")))
        return SyntaxError(Op::Export);
    KeyName keyName;
    if (!ParseKey(argv[1], keyName))
        return InvalidKeyName(Op::Export);
    platform::EnsureRootLayout();
    std::vector<uint8_t> file;
    // The file is built in memory before any question, so a missing key fails without a prompt and
    // without touching the file.
    const Status s = ExportRegFile(keyName.hive, keyName.path, file);
    if (s != kSuccess)
        return StatusError(s);
    const std::string& path = argv[2];
    // The file counts as existing if it can be opened for reading.
    if (argv.size() == 3 && std::ifstream(path).good() &&
        !Confirm("File " + path + " already exists. Overwrite (Yes/No)?")) {
        Out(kCancelled);
        return 0;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    // The stream state after close reports a failed open or write.
    if (!out)
        return Error("ERROR: Error opening the file. There may be a disk or file system error.");
    Out(kDone);
    return 0;
}

// regtool import FILE: every key and value of a REG file (version 5 or REGEDIT4).
int Import(const std::vector<std::string>& argv)
{
    if (argv.size() != 2)
        return SyntaxError(Op::Import);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        return Error("ERROR: Error opening the file. There may be a disk or file system error.");
    // The whole file is read as raw bytes for ImportRegFile.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::EnsureRootLayout();
    ImportReport report;
    const Status s = ImportRegFile(file, report);
    // A file that cannot be parsed reports a fixed line followed by the importer's own error text.
    if (s == kInvalidParameter)
        return Error("ERROR: Error accessing the registry.\n" + report.error);
    if (s != kSuccess)
        return StatusError(s);
    Out(kDone);
    return 0;
}

// ---------------------------------------------------------------- query

struct Value {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Values are enumerated by index until kNoMoreItems; any other failure stops the listing.
Status ReadValues(const Key& key, std::vector<Value>& values)
{
    values.clear();
    for (uint32_t i = 0;; ++i) {
        Value v;
        const Status s = key.EnumValue(i, v.name, &v.type, &v.data);
        if (s == kNoMoreItems)
            return kSuccess;
        if (s != kSuccess)
            return s;
        values.push_back(std::move(v));
    }
}

Status ReadSubKeys(const Key& key, std::vector<std::string>& names)
{
    names.clear();
    for (uint32_t i = 0;; ++i) {
        std::string name;
        const Status s = key.EnumKey(i, name);
        if (s == kNoMoreItems)
            return kSuccess;
        if (s != kSuccess)
            return s;
        names.push_back(std::move(name));
    }
}

Status ReadValue(const Key& key, const std::string& name, uint32_t& type,
                 std::vector<uint8_t>& data)
{
    // The value may change between the size query and the read; ask again then.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint32_t size = 0;
        // The first call only learns the size and type.
        Status s = key.QueryValue(name, &type, nullptr, &size);
        if (s != kSuccess)
            return s;
        data.assign(size, 0);
        // A zero size passes no buffer at all.
        s = key.QueryValue(name, &type, size == 0 ? nullptr : data.data(), &size);
        if (s == kMoreData)
            continue;
        // Shrinks the buffer when the read returned fewer bytes than first reported.
        if (s == kSuccess && size <= data.size())
            data.resize(size);
        return s;
    }
    // After eight tries that all returned kMoreData, that status is given up to the caller.
    return kMoreData;
}

// Every key: its name, its values, a blank line; then its subkeys the same way.
Status QueryTree(const Key& key, const std::string& display)
{
    std::vector<Value> values;
    Status s = ReadValues(key, values);
    if (s != kSuccess)
        return s;
    // The key's name is printed only after its values are read, so a key whose values cannot be
    // read prints nothing before the error.
    Out(display);
    for (const auto& v : values)
        PrintValue(v.name, v.type, v.data);
    Out("");
    std::vector<std::string> subKeys;
    if ((s = ReadSubKeys(key, subKeys)) != kSuccess)
        return s;
    for (const auto& name : subKeys) {
        Key sub;
        if ((s = key.OpenSubKey(name, kKeyRead, sub)) != kSuccess)
            return s;
        if ((s = QueryTree(sub, display + "\\" + name)) != kSuccess)
            return s;
    }
    return kSuccess;
}

// One value in this key and, searching, in every key below it.
Status SearchValue(const Key& key, const std::string& display, const std::string& name,
                   const std::string& shownName, unsigned& matches)
{
    uint32_t type = 0;
    std::vector<uint8_t> data;
    Status s = ReadValue(key, name, type, data);
    if (s == kSuccess) {
        Out(display);
        PrintValue(shownName, type, data);
        Out("");
        ++matches;
    } else if (s != kFileNotFound) {
        return s;
    }
    std::vector<std::string> subKeys;
    if ((s = ReadSubKeys(key, subKeys)) != kSuccess)
        return s;
    for (const auto& sub : subKeys) {
        Key child;
        if ((s = key.OpenSubKey(sub, kKeyRead, child)) != kSuccess)
            return s;
        if ((s = SearchValue(child, display + "\\" + sub, name, shownName, matches)) != kSuccess)
            return s;
    }
    return kSuccess;
}

int Query(const Args& args, const KeyName& keyName)
{
    Key key;
    Status s = Key::Open(keyName.hive, keyName.path, kKeyRead, key);
    if (s != kSuccess)
        return StatusError(s);

    if (args.ValueGiven()) {
        const std::string name = args.Name();
        if (args.recurse) {
            unsigned matches = 0;
            // The search begins with a blank line, so even 0 matches prints a blank line before
            // the summary.
            Out("");
            if ((s = SearchValue(key, keyName.display, name, name, matches)) != kSuccess)
                return StatusError(s);
            Out("End of search: " + std::to_string(matches) + " match(es) found.");
            // A search with no match exits 1 even though it printed its summary.
            return matches > 0 ? 0 : 1;
        }
        uint32_t type = 0;
        std::vector<uint8_t> data;
        s = ReadValue(key, name, type, data);
        if (s == kFileNotFound && name.empty()) {
            // The unnamed value always answers, even when it holds nothing.
            Out("");
            Out(keyName.display);
            Out(std::string("    ") + kDefaultName + "    REG_SZ    (value not set)");
            Out("");
            return 0;
        }
        if (s != kSuccess)
            return StatusError(s);
        Out("");
        Out(keyName.display);
        PrintValue(name, type, data);
        Out("");
        return 0;
    }

    if (args.recurse) {
        Out("");
        if ((s = QueryTree(key, keyName.display)) != kSuccess)
            return StatusError(s);
        return 0;
    }

    std::vector<Value> values;
    std::vector<std::string> subKeys;
    if ((s = ReadValues(key, values)) != kSuccess || (s = ReadSubKeys(key, subKeys)) != kSuccess)
        return StatusError(s);
    Out("");
    Out(keyName.display);
    for (const auto& v : values)
        PrintValue(v.name, v.type, v.data);
    Out("");
    for (const auto& name : subKeys)
        Out(keyName.display + "\\" + name);
    return 0;
}

// ---------------------------------------------------------------- add

int Add(const Args& args, const KeyName& keyName)
{
    uint32_t type = kRegSz;
    if (args.type) {
        bool known = false;
        for (uint32_t t : kAddTypes) {
            // /t is matched against the table names in any case, so reg_dword selects REG_DWORD.
            if (EqualNoCase(*args.type, TypeText(t))) {
                type = t;
                known = true;
            }
        }
        if (!known)
            return SyntaxError(Op::Add);
    }

    // Data given without a name goes to the unnamed value.
    const bool setValue = args.ValueGiven() || args.data.has_value();
    const std::string data = args.data.value_or("");
    uint32_t dword = 0;
    std::vector<uint8_t> binary;
    std::vector<std::string> multi;
    // Data is checked before the key is created, so bad data leaves the registry untouched.
    if (setValue) {
        if ((type == kRegDword && !ParseDword(data, dword)) ||
            (type == kRegBinary && !ParseBinary(data, binary)) ||
            (type == kRegMultiSz && !ParseMulti(data, multi)))
            return SyntaxError(Op::Add);
    }

    Key key;
    // The key is created before any question, so answering no still leaves it in place.
    Status s = Key::Create(keyName.hive, keyName.path, kKeyAllAccess, key);
    if (s != kSuccess)
        return StatusError(s);
    if (!setValue) {
        Out(kDone);
        return 0;
    }

    const std::string name = args.Name();
    if (!args.force) {
        // Only without /f is existence checked; a missing value proceeds without a question.
        s = key.QueryValue(name, nullptr, nullptr, nullptr);
        if (s == kSuccess) {
            if (!Confirm("Value " + (name.empty() ? std::string(kDefaultName) : name) +
                         " exists, overwrite(Yes/No)?")) {
                Out(kCancelled);
                return 0;
            }
        } else if (s != kFileNotFound) {
            return StatusError(s);
        }
    }

    switch (type) {
    case kRegDword: s = key.SetDword(name, dword); break;
    case kRegBinary:
        s = key.SetValue(name, kRegBinary, binary.data(), static_cast<uint32_t>(binary.size()));
        break;
    case kRegMultiSz: s = key.SetMultiString(name, multi); break;
    case kRegNone: {
        // Data for REG_NONE is taken as a string with its zero.
        std::vector<uint8_t> bytes(data.begin(), data.end());
        bytes.push_back(0);
        s = key.SetValue(name, kRegNone, bytes.data(), static_cast<uint32_t>(bytes.size()));
        break;
    }
    // Covers REG_SZ and REG_EXPAND_SZ, with the chosen type passed through.
    default: s = key.SetString(name, data, type); break;
    }
    if (s != kSuccess)
        return StatusError(s);
    Out(kDone);
    return 0;
}

// ---------------------------------------------------------------- delete

int Delete(const Args& args, const KeyName& keyName, const std::string& typedKey)
{
    if (args.ValueGiven() || args.valueAll) {
        Key key;
        Status s = Key::Open(keyName.hive, keyName.path, kKeyAllAccess, key);
        if (s != kSuccess)
            return StatusError(s);
        if (args.valueAll) {
            if (!args.force &&
                !Confirm("Delete all values under the registry key " + typedKey + " (Yes/No)?")) {
                Out(kCancelled);
                return 0;
            }
            std::vector<Value> values;
            // All names are read before any is deleted, so deleting does not disturb the
            // enumeration by index.
            if ((s = ReadValues(key, values)) != kSuccess)
                return StatusError(s);
            for (const auto& v : values)
                if ((s = key.DeleteValue(v.name)) != kSuccess && s != kFileNotFound)
                    return StatusError(s);
            Out(kDone);
            return 0;
        }
        const std::string name = args.Name();
        if (!args.force &&
            !Confirm("Delete the registry value " +
                     (name.empty() ? std::string(kDefaultName) : name) + " (Yes/No)?")) {
            Out(kCancelled);
            return 0;
        }
        if ((s = key.DeleteValue(name)) != kSuccess)
            return StatusError(s);
        Out(kDone);
        return 0;
    }

    // A whole hive is never deleted.
    if (keyName.path.empty())
        return InvalidKeyName(Op::Delete);
    // "Software\Del" gives parent "Software" and leaf "Del"; a path of one part has the hive
    // itself as its parent.
    const size_t cut = keyName.path.rfind('\\');
    const std::string parentPath = cut == std::string::npos ? "" : keyName.path.substr(0, cut);
    const std::string leaf = cut == std::string::npos ? keyName.path : keyName.path.substr(cut + 1);

    {
        Key probe;
        // A missing key is reported before any question is asked.
        const Status s = Key::Open(keyName.hive, keyName.path, kKeyRead, probe);
        if (s != kSuccess)
            return StatusError(s);
    }
    if (!args.force && !Confirm("Permanently delete the registry key " + typedKey + " (Yes/No)?")) {
        Out(kCancelled);
        return 0;
    }
    Key parent;
    Status s = Key::Open(keyName.hive, parentPath, kKeyAllAccess, parent);
    if (s == kSuccess)
        s = parent.DeleteTree(leaf);
    if (s != kSuccess)
        return StatusError(s);
    Out(kDone);
    return 0;
}

int Run(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return SyntaxError(std::nullopt);
    if (argv.size() == 1 && IsHelp(argv[0]))
        return Usage(std::nullopt);

    // export and import take a file argument instead of the key-and-options form, so they are
    // dispatched before option parsing.
    if (EqualNoCase(argv[0], "export"))
        return Export(argv);
    if (EqualNoCase(argv[0], "import"))
        return Import(argv);

    Args args;
    if (EqualNoCase(argv[0], "query"))
        args.op = Op::Query;
    else if (EqualNoCase(argv[0], "add"))
        args.op = Op::Add;
    else if (EqualNoCase(argv[0], "delete"))
        args.op = Op::Delete;
    else
        return SyntaxError(std::nullopt);

    if (argv.size() == 2 && IsHelp(argv[1]))
        return Usage(args.op);
    // The key must be the second argument; an option there is invalid syntax.
    if (argv.size() < 2 || IsOption(argv[1]))
        return SyntaxError(args.op);
    args.key = argv[1];
    if (!ParseOptions(std::vector<std::string>(argv.begin() + 2, argv.end()), args))
        return SyntaxError(args.op);

    KeyName keyName;
    if (!ParseKey(args.key, keyName))
        return InvalidKeyName(args.op);

    // The root layout is prepared only after the syntax is accepted, so rejected commands change
    // nothing.
    platform::EnsureRootLayout();
    switch (args.op) {
    case Op::Query: return Query(args, keyName);
    case Op::Add: return Add(args, keyName);
    case Op::Delete: return Delete(args, keyName, args.key);
    case Op::Export:
    case Op::Import: break; // handled before the options
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const int rc = Run(args);
    // Pending output is written before the exit code is returned.
    std::cout.flush();
    return rc;
}
