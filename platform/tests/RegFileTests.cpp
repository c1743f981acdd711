// REG files: a hand-written version-5 file read into the store and written
// back byte for byte, REGEDIT4, deletions, the key filter and hostile files;
// regtool export and import as programs.
#include "registry/RegFile.h"
#include "TempRoot.h"

#include <gtest/gtest.h>


namespace {

using namespace platform::reg;
using platform::testing::TempRoot;

// UTF-8 text (Basic Multilingual Plane only) as a UTF-16LE file with its mark.
std::vector<uint8_t> Utf16File(const std::string& text)
{
    // The output begins with the UTF-16LE byte-order mark FF FE. Each decoded code point is then
    // written as two bytes, low byte first.
    std::vector<uint8_t> out = {0xFF, 0xFE};
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t u = c;
        // A lead byte of 0xE0 or above starts a three-byte sequence: the low four bits of the
        // lead, then six bits from each following byte. For example, "–" (E2 80 93) gives 0x2013,
        // written as 13,20.
        if (c >= 0xE0) {
            u = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            i += 3;
        } else if (c >= 0xC0) {
            // A lead byte from 0xC0 starts a two-byte sequence. For example, "ü" (C3 BC) gives
            // (0x03 << 6) | 0x3C = 0xFC, written as FC,00.
            u = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            i += 2;
        } else {
            // An ASCII byte is its own code point, so its high byte is zero.
            ++i;
        }
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

// Raw bytes with no re-encoding. This suits REGEDIT4 files, which are single-byte text, and the
// expected UTF-8 data held in the store.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Reads a value below HKEY_LOCAL_MACHINE. A failed open or read is only a non-fatal expectation,
// and the vector is still returned, so the caller's comparison fails as well. The type is filled
// in only when a pointer is given.
std::vector<uint8_t> Stored(const char* path, const char* name, uint32_t* type = nullptr)
{
    Key key;
    std::vector<uint8_t> data;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, path, kKeyRead, key), kSuccess) << path;
    EXPECT_EQ(key.GetBinary(name, data, type), kSuccess) << name;
    return data;
}

// Asks for the size alone, with null type and data pointers. The result is true only when the key
// opens and the value exists.
bool HasValue(const char* path, const char* name)
{
    Key key;
    uint32_t size = 0;
    return Key::Open(Hive::LocalMachine, path, kKeyRead, key) == kSuccess &&
           key.QueryValue(name, nullptr, nullptr, &size) == kSuccess;
}

// A key exists when it can be opened for reading.
bool HasKey(const char* path)
{
    Key key;
    return Key::Open(Hive::LocalMachine, path, kKeyRead, key) == kSuccess;
}

// Every type, a continued hex line, escapes and text beyond ASCII, in the
// order and layout the export writes.
const std::string kFixture =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fix]\r\n"
    "@=\"default\"\r\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18,19\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
    "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,c4,00,00,00,00,00\r\n"
    "\"Qword\"=hex(b):01,00,00,00,00,00,00,80\r\n"
    "\"Text\"=\"a \\\"quoted\\\" \\\\path\\\\ \u2013 Z\u00fcrich\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fix\\Sub]\r\n"
    "\"Empty\"=\"\"\r\n"
    "\r\n";

