// The BGR page's model: what it loads, the presets of each protocol, the
// enable rules, the port lists, the comparison with the registry, and Apply
// with its renames and writes.
#include "BgrPageModel.h"
#include "PageTestContext.h"
#include "SetupSettings.h"

#include "Clock.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace qels::testing;
using Page = BgrPageModel;

namespace {

// Every value this test writes or reads back lives under this key.
const std::string kBgr = kParams + "\\BGR";

// The port system of the renames: each rename kept with its clock time, and
// a name that another virtual port already carries refused, as the real port
// system refuses it.
class TimedPorts : public FakePorts {
public:
    std::vector<std::string> renames;
    // Each attempt is logged before any check, so refused renames also appear with their times. A
    // new name that matches a carried virtual port, ignoring case, is refused, even when it is the
    // renamed port's own name.
    bool RenameVirtualPort(const std::string& oldName, const std::string& newName, int n) override
    {
        // The tests compare these stamps to exact offsets from platform::NowMs, which is how the
        // spacing of the renames is checked.
        renames.push_back(oldName + ">" + newName + "@" + std::to_string(platform::NowMs()));
        for (const std::string& carried : virtualPorts)
            if (Upper(carried) == Upper(newName))
                return false;
        return FakePorts::RenameVirtualPort(oldName, newName, n);
    }
};

// Every value of the section, as a test stores it.
struct StoredBgr {
    // These defaults equal what the page loads when the values are absent, so an empty-section
    // registry and Store({}) give the same unmodified page.
    const char* bgr1 = "COM7";
    const char* bgr2 = "COM8";
    uint32_t protocol = 0;
    uint32_t trigger = 1;
    uint32_t timeout = 0;
    const char* code = "CUTE2";
    std::map<std::string, uint32_t> switches {
        {"StrictDisplay", 0}, {"AckPackets", 0}, {"LrcPackets", 0}, {"WaitingHostBlankMessage", 0},
        {"BeepOnCC", 0},      {"BeepOnCE", 0},   {"BeepOnCB", 1},   {"BeepOnGLR", 1},
        {"VCouponEnable", 0}, {"BarcodeAddCR", 1}, {"AEA2006", 0},
    };
};

// Every value of StoredBgr is written over whatever the section already holds.
void Store(const StoredBgr& s)
{
    SetString(kBgr, "BGR1Port", s.bgr1);
    SetString(kBgr, "BGR2Port", s.bgr2);
    SetDword(kBgr, "Protocol", s.protocol);
    SetDword(kBgr, "TriggerMode", s.trigger);
    SetDword(kBgr, "BoardingTimeout", s.timeout);
    SetString(kBgr, "TransactionCode", s.code);
    for (const auto& [name, value] : s.switches)
        SetDword(kBgr, name, value);
}

class BgrPageTest : public PageTest {
protected:
    void SetUp() override
    {
        SetDword(kBgr, "BGRCount", 2);
        // Two readers' ports beside the host's.
        ports.virtualPorts = {"COM6", "COM7", "COM8"};
        ports.reserved = {"COM6", "COM7", "COM8"};
        ports.existing = {"COM6", "COM7", "COM8"};
    }
    // The switches always pass two readers. The one-reader tests rely on OnSetActive, which reads
    // BGRCount from the registry again.
    void Load()
    {
        SheetSwitches s;
        s.bgrCount = 2;
        s.bgrKeyPath = SetupSettings::kBgrKeyPath;
        page.Load(s);
    }
    // The administrator picks a protocol.
    bool Pick(int32_t protocol)
    {
        page.Data().protocol = protocol;
        return page.Update();
    }
    // The port is picked by its index in the offered list, the way the view hands it over. A name
    // that is not offered fails the test.
    void PickPort(int reader, const std::string& name)
    {
        const auto& list = page.PortList(reader);
        const auto it = std::find(list.begin(), list.end(), name);
        ASSERT_NE(it, list.end()) << name << " offered";
        page.SelectPort(reader, static_cast<int>(it - list.begin()));
    }

