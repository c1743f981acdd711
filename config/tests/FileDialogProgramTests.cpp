// The program Qels with the command-line keywords that ask for a file: "save"
// and "load" without a value, and a bare "kw6", show the file dialog on the
// display; a file is chosen in it as a user chooses one (the path typed, then
// Return), and what the program did with the file is read back from the
// registry.
#include "QelsOnDisplay.h"
#include "TestRegistry.h"

#include "TempRoot.h"
#include "registry/RegFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qels::testing;
namespace reg = platform::reg;

namespace {

constexpr const char* kFileDialog = "Select a file";

// The Settings key with its subkeys as a REG file would hold them.
std::string SettingsKey()
{
    std::vector<uint8_t> file;
    EXPECT_EQ(reg::ExportRegFile(reg::Hive::LocalMachine, kSettings, file), reg::kSuccess);
    return std::string(file.begin(), file.end());
}

std::string ParseString(int kind)
{
    reg::Key key;
    std::vector<uint8_t> data;
    if (reg::Key::Open(reg::Hive::LocalMachine, kSettings + "\\" + std::to_string(kind), reg::kKeyRead, key) !=
            reg::kSuccess ||
        key.GetBinary("ParseString", data) != reg::kSuccess)
        return "absent";
    std::string hex;
    char buf[4];
    for (const uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        hex += buf;
    }
    return hex;
}

// Runs Qels with one keyword and chooses `path` in its file dialog (typed
// over the name offered); the program then shows its message box with this
// caption, which Return closes. The program's exit code.
int ChooseInProgram(const std::string& keyword, const std::string& path, const std::string& nextCaption,
                    const std::string& picture)
{
    QelsOnDisplay qels({keyword});
    const unsigned long dialog = qels.Picture(kFileDialog, picture + "-dialog.png");
    if (dialog == 0)
        return -1;
    EXPECT_TRUE(guitest::PressKeyIn(dialog, "a", true));
    EXPECT_TRUE(guitest::TypeInto(dialog, path));
    EXPECT_TRUE(QelsOnDisplay::Confirm(dialog)) << qels.Output();
    const unsigned long box = qels.Picture(nextCaption, picture + "-done.png");
    if (box != 0) {
        EXPECT_TRUE(QelsOnDisplay::Confirm(box)) << qels.Output();
    }
    const int exit = qels.Exit();
    EXPECT_EQ(qels.Output().find("assertion"), std::string::npos) << qels.Output();
    return exit;
}

} // namespace

TEST(QelsFileDialog, save_and_load_choose_the_settings_file_on_the_display_and_the_settings_come_back)
{
    platform::testing::TempRoot root;
    SetString(kSettings, "InstallVersion", "4.2.1");
    SetString(kSettings, "Description", "Gate 7");
    SetDword(kSettings + "\\0", "Enabled", 1);
    SetDword(kSettings + "\\2", "OutputType", 1);
    const std::string saved = SettingsKey();
    const std::string file = root.Dir() + "/Gate7.reg";

    EXPECT_EQ(ChooseInProgram("save", file, "Qels", "FileDialog-save"), 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(SettingsKey(), saved);

    // Changed after the save, then loaded back from the file.
    SetString(kSettings, "Description", "changed");
    SetDword(kSettings + "\\0", "Enabled", 0);
    SetDword(kSettings + "\\2", "OutputType", 2);
    EXPECT_EQ(ChooseInProgram("/LOAD", file, "Qels", "FileDialog-load"), 0);
    // The file's version arrives only under its exported name.
    EXPECT_EQ(Value(kSettings, "InstallVersion"), "sz:4.2.1");
    EXPECT_EQ(Value(kSettings, "ExportedVersion"), "sz:4.2.1");
    reg::Key settings = Create(kSettings);
    EXPECT_EQ(settings.DeleteValue("ExportedVersion"), reg::kSuccess);
    EXPECT_EQ(SettingsKey(), saved);
}

TEST(QelsFileDialog, a_bare_kw6_imports_the_rule_file_chosen_on_the_display_and_hands_over_to_the_window)
{
    platform::testing::TempRoot root;
    for (int kind = 0; kind <= 9; ++kind)
        Create(kSettings + "\\" + std::to_string(kind));
    const std::string file = root.Dir() + "/rules.par";
    e2e::WriteFile(file, "// forward search for a slash\n4, 2F, 0\n7, 0, 0 // end\n");

    // The import succeeded, so the window mode follows: on a machine without
    // a virtual port that is its warning (exit code -1).
    EXPECT_EQ(ChooseInProgram("kw6", file, "Tarsel Serial Setup", "FileDialog-kw6"), 255);
    for (int kind = 0; kind <= 9; ++kind)
        EXPECT_EQ(ParseString(kind), kind <= 6 ? "0400002F07000000" : "absent") << kind;
}

TEST(QelsFileDialog, sigterm_closes_the_file_dialog_as_cancel_does)
{
    platform::testing::TempRoot root;
    SetString(kSettings, "Description", "kept");
    QelsOnDisplay qels({"save"});
    ASSERT_NE(qels.Picture(kFileDialog, "FileDialog-sigterm.png"), 0u);
    EXPECT_EQ(qels.Stop(), 0) << qels.Output();
    EXPECT_NE(qels.Output().find("Qels: no settings file was chosen; nothing was saved.\n"), std::string::npos)
        << qels.Output();
}
