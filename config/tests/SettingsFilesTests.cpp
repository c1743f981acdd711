// Settings files and rule files, driven through CSetupApp with a scripted
// file choice.
#include "CSetupApp.h"
#include "QelsFakes.h"
#include "TestRegistry.h"

#include "TempRoot.h"
#include "registry/RegFile.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

using platform::testing::TempRoot;
using qels::testing::Create;
using qels::testing::FakeBgrLink;
using qels::testing::FakePorts;
using qels::testing::FakeServiceControl;
using qels::testing::kParams;
using qels::testing::kSettings;
using qels::testing::ScriptedUserInterface;
using qels::testing::SetDword;
using qels::testing::SetString;
using qels::testing::Value;

// A CSetupApp over fakes; the members are declared before app, so they are constructed before it
// is given them. The ui's files list scripts which file each choice returns.
struct App {
    FakeServiceControl service {1000};
    FakePorts ports;
    FakeBgrLink bgr;
    ScriptedUserInterface ui;
    CSetupApp app {service, ports, bgr, ui};
};

std::string ReadFile(const std::string& path)
{
    // Reads the whole file as bytes; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps the \r\n line ends exactly as written; an existing file is truncated.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The UTF-16LE file as text (its ASCII part; other characters as '?').
std::string Narrow(const std::string& file)
{
    std::string out;
    // Starts at 2 to skip the byte-order mark and keeps the low byte of each little-endian pair,
    // so the bytes 41 00 give A and a pair with a nonzero high byte gives ?; an odd last byte is
    // dropped.
    for (size_t i = 2; i + 1 < file.size(); i += 2)
        out.push_back(file[i + 1] == 0 ? file[i] : '?');
    return out;
}

std::string Binary(const std::string& path, const std::string& name)
{
    platform::reg::Key key;
    std::vector<uint8_t> data;
    // A missing key and a missing value both give absent, so tests can tell an empty written value
    // from none.
    if (platform::reg::Key::Open(platform::reg::Hive::LocalMachine, path, platform::reg::kKeyRead, key) !=
            platform::reg::kSuccess ||
        key.GetBinary(name, data) != platform::reg::kSuccess)
        return "absent";
    std::string hex;
    char buf[4];
    for (uint8_t b : data) {
        // Two upper-case hex digits per byte, so the bytes 1, 2, 3, 4 give 01020304; buf has room
        // for two digits and the terminator.
        snprintf(buf, sizeof buf, "%02X", b);
        hex += buf;
    }
    return hex;
}

// ------------------------------------------------------------ settings files

TEST(SettingsFiles, save_carries_the_version_under_the_exported_name_and_leaves_the_live_key)
{
    TempRoot root;
    SetString(kSettings, "InstallVersion", "4.2.1");
    SetString(kSettings, "Description", "Gate 7");
    SetDword(kSettings + "\\0", "Enabled", 1);
    const std::string file = root.Dir() + "/Settings.Reg";
    App a;
    a.ui.files = {file};
    // false saves; the one scripted file is the chosen destination, and the call returns 0.
    EXPECT_EQ(a.app.LoadSaveSettings(false), 0);

    const std::string text = Narrow(ReadFile(file));
    // The live InstallVersion appears in the file only as ExportedVersion and BetaText is left
    // out, while the registry itself gets no ExportedVersion.
    EXPECT_NE(text.find("\"ExportedVersion\"=\"4.2.1\"\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("InstallVersion"), std::string::npos);
    EXPECT_EQ(text.find("BetaText"), std::string::npos);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\" + kSettings + "\\0]\r\n\"Enabled\"=dword:00000001"),
              std::string::npos);
    EXPECT_EQ(Value(kSettings, "InstallVersion"), "sz:4.2.1");
    EXPECT_EQ(Value(kSettings, "ExportedVersion"), "absent");
    EXPECT_EQ(a.ui.shown, std::vector<std::string> {"Qels: The settings were saved to " + file + "."});
}