    // ports and context are declared before page, so both exist when the page is built over the
    // context.
    TimedPorts ports;
    PageContext context {service, ports, ui, app};
    Page page {context};
};

TEST_F(BgrPageTest, load_takes_the_stored_values_and_the_defaults_for_absent_ones)
{
    Load();
    const Page::Values& v = page.Data();
    EXPECT_EQ(v.bgr1Port, "COM7");
    EXPECT_EQ(v.bgr2Port, "COM8");
    EXPECT_EQ(v.protocol, 0);
    EXPECT_EQ(v.boardingTimeout, "0");
    EXPECT_EQ(v.transactionCode, "CUTE2");
    EXPECT_EQ(v.beepOnAlarm, 1);
    EXPECT_EQ(v.beepOnGlr, 1);
    EXPECT_EQ(v.barcodeCr, 1);
    EXPECT_EQ(v.waitHostMsg, 0);
    EXPECT_EQ(page.BgrCount(), 2u);

    // RESA CREWS waits for the host's message unless told otherwise; the
    // code is cut to five characters; the timeout shows as a number.
    SetDword(kBgr, "Protocol", Page::kResaCrews);
    SetString(kBgr, "TransactionCode", "ABCDEFGH");
    SetDword(kBgr, "BoardingTimeout", 120);
    SetString(kBgr, "BGR1Port", "com12");
    Load();
    EXPECT_EQ(page.Data().waitHostMsg, 1);
    EXPECT_EQ(page.Data().transactionCode, "ABCDE");
    EXPECT_EQ(page.Data().boardingTimeout, "120");
    EXPECT_EQ(page.Data().bgr1Port, "com12");
    // The loaded protocol counts as already seen, so Update leaves the stored timeout of 120 in
    // place.
    EXPECT_FALSE(page.Update()) << "the loaded protocol lays no preset over the stored options";
    EXPECT_EQ(page.Data().boardingTimeout, "120");
}

// What a preset leaves; nullopt where the preset keeps what was there.
struct Preset {
    int32_t protocol;
    const char* timeout;
    const char* code; // null: kept
    // The fields follow the initialiser order of each row below. For example, the EGR row gives
    // ack 1, lrc 0 and coupon 0, keeps the next seven values, and sets wait to 0.
    std::optional<int32_t> ack, lrc, coupon, reject, alarm, accept, barcodeCr, aea, strict, wait;
};

TEST_F(BgrPageTest, picking_a_protocol_lays_its_preset_over_the_page)
{
    using std::nullopt;
    const std::vector<Preset> presets = {
        {Page::kSitaApc, "0", "CUTE2", 0, 0, 0, 0, 1, 0, 1, nullopt, nullopt, 0},
        {Page::kArincImuse, "10", "", 0, 0, 1, 0, 1, 0, nullopt, nullopt, nullopt, 0},
        {Page::kSimpleAea, "0", "ZVBGR", 0, 0, 1, 0, 1, 0, nullopt, nullopt, nullopt, 0},
        {Page::kEgr, "0", nullptr, 1, 0, 0, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, 0},
        {Page::kResaCrews, "15", "CUTE2", 0, 0, 1, 0, 1, 0, 0, 1, 0, 1},
        {Page::kUltraCuse, "0", "CUS", 0, 0, 1, 0, 1, 0, 0, 0, 0, 0},
        {Page::kX7Egr, "0", "ZVBGR", 0, 0, 1, 0, 1, 0, nullopt, nullopt, nullopt, 0},
    };
    // Stored options that no preset gives, so that what a preset keeps shows.
    StoredBgr stored;
    // Every stored switch is 2, a value no preset writes, and the timeout and code are values no
    // preset gives. A 2, a 77 or QQQQQ left afterwards therefore proves the value was kept.
    stored.timeout = 77;
    stored.code = "QQQQQ";
    for (auto& [name, value] : stored.switches)
        value = 2;
    for (const Preset& p : presets) {
        // Each preset is reached from every other starting protocol. Starting from the target
        // itself would lay no preset.
        for (int32_t from = 0; from < static_cast<int32_t>(Page::kProtocols.size()); ++from) {
            if (from == p.protocol)
                continue;
            SCOPED_TRACE(std::string(Page::kProtocols[static_cast<size_t>(from)]) + " to " +
                         Page::kProtocols[static_cast<size_t>(p.protocol)]);
            stored.protocol = static_cast<uint32_t>(from);
            Store(stored);
            Load();
            ASSERT_TRUE(Pick(p.protocol));
            const Page::Values& v = page.Data();
            EXPECT_EQ(v.boardingTimeout, p.timeout);
            // A null code means the preset keeps it. An empty string, as for ARINC IMUSE, means
            // the preset clears it.
            EXPECT_EQ(v.transactionCode, p.code != nullptr ? p.code : "QQQQQ");
            const std::pair<const char*, std::pair<int32_t, std::optional<int32_t>>> checks[] = {
                {"ack", {v.ackPackets, p.ack}},         {"lrc", {v.lrcPackets, p.lrc}},
                {"coupon", {v.virtualCoupon, p.coupon}}, {"reject", {v.beepOnReject, p.reject}},
                {"alarm", {v.beepOnAlarm, p.alarm}},    {"accept", {v.beepOnAccept, p.accept}},
                {"barcode CR", {v.barcodeCr, p.barcodeCr}}, {"AEA2006", {v.aea2006, p.aea}},
                {"strict", {v.strictDisplay, p.strict}}, {"wait", {v.waitHostMsg, p.wait}},
            };
            for (const auto& [what, check] : checks)
                EXPECT_EQ(check.first, check.second.value_or(2)) << what;
            EXPECT_EQ(v.beepOnGlr, 2) << "no preset touches Beep On GLR";
            EXPECT_EQ(v.trigger, 1) << "nor the trigger";
            EXPECT_TRUE(page.IsModified());
        }
    }
}

TEST_F(BgrPageTest, resa_crews_then_egr_and_reselecting_changes_nothing)
{
    Store({});
    Load();
    ASSERT_TRUE(Pick(Page::kResaCrews));
    EXPECT_EQ(page.Data().boardingTimeout, "15");
    EXPECT_EQ(page.Data().transactionCode, "CUTE2");
    EXPECT_EQ(page.Data().waitHostMsg, 1);
    EXPECT_EQ(page.Data().aea2006, 1);
    EXPECT_TRUE(page.IsEnabled(Page::kTransactionCodeId));

    ASSERT_TRUE(Pick(Page::kEgr));
    EXPECT_EQ(page.Data().ackPackets, 1);
    EXPECT_EQ(page.Data().virtualCoupon, 0);
    EXPECT_EQ(page.Data().waitHostMsg, 0);
    EXPECT_EQ(page.Data().boardingTimeout, "0");
    for (const int id : {Page::kTransactionCodeId, Page::kBeepOnAcceptId, Page::kBeepOnRejectId,
                         Page::kBeepOnAlarmId, Page::kWaitHostMsgId, Page::kStrictDisplayId})
        EXPECT_FALSE(page.IsEnabled(id)) << id;
    EXPECT_TRUE(page.IsEnabled(Page::kBeepOnGlrId));

    // The administrator changes an option; picking EGR again keeps it.
    page.Data().boardingTimeout = "42";
    page.Data().ackPackets = 0;
    // Picking the protocol already in force lays no preset, so the edits to the timeout and ACK
    // survive.
    EXPECT_FALSE(Pick(Page::kEgr));
    EXPECT_EQ(page.Data().boardingTimeout, "42");
    EXPECT_EQ(page.Data().ackPackets, 0);
}

TEST_F(BgrPageTest, the_controls_are_enabled_by_protocol_and_reader_count)
{
    const std::vector<int> egrOff = {Page::kWaitHostMsgId, Page::kBeepOnAcceptId, Page::kBeepOnRejectId,
                                     Page::kBeepOnAlarmId, Page::kStrictDisplayId};
    const std::vector<int> always = {Page::kBeepOnGlrId, Page::kVirtualCouponId, Page::kBarcodeCrId, Page::kAea2006Id,
                                     Page::kBgr1PortId, Page::kProtocolId, Page::kTriggerId, Page::kBoardingTimeoutId};
    struct Case {
        int32_t protocol;
        bool egrGroup;  // the sounder options, wait and strict display
        bool packets;   // ACK and LRC
        bool code;      // the transaction code
    };
    const std::vector<Case> cases = {
        {Page::kSitaApc, true, false, true},   {Page::kArincImuse, true, false, false},
        {Page::kSimpleAea, true, true, true},  {Page::kEgr, false, true, false},
        {Page::kResaCrews, true, false, true}, {Page::kUltraCuse, true, false, true},
        {Page::kX7Egr, true, true, true},
    };
    Store({});
    for (const uint32_t count : {1u, 2u}) {
        SetDword(kBgr, "BGRCount", count);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(count) + " readers, " + Page::kProtocols[static_cast<size_t>(c.protocol)]);
            Load();
            // OnSetActive reads BGRCount from the registry, so the second reader's list follows
            // the count set at 625.
            page.OnSetActive();
            // The result is not checked. Only the enable state matters, and when the pick equals
            // the loaded protocol no preset is laid anyway.
            Pick(c.protocol);
            for (const int id : egrOff)
                EXPECT_EQ(page.IsEnabled(id), c.egrGroup) << id;
            EXPECT_EQ(page.IsEnabled(Page::kAckPacketsId), c.packets);
            EXPECT_EQ(page.IsEnabled(Page::kLrcPacketsId), c.packets);
            EXPECT_EQ(page.IsEnabled(Page::kTransactionCodeId), c.code);
            for (const int id : always)
                EXPECT_TRUE(page.IsEnabled(id)) << id;
            EXPECT_EQ(page.IsEnabled(Page::kBgr2PortId), count > 1);
        }
    }
}

