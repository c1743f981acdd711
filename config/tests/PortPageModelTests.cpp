// The port page's model: what it loads, the port list it offers, what it hides
// without full options, the comparison with the registry, and Apply with its
// renames, messages, writes and the service protocol.
#include "PageTestContext.h"
#include "PortPageModel.h"

#include "Root.h"

#include <functional>
#include <string>
#include <vector>

using namespace qels::testing;
using Page = PortPageModel;

namespace {

// The host section holds PortName; the port page's other values live under Settings.
const std::string kHost = kParams + "\\Host";
const std::string kBgr = kParams + "\\BGR";
const std::string kFlatbed = kSettings + "\\Flatbed";

class PortPageTest : public PageTest {
protected:
    void SetUp() override
    {
        // A machine whose host port is COM6, with its peer COM7.
        ports.virtualPorts = {"COM6"};
        // COM6 and COM7 are both reserved and existing, so neither would be offered as a free
        // name.
        ports.reserved = {"COM6", "COM7"};
        ports.existing = {"COM6", "COM7"};
    }
    // The registry as the page shows it, so that it compares equal.
    static void StoreAll() { StorePortPage({"COM6", 0, 1, 0, 1, 1, 1}); }
    // Full options default to on; Load(0) tests the reduced page.
    void Load(uint32_t fullOptions = 1)
    {
        SheetSwitches s;
        s.fullOptions = fullOptions;
        page.Load(s);
    }
    // Load, come to the front, pick a name as the administrator would.
    void Pick(const std::string& name)
    {
        Load();
        page.OnSetActive();
        // The tests read PortList only after OnSetActive, which fills it.
        const auto& list = page.PortList();
        const auto it = std::find(list.begin(), list.end(), name);
        ASSERT_NE(it, list.end()) << name << " offered";
        // The pick is by index into the offered list, as the page's list control would give it.
        page.SelectPort(static_cast<int>(it - list.begin()));
    }

