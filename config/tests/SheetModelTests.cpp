// The sheet's page list and caption from the switches in the registry, the
// pages loaded with them, and Apply over the modified pages in page order.
#include "PageTestContext.h"
#include "PortPageModel.h"
#include "SheetModel.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qels::testing;
using Slot = SheetModel::Slot;

namespace {

// The key that holds BGRCount, the switch for the BGR page.
const std::string kBgr = kParams + "\\BGR";

// A page that keeps what the sheet asked of it.
class RecordingPage : public IPropertyPage {
public:
    // The log is shared by every page, so it records the order in which the sheet applied them.
    RecordingPage(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    std::string Title() const override { return m_name; }
    // Keeps the switches it was given and counts each load.
    void Load(const SheetSwitches& s) override
    {
        switches = s;
        ++loads;
    }
    void OnSetActive() override {}
    bool CompareWithRegistry() override { return IsModified(); }
    // Logs its name and clears its modified flag before answering, so a refusing page is still
    // recorded and left unmodified.
    bool OnApply() override
    {
        m_log.push_back(m_name);
        SetModified(false);
        return refuse ? false : true;
    }

    SheetSwitches switches;
    int loads = 0;
    bool refuse = false;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Titles in slot order; the expected page lists below are written with these names.
const char* const kNames[SheetModel::kSlotCount] = {"port", "settings", "f0", "f1", "f2", "f3",
                                                    "f4",   "f5",       "f6", "flatbed", "bgr"};

class SheetModelTest : public PageTest {
protected:
    SheetModel sheet {context};
    std::vector<std::string> applied;

    // Every slot holds a recording page.
    void RecordAll()
    {
        for (size_t i = 0; i < SheetModel::kSlotCount; ++i)
            sheet.Register(static_cast<Slot>(i), std::make_unique<RecordingPage>(kNames[i], applied));
    }
    // Valid only after RecordAll, since the cast assumes a RecordingPage in every slot.
    RecordingPage& Recorded(Slot slot) { return *static_cast<RecordingPage*>(sheet.Page(slot)); }
    // Joins the titles of the listed pages with single spaces, e.g. "port flatbed".
    std::string Shown() const
    {
        std::string out;
        for (const Slot slot : sheet.Pages())
            out += (out.empty() ? "" : " ") + sheet.Page(slot)->Title();
        return out;
    }
};

struct ListCase {
    const char* title;
    std::function<void()> setUp;
    const char* pages;
};

TEST_F(SheetModelTest, the_switches_choose_the_pages_in_the_sheets_order)
{
    const std::vector<ListCase> cases = {
        {"nothing stored: ATBOCR counts as set", [] { Create(kSettings); }, "port flatbed"},
        {"no Settings key at all", [] {}, "port flatbed"},
        {"ATBOCR 0 and BGRCount 0: the flatbed page only",
         [] {
             SetDword(kSettings, "ATBOCR", 0);
             SetDword(kBgr, "BGRCount", 0);
         },
         "flatbed"},
        {"FullOptions 0 with a BGR",
         [] {
             SetDword(kSettings, "FullOptions", 0);
             SetDword(kBgr, "BGRCount", 1);
         },
         "port flatbed bgr"},
        {"every page",
         [] {
             SetDword(kSettings, "FullOptions", 1);
             SetDword(kSettings, "ATBOCR", 1);
             SetDword(kBgr, "BGRCount", 2);
         },
         "port settings f0 f1 f2 f3 f4 f5 f6 flatbed bgr"},
        {"FullOptions without ATBOCR adds nothing",
         [] {
             SetDword(kSettings, "FullOptions", 1);
             SetDword(kSettings, "ATBOCR", 0);
             SetDword(kBgr, "BGRCount", 1);
         },
         "flatbed bgr"},
        {"switches stored as text count as absent",
         [] {
             SetString(kSettings, "ATBOCR", "0");
             SetString(kSettings, "FullOptions", "1");
             SetString(kBgr, "BGRCount", "1");
         },
         "port flatbed"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.title);
        {
            // Clears both keys between cases; the scope closes the key before the case writes its
            // own values.
            platform::reg::Key params = Create(kParams);
            params.DeleteTree("Settings");
            params.DeleteTree("BGR");
        }
        c.setUp();
        RecordAll();
        sheet.BuildPages();
        EXPECT_EQ(Shown(), c.pages);
        for (size_t i = 0; i < SheetModel::kSlotCount; ++i) {
            const Slot slot = static_cast<Slot>(i);
            const bool shown = std::find(sheet.Pages().begin(), sheet.Pages().end(), slot) != sheet.Pages().end();
            // A slot left out of the list is never loaded.
            EXPECT_EQ(Recorded(slot).loads, shown ? 1 : 0) << kNames[i] << ": loaded exactly when shown";
        }
    }
}

TEST_F(SheetModelTest, each_page_is_loaded_with_the_switches_and_the_bgr_key_path)
{
    SetDword(kSettings, "FullOptions", 1);
    SetDword(kBgr, "BGRCount", 2);
    RecordAll();
    sheet.BuildPages();
    for (const Slot slot : sheet.Pages()) {
        const SheetSwitches& s = Recorded(slot).switches;
        EXPECT_EQ(s.fullOptions, 1u);
        EXPECT_EQ(s.atbocr, 1u);
        EXPECT_EQ(s.bgrCount, 2u);
        // Every page gets the full path of the BGR key under the Trevalo service parameters.
        EXPECT_EQ(s.bgrKeyPath, "System\\CurrentControlSet\\Services\\Trevalo\\Parameters\\BGR");
    }
}

TEST_F(SheetModelTest, building_again_follows_the_registry_and_loads_again)
{
    RecordAll();
    sheet.BuildPages();
    EXPECT_EQ(Shown(), "port flatbed");
    SetDword(kSettings, "FullOptions", 1);
    SetDword(kBgr, "BGRCount", 1);
    sheet.BuildPages();
    EXPECT_EQ(Shown(), "port settings f0 f1 f2 f3 f4 f5 f6 flatbed bgr");
    // The port page was shown by both builds and loaded twice; the BGR page was shown, and loaded,
    // only the second time.
    EXPECT_EQ(Recorded(SheetModel::kPortPage).loads, 2);
    EXPECT_EQ(Recorded(SheetModel::kBgrPage).loads, 1);
}

TEST_F(SheetModelTest, slots_without_a_model_are_not_shown)
{
    // The sheet as the program builds it: the pages that exist.
    SetDword(kSettings, "FullOptions", 1);
    SetDword(kBgr, "BGRCount", 1);
    sheet.BuildPages();
    ASSERT_FALSE(sheet.Pages().empty());
    EXPECT_EQ(sheet.Pages().front(), SheetModel::kPortPage);
    EXPECT_NE(dynamic_cast<PortPageModel*>(sheet.Page(SheetModel::kPortPage)), nullptr);
    for (const Slot slot : sheet.Pages())
        EXPECT_NE(sheet.Page(slot), nullptr);
    // With ATBOCR 0 the port slot drops out of the list even though its model exists.
    SetDword(kSettings, "ATBOCR", 0);
    sheet.BuildPages();
    for (const Slot slot : sheet.Pages())
        EXPECT_NE(slot, SheetModel::kPortPage);
}

struct CaptionCase {
    const char* title;
    std::function<void()> setUp;
    const char* caption;
};

TEST_F(SheetModelTest, the_caption_carries_the_trimmed_beta_text_and_the_version)
{
    // 126 characters plus the terminating zero make 127 bytes, which is the longest value
    // accepted; the version at 127 characters needs 128 bytes, so it is read as empty.
    const std::string longest(126, 'b'); // 127 bytes with the zero
    const std::vector<CaptionCase> cases = {
        {"beta and version",
         [] {
             // Leading and trailing spaces, tabs, CR and LF are trimmed.
             SetString(kSettings, "BetaText", " \tBeta 2 \r\n");
             SetString(kSettings, "InstallVersion", "1.2.3");
         },
         "Tarsel Serial Ports Configuration Beta 2 v1.2.3"},
        {"no beta text", [] { SetString(kSettings, "InstallVersion", "1.2.3"); },
         "Tarsel Serial Ports Configuration  v1.2.3"},
        {"nothing stored", [] { Create(kSettings); }, "Tarsel Serial Ports Configuration  v"},
        {"expandable strings are read",
         [] {
             // REG_EXPAND_SZ values are read as text.
             Create(kSettings).SetString("BetaText", "RC1", platform::reg::kRegExpandSz);
             Create(kSettings).SetString("InstallVersion", "2.0", platform::reg::kRegExpandSz);
         },
         "Tarsel Serial Ports Configuration RC1 v2.0"},
        {"other types are not",
         [] {
             // A DWORD or binary value is treated as absent.
             SetDword(kSettings, "BetaText", 7);
             const uint8_t bytes[] = {'1', '.', '0', 0};
             Create(kSettings).SetValue("InstallVersion", platform::reg::kRegBinary, bytes, sizeof bytes);
         },
         "Tarsel Serial Ports Configuration  v"},
        {"127 bytes fit, 128 do not",
         [&] {
             SetString(kSettings, "BetaText", longest);
             SetString(kSettings, "InstallVersion", longest + "x");
         },
         nullptr},
    };
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(c.title);
        Create(kParams).DeleteTree("Settings");
        c.setUp();
        sheet.BuildPages();
        EXPECT_EQ(sheet.Caption(), c.caption != nullptr ? std::string(c.caption)
                                                        : "Tarsel Serial Ports Configuration " + longest + " v");
    }
}

TEST_F(SheetModelTest, apply_runs_the_modified_pages_in_page_order)
{
    SetDword(kSettings, "FullOptions", 1);
    SetDword(kBgr, "BGRCount", 1);
    RecordAll();
    sheet.BuildPages();
    EXPECT_FALSE(sheet.AnyModified());
    // Marked modified out of order, to show that Apply follows page order and not the order of
    // marking.
    for (const Slot slot : {SheetModel::kBgrPage, SheetModel::kPortPage, static_cast<Slot>(SheetModel::kFormatPage0 + 3)})
        Recorded(slot).SetModified(true);
    EXPECT_TRUE(sheet.AnyModified());
    EXPECT_TRUE(sheet.ApplyModified());
    // Port, then format page 3 (f3), then BGR: the page order.
    EXPECT_EQ(applied, (std::vector<std::string> {"port", "f3", "bgr"}));
    EXPECT_FALSE(sheet.AnyModified());

    // A page that refuses stops the run there.
    applied.clear();
    Recorded(SheetModel::kPortPage).SetModified(true);
    Recorded(SheetModel::kPortPage).refuse = true;
    Recorded(SheetModel::kFlatbedPage).SetModified(true);
    // The port page refuses, so the modified flatbed page after it is never applied.
    EXPECT_FALSE(sheet.ApplyModified());
    EXPECT_EQ(applied, (std::vector<std::string> {"port"}));
}

} // namespace