struct UntouchedCase {
    const char* title;
    std::function<void()> registry;
};

TEST_F(BgrPageTest, an_untouched_page_is_not_modified)
{
    // Each case must read as unmodified. Port names in another case compare equal, a long code is
    // cut to five characters on load, and protocol and trigger indices outside their lists are
    // kept as they stand.
    const std::vector<UntouchedCase> cases = {
        {"nothing stored but the count", [] {}},
        {"every value stored", [] { Store({}); }},
        {"RESA CREWS without its wait switch", [] { SetDword(kBgr, "Protocol", Page::kResaCrews); }},
        {"ports stored in another case", [] {
             StoredBgr s;
             s.bgr1 = "com7";
             s.bgr2 = "Com8";
             Store(s);
         }},
        {"a long transaction code", [] { SetString(kBgr, "TransactionCode", "ZVBGR99"); }},
        {"indices outside their lists", [] {
             SetDword(kBgr, "Protocol", 9);
             SetDword(kBgr, "TriggerMode", 7);
         }},
    };
    for (const UntouchedCase& c : cases) {
        SCOPED_TRACE(c.title);
        // The section is wiped between cases, so a value stored by one case cannot carry into the
        // next.
        Create(kParams).DeleteTree("BGR");
        SetDword(kBgr, "BGRCount", 2);
        c.registry();
        Load();
        page.OnSetActive();
        // The view hands the selections over as they stand.
        page.SelectPort(1, page.PortSelection(1));
        page.SelectPort(2, page.PortSelection(2));
        EXPECT_FALSE(page.Update());
        EXPECT_FALSE(page.IsModified());
    }
}