// Imports the UTF-16 fixture and checks the type and raw bytes of every stored value. It then
// exports the same key and expects exactly the bytes that were imported.
TEST(RegFile, version_5_fixture_imports_every_type_and_exports_byte_for_byte)
{
    TempRoot root;
    ImportReport report;
    ASSERT_EQ(ImportRegFile(Utf16File(kFixture), report), kSuccess) << report.error;

    struct Case {
        const char* name;
        uint32_t type;
        std::string bytes;
    };
    // The store holds UTF-8 with a closing zero even though the file carries UTF-16. For example,
    // hex(2):25,00,41,00,25,00,00,00 becomes "%A%" plus one zero, 4 bytes. The c4,00 in Multi
    // becomes C3 84. hex(1) is a string with a newline inside it.
    const Case cases[] = {
        {"", kRegSz, std::string("default", 8)},
        {"Blob", kRegBinary, [] { std::string s; for (int i = 0; i < 26; ++i) s.push_back(char(i)); return s; }()},
        {"Count", kRegDword, std::string("\x2a\0\0\0", 4)},
        {"Expand", kRegExpandSz, std::string("%A%", 4)},
        {"Lines", kRegSz, std::string("a\nb", 4)},
        {"Multi", kRegMultiSz, std::string("a\0\xc3\x84\0", 6)},
        {"Qword", 11, std::string("\x01\0\0\0\0\0\0\x80", 8)},
        {"Text", kRegSz, std::string("a \"quoted\" \\path\\ \u2013 Z\u00fcrich") + '\0'},
    };
    for (const auto& c : cases) {
        uint32_t type = 0;
        EXPECT_EQ(Stored("SOFTWARE\\Fix", c.name, &type), Bytes(c.bytes)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // An empty string is stored as a single zero byte, not as zero bytes.
    EXPECT_EQ(Stored("SOFTWARE\\Fix\\Sub", "Empty"), Bytes(std::string("", 1)));

    std::vector<uint8_t> out;
    // The export includes the Sub key and wraps the long Blob line as the fixture does, so both
    // must match exactly.
    ASSERT_EQ(ExportRegFile(Hive::LocalMachine, "SOFTWARE\\Fix", out), kSuccess);
    const std::vector<uint8_t> expected = Utf16File(kFixture);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(expected.begin(), expected.end()));
}

// A REGEDIT4 file is read as Windows-1252 text, so E9 becomes é and 0x80 becomes €. Both are
// stored as UTF-8.
TEST(RegFile, regedit4_reads_windows_1252_comments_continuations_and_deletions)
{
    TempRoot root;
    {
        Key key;
        // Gone gets a child so that the key deletion must remove a subtree that is not empty.
        // Dropped and Kept show that "=-" removes only the value it names.
        ASSERT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE\\Old\\Gone\\Deeper", kKeyAllAccess, key), kSuccess);
        Key old;
        ASSERT_EQ(Key::Open(Hive::LocalMachine, "SOFTWARE\\Old", kKeyAllAccess, old), kSuccess);
        ASSERT_EQ(old.SetDword("Dropped", 1), kSuccess);
        ASSERT_EQ(old.SetDword("Kept", 2), kSuccess);
    }
    const std::string file =
        "REGEDIT4\r\n"
        "\r\n"
        "; a comment line\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
        "\"Name\"=\"caf\xe9 \x80\"\r\n"
        "\"X\"=hex(2):41,e9,\\\r\n"
        "   00\r\n"
        "\"Dropped\"=-\r\n"
        "\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\Gone]\r\n";
    ImportReport report;
    ASSERT_EQ(ImportRegFile(Bytes(file), report), kSuccess) << report.error;
    EXPECT_EQ(Stored("SOFTWARE\\Old", "Name"), Bytes(std::string("caf\u00e9 \u20ac") + '\0'));
    // The continued line, which has leading spaces, is joined before parsing. The single-byte
    // hex(2) data 41,e9,00 is then stored as "Aé" plus a zero.
    EXPECT_EQ(Stored("SOFTWARE\\Old", "X"), Bytes(std::string("A\u00e9") + '\0'));
    EXPECT_FALSE(HasValue("SOFTWARE\\Old", "Dropped"));
    EXPECT_TRUE(HasValue("SOFTWARE\\Old", "Kept"));
    // "[-path]" removes Gone together with Deeper below it.
    EXPECT_FALSE(HasKey("SOFTWARE\\Old\\Gone"));
}

TEST(RegFile, hostile_files_are_refused_and_change_nothing)
{
    // Every failing case begins with a valid key and value. The absence of SOFTWARE\Bad afterwards
    // therefore shows that nothing in the file was applied before the error was found.
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n\"A\"=dword:1\r\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // Appending one byte leaves an odd length, which cannot be UTF-16.
    std::vector<uint8_t> odd = Utf16File(head);
    odd.push_back('x');
    // The header must match the encoding: a version 5 file needs UTF-16 with its mark, and
    // REGEDIT4 is refused in UTF-16. Nine hex digits overflow a dword, and three digits cannot be
    // one byte. In "open quote" the name's closing quote comes after the equals sign.
    const Case cases[] = {
        {"odd byte count", odd},
        {"no byte-order mark", Bytes(head)},
        {"REGEDIT4 header in UTF-16", Utf16File("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n")},
        {"no header", Utf16File("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n")},
        {"bad hex", Utf16File(head + "\"B\"=hex:01,zz\r\n")},
        {"three hex digits", Utf16File(head + "\"B\"=hex:100\r\n")},
        {"bad dword", Utf16File(head + "\"B\"=dword:123456789\r\n")},
        {"open quote", Utf16File(head + "\"B=\"x\"\r\n")},
        {"open string", Utf16File(head + "\"B\"=\"x\r\n")},
        {"unclosed key", Utf16File(head + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad2\r\n")},
        {"no hive", Utf16File(head + "[SOFTWARE\\Bad2]\r\n")},
        {"value before a key", Utf16File("Windows Registry Editor Version 5.00\r\n\"A\"=dword:1\r\n")},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh root, so one case cannot leave keys behind for the next.
        TempRoot root;
        ImportReport report;
        EXPECT_EQ(ImportRegFile(c.file, report), kInvalidParameter) << c.what;
        EXPECT_FALSE(report.error.empty()) << c.what;
        EXPECT_FALSE(HasKey("SOFTWARE\\Bad")) << c.what;
    }
}

TEST(RegFile, keys_outside_the_filter_are_skipped_and_reported)
{
    TempRoot root;
    {
        Key svc;
        ASSERT_EQ(Key::Create(Hive::LocalMachine, "SYSTEM\\Svc", kKeyAllAccess, svc), kSuccess);
        ASSERT_EQ(svc.SetString("ImagePath", "/usr/bin/svc"), kSuccess);
        Key top;
        ASSERT_EQ(Key::Create(Hive::LocalMachine, "SYSTEM\\Svc\\Parameters\\Settings", kKeyAllAccess, top), kSuccess);
        ASSERT_EQ(top.SetString("InstallVersion", "2.1"), kSuccess);
    }
    // The filter lets in only the named key and keys below it. The match goes by whole path parts,
    // so SettingsX is skipped although its text starts the same way. The HKLM short form and
    // different letter case still count as inside. The Svc deletion lies outside the filter, so it
    // is skipped and Svc survives.
    const std::string file =
        "Windows Registry Editor Version 5.00\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\Svc]\r\n"
        "\"ImagePath\"=\"/tmp/evil\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\Svc\\Parameters\\SettingsX]\r\n"
        "\"A\"=dword:1\r\n"
        "[HKLM\\system\\svc\\parameters\\settings]\r\n"
        "\"InstallVersion\"=\"\"\r\n"
        "\"Description\"=\"here\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\Svc\\Parameters\\Settings\\0]\r\n"
        "\"InstallVersion\"=\"sub\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\SYSTEM\\Svc]\r\n";
    ImportOptions options;
    options.filter = "HKEY_LOCAL_MACHINE\\SYSTEM\\Svc\\Parameters\\Settings";
    // Skipped names apply only in the filter key itself. InstallVersion in the child key "0" is
    // still imported, and the skip is reported once.
    options.skipValues = {"InstallVersion"};
    ImportReport report;
    ASSERT_EQ(ImportRegFile(Utf16File(file), report, options), kSuccess) << report.error;
    // 13 bytes: the 12 characters of the original path plus a zero, so the outside value was not
    // replaced.
    EXPECT_EQ(Stored("SYSTEM\\Svc", "ImagePath"), Bytes(std::string("/usr/bin/svc", 13)));
    EXPECT_FALSE(HasKey("SYSTEM\\Svc\\Parameters\\SettingsX"));
    EXPECT_EQ(Stored("SYSTEM\\Svc\\Parameters\\Settings", "InstallVersion"), Bytes(std::string("2.1", 4)));
    EXPECT_EQ(Stored("SYSTEM\\Svc\\Parameters\\Settings", "Description"), Bytes(std::string("here", 5)));
    EXPECT_EQ(Stored("SYSTEM\\Svc\\Parameters\\Settings\\0", "InstallVersion"), Bytes(std::string("sub", 4)));
    // Skipped keys are listed in file order with repeats: Svc appears once for its values and once
    // for the deletion.
    const std::vector<std::string> skipped = {"HKEY_LOCAL_MACHINE\\SYSTEM\\Svc",
                                              "HKEY_LOCAL_MACHINE\\SYSTEM\\Svc\\Parameters\\SettingsX",
                                              "HKEY_LOCAL_MACHINE\\SYSTEM\\Svc"};
    EXPECT_EQ(report.skippedKeys, skipped);
    EXPECT_EQ(report.skippedValues, std::vector<std::string> {"InstallVersion"});
}

TEST(RegFile, export_renames_values_of_the_top_key_in_the_file_only)
{
    TempRoot root;
    Key top;
    ASSERT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE\\R", kKeyAllAccess, top), kSuccess);
    ASSERT_EQ(top.SetString("InstallVersion", "3"), kSuccess);
    ExportOptions options;
    // Renames change only the name written to the file. The stored value keeps its own name, as
    // the check after the export shows.
    options.renames = {{"InstallVersion", "ExportedVersion"}};
    std::vector<uint8_t> out;
    ASSERT_EQ(ExportRegFile(Hive::LocalMachine, "SOFTWARE\\R", out, options), kSuccess);
    const std::vector<uint8_t> expected = Utf16File(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\R]\r\n"
        "\"ExportedVersion\"=\"3\"\r\n\r\n");
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Stored("SOFTWARE\\R", "InstallVersion"), Bytes(std::string("3", 2)));
    // A key that does not exist gives kFileNotFound. The out vector from the earlier export is
    // simply reused.
    EXPECT_EQ(ExportRegFile(Hive::LocalMachine, "SOFTWARE\\None", out), kFileNotFound);
}

} // namespace