    Page page {context};
};

TEST_F(PortPageTest, load_reads_the_stored_values_and_keeps_defaults_for_absent_ones)
{
    StoreAll();
    Load();
    // These are the values StoreAll wrote, most of them different from the page's defaults, so a
    // loaded value can't pass by matching a default.
    EXPECT_EQ(page.Data().portName, "COM6");
    EXPECT_EQ(page.Data().protocol, 0);
    EXPECT_EQ(page.Data().auxPort, 1);
    EXPECT_EQ(page.Data().manageHHPHID, 0);
    EXPECT_EQ(page.Data().useDLE, 1);
    EXPECT_EQ(page.Data().keyboardMethod, 1);
    EXPECT_EQ(page.Data().logEnabled, 1);
    EXPECT_TRUE(page.FullOptions());

    // Loaded again over a registry without them, or with other types: the
    // page's own starting values, ManageHHPHID and UseDLE as the service
    // takes them when absent.
    Create(kParams).DeleteTree("Settings");
    Create(kParams).DeleteTree("Host");
    // A Format stored as text is ignored, leaving protocol at its starting value of 1.
    SetString(kSettings, "Format", "3");
    // A PortName stored as a DWORD is ignored, so the name reads as empty.
    Create(kHost).SetValue("PortName", platform::reg::kRegDword, "\1\0\0\0", 4);
    Load(0);
    EXPECT_EQ(page.Data().portName, "");
    EXPECT_EQ(page.Data().protocol, 1);
    EXPECT_EQ(page.Data().auxPort, 0);
    EXPECT_EQ(page.Data().manageHHPHID, 1);
    EXPECT_EQ(page.Data().useDLE, 0);
    EXPECT_EQ(page.Data().keyboardMethod, 0);
    EXPECT_EQ(page.Data().logEnabled, 0);
    EXPECT_FALSE(page.FullOptions());
}

struct ListCase {
    const char* title;
    const char* stored;
    std::vector<std::string> reserved;
    size_t count;               // names offered
    const char* selected;       // the item standing for the page's name, or null
};

TEST_F(PortPageTest, the_port_list_offers_no_reserved_name_but_the_pages_own)
{
    // The counts fit a base of 64 names less the reserved ones, plus the page's own name when it
    // is reserved or outside that range: 64 − 2 = 62 for COM6 with COM3 and COM7 reserved, and 64
    // − 1 + 1 = 64 for COM100.
    const std::vector<ListCase> cases = {
        {"own name reserved", "COM6", {"COM3", "COM6", "COM7"}, 62, "COM6"},
        {"another case", "com6", {"COM6", "COM7"}, 63, "COM6"},
        {"above COM64", "COM100", {"COM100", "COM101", "COM7"}, 64, "COM100"},
        {"nothing stored", nullptr, {"COM6", "COM7"}, 62, nullptr},
        {"a name that is no COM name", "PORTX", {"COM7"}, 64, "PORTX"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.title);
        Create(kParams).DeleteTree("Host");
        Create(kHost);
        if (c.stored != nullptr)
            SetString(kHost, "PortName", c.stored);
        ports.reserved = {c.reserved.begin(), c.reserved.end()};
        Load();
        page.OnSetActive();
        const auto& list = page.PortList();
        EXPECT_EQ(list.size(), c.count);
        for (const std::string& name : list)
            EXPECT_TRUE(!ports.IsComDbBitSet(name) || (c.selected != nullptr && name == c.selected)) << name;
        const int at = page.PortSelection();
        if (c.selected == nullptr) {
            EXPECT_EQ(at, -1);
            continue;
        }
        ASSERT_GE(at, 0);
        EXPECT_EQ(list[static_cast<size_t>(at)], c.selected);
        // Picking the same port keeps the stored spelling, so nothing differs.
        page.SelectPort(at);
        // selected is non-null only where stored is, so this never compares against null.
        EXPECT_EQ(page.Data().portName, c.stored);
    }
}

struct HideCase {
    int32_t protocol;
    int hiddenProtocolRadio;
};

TEST_F(PortPageTest, without_full_options_the_page_shows_only_the_chosen_of_arinc_and_sita)
{
    const std::vector<int> alwaysHidden = {Page::kUnformattedId, Page::kCuppsId, Page::kRteId, Page::kCrSuffixId,
                                           Page::kKeyboardListId, Page::kLoggingId};
    // Protocols 1 and 3 both hide the ARINC radio, and only 0 hides SITA.
    for (const HideCase& c : std::vector<HideCase> {{0, Page::kSitaId}, {1, Page::kArincId}, {3, Page::kArincId}}) {
        SCOPED_TRACE(c.protocol);
        SetDword(kSettings, "Format", static_cast<uint32_t>(c.protocol));
        Load(0);
        page.OnSetActive();
        EXPECT_FALSE(page.IsShown(c.hiddenProtocolRadio));
        EXPECT_TRUE(page.IsShown(c.hiddenProtocolRadio == Page::kSitaId ? Page::kArincId : Page::kSitaId));
        for (const int id : alwaysHidden)
            EXPECT_FALSE(page.IsShown(id)) << id;
        for (const int id : {Page::kPortListId, Page::kBarcodeDataId, Page::kOcrDataId, Page::kGlrSupportId,
                             Page::kUseDleId, Page::kKeyboardLabelId})
            EXPECT_TRUE(page.IsShown(id)) << id;
        // Without full options the keyboard label is empty; with them it reads "Keyboard Mode:".
        EXPECT_EQ(page.Data().keyboardLabel, "");
    }
    // Full options show everything again.
    Load(1);
    page.OnSetActive();
    for (const int id : Page::kProtocolIds)
        EXPECT_TRUE(page.IsShown(id)) << id;
    EXPECT_TRUE(page.IsShown(Page::kLoggingId));
    EXPECT_EQ(page.Data().keyboardLabel, "Keyboard Mode:");
}

struct CompareCase {
    const char* title;
    std::function<void()> registry;           // after StoreAll
    std::function<void(Page::Values&)> page;  // after Load
    bool modified;
};

TEST_F(PortPageTest, the_comparison_marks_the_page_modified_exactly_when_something_differs)
{
    const std::vector<CompareCase> cases = {
        {"all equal", [] {}, [](Page::Values&) {}, false},
        {"another port picked", [] {}, [](Page::Values& v) { v.portName = "COM9"; }, true},
        {"another protocol", [] {}, [](Page::Values& v) { v.protocol = 1; }, true},
        {"aux port", [] {}, [](Page::Values& v) { v.auxPort = 0; }, true},
        {"imager switch", [] {}, [](Page::Values& v) { v.manageHHPHID = 1; }, true},
        {"DLE", [] {}, [](Page::Values& v) { v.useDLE = 0; }, true},
        {"keyboard method", [] {}, [](Page::Values& v) { v.keyboardMethod = 0; }, true},
        {"logging", [] {}, [](Page::Values& v) { v.logEnabled = 0; }, true},
        {"UseDLE absent, though the page shows the default",
         [] { Create(kSettings).DeleteValue("UseDLE"); }, [](Page::Values& v) { v.useDLE = 0; }, true},
        {"KeyboardOutputMethod stored as text",
         [] { SetString(kSettings, "KeyboardOutputMethod", "1"); }, [](Page::Values&) {}, true},
        {"PortName absent", [] { Create(kHost).DeleteValue("PortName"); }, [](Page::Values&) {}, true},
        {"a stored protocol outside the radios, left alone",
         [] { SetDword(kSettings, "Format", 9); }, [](Page::Values&) {}, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.title);
        StoreAll();
        c.registry();
        Load();
        // Data() is mutable, so a case edits the loaded values directly.
        c.page(page.Data());
        EXPECT_EQ(page.CompareWithRegistry(), c.modified);
        // CompareWithRegistry both returns the result and sets the modified flag.
        EXPECT_EQ(page.IsModified(), c.modified);
    }
}

TEST_F(PortPageTest, picking_the_port_already_carried_rewrites_the_values_and_leaves_the_devices_alone)
{
    StoreAll();
    SetString(kSettings, "Log Directory", "C:\\");
    Pick("COM6");
    page.Data().protocol = 1;
    page.Data().logEnabled = 0;
    ASSERT_TRUE(page.CompareWithRegistry());
    EXPECT_TRUE(page.OnApply());
    EXPECT_FALSE(page.IsModified());
    // gtest evaluates the streamed front() only on failure, so it is never called on an empty
    // list.
    EXPECT_TRUE(ports.calls.empty()) << ports.calls.front();
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(Value(kHost, "PortName"), "sz:COM6");
    EXPECT_EQ(Value(kSettings, "Format"), "dword:1");
    EXPECT_EQ(Value(kSettings, "AuxPort"), "dword:1");
    EXPECT_EQ(Value(kSettings, "ManageHHPHID"), "dword:0");
    EXPECT_EQ(Value(kSettings, "UseDLE"), "dword:1");
    EXPECT_EQ(Value(kSettings, "KeyboardOutputMethod"), "dword:1");
    // The log values, forced, in all three sections: the log directory is the
    // machine root's, never a relative name.
    for (const std::string& section : {kSettings, kBgr, kFlatbed}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(Value(section, "Log Enabled"), "dword:0");
        EXPECT_EQ(Value(section, "Log Level"), "dword:1");
        EXPECT_EQ(Value(section, "Log Max Size"), "dword:15000000");
        EXPECT_EQ(Value(section, "Log Max Generations"), "dword:20");
        // The "C:\\" stored before is replaced, so any stored directory gives way.
        EXPECT_EQ(Value(section, "Log Directory"), "sz:" + platform::LogDirectory());
    }
    EXPECT_FALSE(page.CompareWithRegistry()) << "what was written is what the page shows";
}

struct ApplyCase {
    const char* title;
    std::function<void(FakePorts&)> setUp; // after StoreAll
    const char* picked;
    std::vector<std::string> portCalls;
    std::vector<std::string> shown;
    const char* stored;   // Host\PortName afterwards
};

TEST_F(PortPageTest, apply_renames_the_virtual_port_or_keeps_the_stored_name_with_a_message)
{
    const std::vector<ApplyCase> cases = {
        {"rename", [](FakePorts&) {}, "COM9", {"rename -1 COM6>COM9"}, {}, "COM9"},
        {"stored name in another case", [](FakePorts&) { SetString(kHost, "PortName", "com6"); }, "COM9",
         {"rename -1 com6>COM9"}, {}, "COM9"},
        {"stored name empty", [](FakePorts&) { SetString(kHost, "PortName", ""); }, "COM9", {},
         {"Qels: Unable to apply PortName change - please re-initialise."}, ""},
        {"port in use", [](FakePorts& p) { p.busy = {"COM6"}; }, "COM9", {},
         {"Tarsel Serial Ports: Port in use cannot reassign..."}, "COM6"},
        {"no virtual port carries the stored name", [](FakePorts& p) { p.virtualPorts = {"COM4"}; }, "COM9",
         {"rename -1 COM6>COM9"}, {}, "COM6"},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.title);
        StoreAll();
        ports = FakePorts();
        ports.virtualPorts = {"COM6"};
        ports.reserved = {"COM6", "COM7"};
        ports.existing = {"COM6", "COM7"};
        ui.shown.clear();
        c.setUp(ports);
        Pick(c.picked);
        // Calls made while picking are cleared, so only Apply's are compared.
        ports.calls.clear();
        ASSERT_TRUE(page.CompareWithRegistry());
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(ports.calls, c.portCalls);
        EXPECT_EQ(ui.shown, c.shown);
        EXPECT_EQ(Value(kHost, "PortName"), std::string("sz:") + c.stored);
        EXPECT_EQ(page.Data().portName, c.stored) << "the page shows what is stored";
        EXPECT_EQ(Value(kSettings, "Format"), "dword:0") << "the rest of the page is applied";
    }
}