TEST_F(BgrPageTest, each_value_that_differs_marks_the_page_modified)
{
    const std::vector<std::pair<const char*, std::function<void(Page::Values&)>>> cases = {
        {"timeout", [](Page::Values& v) { v.boardingTimeout = "5"; }},
        {"timeout written with a leading zero, same number", nullptr},
        {"code", [](Page::Values& v) { v.transactionCode = "ABC"; }},
        {"trigger", [](Page::Values& v) { v.trigger = 3; }},
        {"barcode CR", [](Page::Values& v) { v.barcodeCr = 0; }},
        {"glr", [](Page::Values& v) { v.beepOnGlr = 0; }},
        {"BGR1", [](Page::Values& v) { v.bgr1Port = "COM20"; }},
        {"BGR2", [](Page::Values& v) { v.bgr2Port = "COM21"; }},
    };
    for (const auto& [title, change] : cases) {
        SCOPED_TRACE(title);
        Store({});
        Load();
        // The null entry is the leading-zero case: "00" is the same number as the stored 0, so the
        // comparison finds no difference.
        if (change == nullptr) {
            page.Data().boardingTimeout = "00";
            EXPECT_FALSE(page.CompareWithRegistry());
            continue;
        }
        change(page.Data());
        EXPECT_TRUE(page.CompareWithRegistry());
    }
}

