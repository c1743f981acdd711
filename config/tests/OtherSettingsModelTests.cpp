// The settings page's model: the description read, compared and written
// without stopping the service, and the file operations it hands to the
// application.
#include "OtherSettingsModel.h"
#include "PageTestContext.h"
#include "SheetModel.h"

#include <fstream>

using namespace qels::testing;
using Page = OtherSettingsModel;

namespace {

class OtherSettingsTest : public PageTest {
protected:
    // One page per test. The load test builds a fresh page per case, so an earlier load cannot
    // affect a later one.
    Page page {context};
};

} // namespace

TEST_F(OtherSettingsTest, load_takes_a_string_of_up_to_128_characters_and_keeps_empty_otherwise)
{
    const std::string longest(128, 'x');
    const std::string wide = [] {
        std::string s;
        for (int i = 0; i < 128; ++i)
            s += "\xc3\xa9"; // 128 characters, 256 bytes
        return s;
    }();
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"a description", [] { SetString(kSettings, "Description", "Gate 7"); }, "Gate 7"},
        {"128 characters", [&] { SetString(kSettings, "Description", longest); }, longest},
        {"128 characters beyond ASCII", [&] { SetString(kSettings, "Description", wide); }, wide},
        {"a DWORD is no description", [] { SetDword(kSettings, "Description", 3); }, ""},
        {"no Settings key", [] { Create(kParams).DeleteTree("Settings"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a recreated, empty Settings key, so one case's value cannot leak
        // into the next.
        Create(kParams).DeleteTree("Settings");
        Create(kSettings);
        c.setUp();
        Page fresh {context};
        fresh.Load({});
        EXPECT_EQ(fresh.Description(), c.shown);
        // Loading never marks the page modified, whatever was read.
        EXPECT_FALSE(fresh.IsModified());
    }
    // The limit counts characters, not bytes: wide plus one é is 129 characters and 258 bytes, cut
    // back to 256 bytes.
    page.SetDescription(longest + "yz");
    EXPECT_EQ(page.Description(), longest);
    page.SetDescription(wide + "\xc3\xa9");
    EXPECT_EQ(page.Description(), wide);
}

TEST_F(OtherSettingsTest, an_edit_marks_the_page_and_apply_writes_the_description_without_stopping_the_service)
{
    Create(kSettings);
    page.Load({});
    EXPECT_FALSE(page.CompareWithRegistry()) << "an absent description counts as empty";
    page.SetDescription("Lane \"3\"");
    EXPECT_TRUE(page.CompareWithRegistry());
    EXPECT_TRUE(page.OnApply());
    EXPECT_FALSE(page.IsModified());
    // Value reports the type as a prefix, here "sz:", followed by the text as stored.
    EXPECT_EQ(Value(kSettings, "Description"), "sz:Lane \"3\"");
    EXPECT_FALSE(page.CompareWithRegistry());
    // Apply stopped nothing, so coming to the front starts nothing either.
    page.OnSetActive();
    EXPECT_EQ(service.Calls(), "");
}

TEST_F(OtherSettingsTest, the_buttons_save_load_and_import_through_the_application)
{
    SetString(kSettings, "Description", "saved");
    Create(kSettings + "\\0");
    const std::string file = root.Dir() + "/Settings.Reg";
    const std::string rules = root.Dir() + "/r.par";
    std::ofstream(rules) << "4, 2F, 0\n";
    // These are the answers to the three file dialogs in order: save, load, then import.
    ui.files = {file, file, rules};
    page.SaveToFile();
    SetString(kSettings, "Description", "changed");
    // Loading the file restores "saved" over the "changed" written after the save.
    page.LoadFromFile();
    EXPECT_EQ(Value(kSettings, "Description"), "sz:saved");
    page.ImportRuleFile();
    EXPECT_EQ(Value(kSettings + "\\0", "ParseString"), std::string("sz:\x04", 4));
    // Only save and load report; the import adds no message.
    EXPECT_EQ(ui.shown, (std::vector<std::string> {"Qels: The settings were saved to " + file + ".",
                                                   "Qels: The settings were loaded from " + file + "."}));
}

TEST_F(OtherSettingsTest, the_sheet_shows_the_settings_page_after_the_port_page_with_full_options)
{
    SetDword(kSettings, "FullOptions", 1);
    SheetModel sheet {context};
    // The page list exists only after BuildPages.
    sheet.BuildPages();
    ASSERT_GE(sheet.Pages().size(), 2u);
    EXPECT_EQ(sheet.Pages()[1], SheetModel::kSettingsPage);
    EXPECT_EQ(sheet.Page(SheetModel::kSettingsPage)->Title(), "Settings");
}