TEST(SettingsFiles, a_load_elsewhere_brings_the_settings_and_the_version_only_as_exported_values)
{
    std::string saved;
    {
        TempRoot root;
        SetString(kSettings, "InstallVersion", "");
        SetString(kSettings, "BetaText", "beta 3");
        SetString(kSettings, "Description", "Gate 7");
        SetDword(kSettings + "\\2", "Enabled", 1);
        App a;
        a.ui.files = {root.Dir() + "/s.reg"};
        a.app.LoadSaveSettings(false);
        saved = ReadFile(root.Dir() + "/s.reg");
        EXPECT_NE(Narrow(saved).find("\"ExportedVersion\"=\"\""), std::string::npos);
    }
    TempRoot root;
    SetString(kSettings, "InstallVersion", "5.0");
    SetString(kSettings, "BetaText", "");
    const std::string file = root.Dir() + "/s.reg";
    WriteFile(file, saved);
    App a;
    a.ui.files = {file};
    // true loads: ordinary values and subkeys arrive as saved, but the saved version and beta text
    // land only under ExportedVersion and ExportedBetaText, and the live InstallVersion and
    // BetaText stay as they were.
    EXPECT_EQ(a.app.LoadSaveSettings(true), 0);
    EXPECT_EQ(Value(kSettings, "Description"), "sz:Gate 7");
    EXPECT_EQ(Value(kSettings + "\\2", "Enabled"), "dword:1");
    EXPECT_EQ(Value(kSettings, "InstallVersion"), "sz:5.0");
    EXPECT_EQ(Value(kSettings, "BetaText"), "sz:");
    EXPECT_EQ(Value(kSettings, "ExportedVersion"), "sz:");
    EXPECT_EQ(Value(kSettings, "ExportedBetaText"), "sz:beta 3");
    EXPECT_EQ(a.ui.shown, std::vector<std::string> {"Qels: The settings were loaded from " + file + "."});
}

TEST(SettingsFiles, a_file_naming_keys_outside_settings_changes_nothing_there)
{
    TempRoot root;
    const std::string service = "SYSTEM\\CurrentControlSet\\Services\\Trevalo";
    SetString(service, "ImagePath", "/usr/lib/tarsel/Trevalo");
    SetString(kSettings, "InstallVersion", "5.0");
    const std::string file = root.Dir() + "/evil.reg";
    // The file names the service key, a value in the settings key, and a deletion of a key under
    // kParams; only the settings key lies inside the accepted tree.
    WriteFile(file, "REGEDIT4\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\" + service + "]\r\n"
                    "\"ImagePath\"=\"/tmp/evil\"\r\n"
                    "[HKEY_LOCAL_MACHINE\\" + kSettings + "]\r\n"
                    "\"InstallVersion\"=\"0.0\"\r\n"
                    "[-HKEY_LOCAL_MACHINE\\" + kParams + "\\Host]\r\n");
    // Set after the file is written, so an applied deletion would have removed it.
    SetString(kParams + "\\Host", "PortName", "COM6");
    App a;
    a.ui.files = {file};
    EXPECT_EQ(a.app.LoadSaveSettings(true), 0);
    EXPECT_EQ(Value(service, "ImagePath"), "sz:/usr/lib/tarsel/Trevalo");
    // InstallVersion lies inside settings yet stays 5.0, as in the load test above, where the
    // version is not taken from the file.
    EXPECT_EQ(Value(kSettings, "InstallVersion"), "sz:5.0");
    EXPECT_EQ(Value(kParams + "\\Host", "PortName"), "sz:COM6");
    ASSERT_EQ(a.ui.shown.size(), 1u);
    // Each skipped key is listed once, on its own line after the settings path.
    EXPECT_EQ(a.ui.shown[0], "Qels: The settings were loaded from " + file +
                                 ".\nSkipped, outside "
                                 "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Trevalo\\Parameters\\Settings"
                                 ":\nHKEY_LOCAL_MACHINE\\" + service + "\nHKEY_LOCAL_MACHINE\\" + kParams + "\\Host");
}