TEST_F(BgrPageTest, the_port_lists_offer_names_neither_reserved_nor_existing_and_the_readers_own)
{
    // COM300 lies outside COM1 to COM256, so it removes nothing from the lists.
    ports.reserved = {"COM3", "COM6", "COM7", "COM8"};
    ports.existing = {"COM4", "COM6", "COM7", "COM8", "COM300"};
    StoredBgr s;
    s.bgr1 = "com7";
    Store(s);
    Load();
    page.OnSetActive();
    for (const int reader : {1, 2}) {
        SCOPED_TRACE(reader);
        const auto& list = page.PortList(reader);
        const std::string own = reader == 1 ? "COM7" : "COM8";
        const std::string other = reader == 1 ? "COM8" : "COM7";
        // From the 256 names COM1 to COM256, five are taken out: COM3 (reserved), COM4 (existing),
        // COM6 (both), COM7 and COM8 (reserved and existing). The reader's own name is then added
        // back, giving 256 - 5 + 1 = 252.
        EXPECT_EQ(list.size(), 256u - 5u + 1u);
        EXPECT_EQ(list.front(), "COM1");
        EXPECT_EQ(list.back(), "COM256");
        for (const char* absent : {"COM3", "COM4", "COM6"})
            EXPECT_EQ(std::find(list.begin(), list.end(), absent), list.end()) << absent;
        EXPECT_EQ(std::find(list.begin(), list.end(), other), list.end()) << other;
        const int at = page.PortSelection(reader);
        ASSERT_GE(at, 0);
        EXPECT_EQ(list[static_cast<size_t>(at)], own);
        // Picking the same port keeps the stored spelling.
        page.SelectPort(reader, at);
    }
    // The stored "com7" is kept, even though the list spells it "COM7".
    EXPECT_EQ(page.Data().bgr1Port, "com7");
}

TEST_F(BgrPageTest, with_one_reader_the_second_is_not_installed_compared_or_written)
{
    SetDword(kBgr, "BGRCount", 1);
    StoredBgr s;
    s.bgr2 = "COM40";
    Store(s);
    Load();
    page.OnSetActive();
    // With one reader, the second list holds only the not-installed entry, and the edits to
    // bgr2Port are neither compared nor written.
    EXPECT_EQ(page.PortList(2), std::vector<std::string> {"<NOT INSTALLED>"});
    EXPECT_EQ(page.PortSelection(2), 0);
    page.SelectPort(2, 0);
    page.Data().bgr2Port = "COM41";
    page.Update();
    EXPECT_FALSE(page.IsModified());
    EXPECT_FALSE(page.IsEnabled(Page::kBgr2PortId));

    page.Data().beepOnGlr = 0;
    // A changed switch lays no preset, so Update returns false, yet the page is modified.
    EXPECT_FALSE(page.Update());
    ASSERT_TRUE(page.IsModified());
    EXPECT_TRUE(page.OnApply());
    // The second reader's port is written back exactly as stored, and no rename is made.
    EXPECT_EQ(Value(kBgr, "BGR2Port"), "sz:COM40");
    EXPECT_EQ(Value(kBgr, "BeepOnGLR"), "dword:0");
    EXPECT_EQ(ports.renames, std::vector<std::string> {});

    // The section without BGRCount: the page counts no second reader.
    Create(kBgr).DeleteValue("BGRCount");
    page.OnSetActive();
    EXPECT_EQ(page.BgrCount(), 0u);
    EXPECT_EQ(page.PortList(2), std::vector<std::string> {"<NOT INSTALLED>"});
}