TEST_F(PortPageTest, an_empty_selection_never_renames_or_writes_a_port_name)
{
    // PortName absent: the page shows no name and compares different.
    StoreAll();
    Create(kHost).DeleteValue("PortName");
    Load();
    page.OnSetActive();
    EXPECT_EQ(page.PortSelection(), -1);
    ASSERT_TRUE(page.CompareWithRegistry());
    EXPECT_TRUE(page.OnApply());
    EXPECT_TRUE(ports.calls.empty());
    // Apply writes the rest of the page but leaves PortName absent.
    EXPECT_EQ(Value(kHost, "PortName"), "absent");
    EXPECT_EQ(Value(kSettings, "Format"), "dword:0");
}

TEST_F(PortPageTest, stored_indices_outside_their_choices_are_never_overwritten)
{
    StoreAll();
    SetDword(kSettings, "Format", 9);
    SetDword(kSettings, "AuxPort", 7);
    SetDword(kSettings, "KeyboardOutputMethod", 0xFFFFFFFF);
    Load();
    page.OnSetActive();
    page.Data().useDLE = 0; // something else changes
    ASSERT_TRUE(page.CompareWithRegistry());
    EXPECT_TRUE(page.OnApply());
    // Values outside their choices are written back untouched while UseDLE changes, and afterwards
    // the page compares equal.
    EXPECT_EQ(Value(kSettings, "Format"), "dword:9");
    EXPECT_EQ(Value(kSettings, "AuxPort"), "dword:7");
    EXPECT_EQ(Value(kSettings, "KeyboardOutputMethod"), "dword:4294967295");
    EXPECT_EQ(Value(kSettings, "UseDLE"), "dword:0");
    EXPECT_FALSE(page.CompareWithRegistry());
}