TEST(SettingsFiles, cancel_and_unreadable_files_change_nothing_and_say_so)
{
    TempRoot root;
    SetString(kSettings, "Description", "kept");
    App a;
    // No files are scripted, so both the load and the save see a cancel and only report it.
    EXPECT_EQ(a.app.LoadSaveSettings(true), 0);
    EXPECT_EQ(a.app.LoadSaveSettings(false), 0);
    const std::string bad = root.Dir() + "/bad.reg";
    WriteFile(bad, "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\" + kSettings + "]\r\n");
    // Choices are taken in order: the missing file gives the open failure, and the second file is
    // rejected at its first line.
    a.ui.files = {root.Dir() + "/none.reg", bad};
    a.app.LoadSaveSettings(true);
    a.app.LoadSaveSettings(true);
    EXPECT_EQ(a.ui.shown, (std::vector<std::string> {
                              "Qels: no settings file was chosen; nothing was loaded.",
                              "Qels: no settings file was chosen; nothing was saved.",
                              "Qels: Unable to open file.",
                              "Qels: Unable to load the settings from " + bad + " (line 1: not a registry file header).",
                          }));
    // None of the failures touched the live value.
    EXPECT_EQ(Value(kSettings, "Description"), "sz:kept");
}

TEST(SettingsFiles, regtool_imports_a_qels_save_and_qels_loads_a_regtool_export)
{
    TempRoot root;
    SetString(kSettings, "Description", "one");
    SetString(kSettings, "InstallVersion", "1.0");
    const std::string tool = platform::testing::BinDirectory() + "/regtool";
    const std::string qelsFile = root.Dir() + "/q.reg";
    const std::string toolFile = root.Dir() + "/t.reg";
    App a;
    a.ui.files = {qelsFile};
    a.app.LoadSaveSettings(false);
    SetString(kSettings, "Description", "changed");
    std::string out;
    // regtool imports the Qels save, restoring Description and adding ExportedVersion from the
    // file's version.
    ASSERT_EQ(platform::testing::RunProgram({tool, "import", qelsFile}, out), 0) << out;
    EXPECT_EQ(Value(kSettings, "Description"), "sz:one");
    EXPECT_EQ(Value(kSettings, "ExportedVersion"), "sz:1.0");

    SetDword(kSettings + "\\5", "Enabled", 1);
    // regtool's export is loaded back by Qels, restoring Description and the subkey's Enabled,
    // while InstallVersion stays 1.0.
    ASSERT_EQ(platform::testing::RunProgram({tool, "export", "HKLM\\" + kSettings, toolFile, "/y"}, out), 0) << out;
    SetString(kSettings, "Description", "again");
    SetDword(kSettings + "\\5", "Enabled", 0);
    a.ui.files = {toolFile};
    a.app.LoadSaveSettings(true);
    EXPECT_EQ(Value(kSettings, "Description"), "sz:one");
    EXPECT_EQ(Value(kSettings + "\\5", "Enabled"), "dword:1");
    EXPECT_EQ(Value(kSettings, "InstallVersion"), "sz:1.0");
}

// ------------------------------------------------------------ rule files