TEST_F(BgrPageTest, apply_renames_both_readers_500_ms_apart_and_writes_every_value)
{
    Store({});
    Load();
    page.OnSetActive();
    PickPort(1, "COM20");
    PickPort(2, "COM21");
    Pick(Page::kResaCrews);
    page.Data().trigger = 2;
    ASSERT_TRUE(page.IsModified());
    // Stamps are compared as offsets from this moment. The first rename comes 1000 ms after the
    // stop, and the second 500 ms after the first.
    const uint64_t before = platform::NowMs();
    EXPECT_TRUE(page.OnApply());
    // The service is stopped, 1000 ms pass, then the renames.
    EXPECT_EQ(service.Calls(), "stop@0");
    EXPECT_EQ(ports.renames, (std::vector<std::string> {"COM7>COM20@" + std::to_string(before + 1000),
                                                        "COM8>COM21@" + std::to_string(before + 1500)}));
    EXPECT_EQ(ports.virtualPorts, (std::vector<std::string> {"COM6", "COM20", "COM21"}));
    EXPECT_TRUE(ui.shown.empty());
    // Protocol 4 is RESA CREWS, and its preset supplies most of these values. TriggerMode 2 is the
    // test's own edit, which no preset touches.
    const std::map<std::string, std::string> written = {
        {"BGR1Port", "sz:COM20"},       {"BGR2Port", "sz:COM21"},     {"Protocol", "dword:4"},
        {"BeepOnCE", "dword:0"},        {"BeepOnCB", "dword:1"},      {"BeepOnCC", "dword:0"},
        {"BeepOnGLR", "dword:1"},       {"VCouponEnable", "dword:1"}, {"TriggerMode", "dword:2"},
        {"AckPackets", "dword:0"},      {"LrcPackets", "dword:0"},    {"WaitingHostBlankMessage", "dword:1"},
        {"BoardingTimeout", "dword:15"}, {"AEA2006", "dword:1"},      {"BarcodeAddCR", "dword:0"},
        {"StrictDisplay", "dword:0"},   {"TransactionCode", "sz:CUTE2"},
    };
    for (const auto& [name, value] : written)
        EXPECT_EQ(Value(kBgr, name), value) << name;
    EXPECT_FALSE(page.IsModified());
    EXPECT_FALSE(page.CompareWithRegistry()) << "what was written is what the page shows";

    // The next activation starts the service 500 ms later.
    const uint64_t activated = platform::NowMs();
    // Activation after an Apply restarts the service, with a delay of 500 ms.
    page.OnSetActive();
    EXPECT_EQ(service.Calls(), "stop@0 start@" + std::to_string(activated + 500 - kStart));
}