TEST_F(PortPageTest, two_applies_stop_once_and_the_next_activation_starts_1500_ms_later)
{
    StoreAll();
    Pick("COM6");
    page.Data().useDLE = 0;
    ASSERT_TRUE(page.CompareWithRegistry());
    page.OnApply();                    // stop at 0, writes after 1000 ms
    EXPECT_EQ(service.Calls(), "stop@0");
    page.Data().useDLE = 1;
    ASSERT_TRUE(page.CompareWithRegistry());
    page.OnApply();                    // the flag is set: writes at once
    EXPECT_EQ(service.Calls(), "stop@0");
    // The injected clock moved 1000 ms for the wait after the stop and nothing for the second
    // apply.
    EXPECT_EQ(platform::NowMs() - kStart, 1000u);
    page.OnSetActive();
    // Start at 2500 = 1000 after the stop + 1500 waited on activation.
    EXPECT_EQ(service.Calls(), "stop@0 start@2500");
    // Once the service is started again it no longer counts as stopped by the page, so the next
    // activation starts nothing.
    EXPECT_FALSE(service.StoppedByUs());
    page.OnSetActive();                // nothing stopped: nothing started
    EXPECT_EQ(service.Calls(), "stop@0 start@2500");
    page.OnApply();                    // the next apply stops again
    EXPECT_EQ(service.Calls(), "stop@0 start@2500 stop@2500");
}

} // namespace