TEST(RuleFiles, lines_become_four_byte_rules_in_every_kind_whose_section_exists)
{
    struct Case {
        const char* what;
        std::string file;
        std::string rules;
    };
    // Each line's three hex fields a, b, c become the bytes a, c, 0, b, so 4, 2F, 0 gives 04 00 00
    // 2F. Comments, empty fields and lines without three numbers are skipped, and a last line
    // without a line end still counts.
    const Case cases[] = {
        {"a forward search for a slash", "4, 2F, 0\n", "0400002F"},
        {"comments, blanks and commas", "// heading\n  ,, 7, 0, 0 // comment\r\n , ,\n\n1,41,2,,\nnot a rule\n3, 4\n",
         "0700000001020041"},
        {"no rules", "// nothing here\n", ""},
        {"a long line read whole", std::string(5000, ' ') + "5, 6, 7\n", "05070006"},
        {"no line end at the end", "a, b, c", "0A0C000B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        // Sections 0 to 9 exist except 3, so the test can check that the import writes only to
        // existing sections.
        for (int kind = 0; kind <= 9; ++kind)
            if (kind != 3)
                Create(kSettings + "\\" + std::to_string(kind));
        SetString(kSettings + "\\1", "Parsing", "kept");
        const std::string file = root.Dir() + "/rules.par";
        WriteFile(file, c.file);
        App a;
        a.ui.files = {file};
        // The empty argument makes the app ask the ui, which returns the scripted file.
        EXPECT_TRUE(a.app.ImportParsingFile(""));
        for (int kind = 0; kind <= 9; ++kind) {
            const std::string section = kSettings + "\\" + std::to_string(kind);
            // Only the existing sections 0 to 6 receive the rules; 7 to 9 exist but stay without a
            // ParseString, and the missing 3 is not created.
            EXPECT_EQ(Binary(section, "ParseString"), kind <= 6 && kind != 3 ? c.rules : "absent") << kind;
        }
        // The import replaces ParseString alone and leaves the section's other values.
        EXPECT_EQ(Value(kSettings + "\\1", "Parsing"), "sz:kept");
        EXPECT_TRUE(a.ui.shown.empty());
    }
}

TEST(RuleFiles, more_than_1024_rules_and_unreadable_files_are_refused_with_the_registry_unchanged)
{
    TempRoot root;
    // Existing rules, which every refused import must leave in place.
    Create(kSettings + "\\0").SetValue("ParseString", platform::reg::kRegBinary, "\x01\x02\x03\x04", 4);
    std::string many;
    for (int i = 0; i < 1025; ++i)
        many += "1, 2, 3\n";
    const std::string tooMany = root.Dir() + "/many.par";
    WriteFile(tooMany, many);
    const std::string exactly = root.Dir() + "/exactly.par";
    // Each line is 8 characters, so dropping the first 8 leaves exactly 1024 rules, the largest
    // count accepted.
    WriteFile(exactly, many.substr(8));
    const std::string fifo = root.Dir() + "/fifo.par";
    // A FIFO and a file one byte over 1 MiB are both refused as unopenable, as is a missing file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = root.Dir() + "/big.par";
    WriteFile(big, std::string((1 << 20) + 1, ' '));

    App a;
    // No file is scripted, so this is a cancel, which shows no message: five refusals give four
    // messages.
    EXPECT_FALSE(a.app.ImportParsingFile("")); // Cancel
    EXPECT_FALSE(a.app.ImportParsingFile(tooMany));
    EXPECT_FALSE(a.app.ImportParsingFile(root.Dir() + "/none.par"));
    EXPECT_FALSE(a.app.ImportParsingFile(fifo));
    EXPECT_FALSE(a.app.ImportParsingFile(big));
    EXPECT_EQ(a.ui.shown, (std::vector<std::string> {
                              "Qels: The file holds more than 1024 rules; nothing was imported.",
                              "Qels: Unable to open file.", "Qels: Unable to open file.",
                              "Qels: Unable to open file."}));
    EXPECT_EQ(Binary(kSettings + "\\0", "ParseString"), "01020304");
    EXPECT_TRUE(a.app.ImportParsingFile(exactly));
    // 1024 rules of 4 bytes, two hex digits each: 1024 * 8 = 8192 characters.
    EXPECT_EQ(Binary(kSettings + "\\0", "ParseString").size(), 1024u * 8);
}

} // namespace