TEST_F(BgrPageTest, a_rename_that_cannot_be_made_keeps_the_stored_name_and_the_rest_is_written)
{
    struct Case {
        const char* title;
        std::function<void()> setUp;
        const char* bgr1;
        const char* bgr2;
        std::vector<std::string> shown;
        const char* stored1;
        const char* stored2;
    };
    // Case 1: the first rename takes COM20, so the second is refused as a name already carried,
    // and COM8 is kept with no message. Case 2: COM8 is busy, so its rename is refused with a
    // message. Case 3: the empty stored name cannot be renamed, so it stays empty and a message is
    // shown. Case 4: neither name is a virtual port, so both are kept.
    const std::vector<Case> cases = {
        {"both readers given one new name", [] {}, "COM20", "COM20", {}, "COM20", "COM8"},
        {"second reader's port in use", [this] { ports.busy = {"COM8"}; }, "COM20", "COM21",
         {"Tarsel Serial Ports: Port in use cannot reassign..."}, "COM20", "COM8"},
        {"first reader's name empty", [] { SetString(kBgr, "BGR1Port", ""); }, "COM20", "COM21",
         {"Qels: Unable to apply PortName change - please re-initialise."}, "", "COM21"},
        {"no virtual port carries the name", [this] { ports.virtualPorts = {"COM6"}; }, "COM20", "COM21", {},
         "COM7", "COM8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The port system and the user interface are reset, because earlier cases change virtual
        // ports, busy ports and messages.
        ports.virtualPorts = {"COM6", "COM7", "COM8"};
        ports.reserved = {"COM6", "COM7", "COM8"};
        ports.busy.clear();
        ui.shown.clear();
        Store({});
        c.setUp();
        Load();
        page.OnSetActive();
        page.Data().bgr1Port = c.bgr1;
        page.Data().bgr2Port = c.bgr2;
        // One other value is changed, to show that the remaining values are written even when a
        // rename fails.
        page.Data().strictDisplay = 1;
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(ui.shown, c.shown);
        EXPECT_EQ(Value(kBgr, "BGR1Port"), std::string("sz:") + c.stored1);
        EXPECT_EQ(Value(kBgr, "BGR2Port"), std::string("sz:") + c.stored2);
        EXPECT_EQ(page.Data().bgr2Port, c.stored2) << "the page shows what is stored";
        // A name that was kept stays marked as claimed in the COM database.
        EXPECT_TRUE(ports.IsComDbBitSet(c.stored2)) << "a name kept stays reserved";
        EXPECT_EQ(Value(kBgr, "StrictDisplay"), "dword:1");
    }
}

TEST_F(BgrPageTest, no_selection_keeps_the_stored_names_and_indices_outside_their_lists)
{
    StoredBgr s;
    // PORTX is not in the offered list, so the first reader has no selection, and its stored name
    // is kept.
    s.bgr1 = "PORTX";
    Store(s);
    SetDword(kBgr, "Protocol", 9);
    SetDword(kBgr, "TriggerMode", 7);
    Load();
    page.OnSetActive();
    // A list that shows nothing hands nothing over.
    page.Data().bgr2Port.clear();
    page.Data().aea2006 = 1;
    EXPECT_FALSE(page.Update());
    EXPECT_TRUE(page.OnApply());
    EXPECT_TRUE(ports.renames.empty());
    EXPECT_EQ(Value(kBgr, "BGR1Port"), "sz:PORTX");
    EXPECT_EQ(Value(kBgr, "BGR2Port"), "sz:COM8");
    // Protocol and trigger indices outside their lists are written back unchanged.
    EXPECT_EQ(Value(kBgr, "Protocol"), "dword:9");
    EXPECT_EQ(Value(kBgr, "TriggerMode"), "dword:7");
    EXPECT_EQ(Value(kBgr, "AEA2006"), "dword:1");
}

TEST_F(BgrPageTest, without_the_section_apply_renames_and_writes_nothing)
{
    Create(kParams).DeleteTree("BGR");
    Load();
    page.Data().bgr1Port = "COM20";
    // Without the section, Apply still succeeds, but it renames and creates nothing, so the value
    // stays absent.
    EXPECT_TRUE(page.OnApply());
    EXPECT_TRUE(ports.renames.empty());
    EXPECT_EQ(Value(kBgr, "BGR1Port"), "absent");
}

} // namespace
