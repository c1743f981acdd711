// The format page's model: what it loads from its kind's section, the rule
// items it splits the stored program into, the list's commands, the
// comparison, and Apply writing the program back byte for byte.
#include "FormatPageModel.h"
#include "PageTestContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qels::testing;
using Page = FormatPageModel;
namespace reg = platform::reg;

namespace {

// Section read and written by the page constructed for kind 3.
const std::string kKind3 = kSettings + "\\3";

using Bytes = std::vector<uint8_t>;

// A zero-length value still gets a non-null buffer, one dummy byte passed with size 0, so an empty
// program is stored as a binary value of length 0.
void SetBinary(const std::string& path, const std::string& name, const Bytes& data)
{
    const uint8_t none = 0;
    Create(path).SetValue(name, reg::kRegBinary, data.empty() ? &none : data.data(),
                          static_cast<uint32_t>(data.size()));
}

// The stored ParseString, or "absent".
std::string Program(const std::string& path = kKind3)
{
    // "absent" covers a missing key, a missing value and a ParseString that is not REG_BINARY, so
    // a text program reads as absent.
    reg::Key key;
    Bytes data;
    uint32_t type = 0;
    if (reg::Key::Open(reg::Hive::LocalMachine, path, reg::kKeyRead, key) != reg::kSuccess ||
        key.GetBinary("ParseString", data, &type) != reg::kSuccess || type != reg::kRegBinary)
        return "absent";
    // Returned as raw bytes, zeros included, so comparing with Text() is byte for byte.
    return std::string(data.begin(), data.end());
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A program the service runs with extended rules: a label, an insert, a jump
// back to the label guarded by a test, the end marker, and bytes after it.
const Bytes kExtendedProgram = {
    0x91, 0x00, 0x02, 0x00, 'L', 0,             // label "L"
    0x90, 0x00, 0x03, 0x00, 'a', 'b', 'c',      // insert "abc"
    3,    0,    0,    '#',                      // Test byte is '#'
    0x92, 0x00, 0x02, 0x00, 'L', 0,             // go to "L"
    7,    0,    0,    0,                        // End Processing - Success
    0,                                          // end marker
    9,    2,    0,    9,    0xAB,               // never reached
};

class FormatPageTest : public PageTest {
protected:
    // Each test starts from the full section holding kExtendedProgram.
    void SetUp() override { StoreSection(); }

    // The title is stored as the key's default value. OutputType 1 is a value for which the window
    // and class names are enabled.
    static void StoreSection(const Bytes& program = kExtendedProgram)
    {
        SetString(kKind3, "", "Barcode");
        SetDword(kKind3, "OutputType", 1);
        SetDword(kKind3, "Parsing", 1);
        SetString(kKind3, "WindowName", "Check-in");
        SetString(kKind3, "ClassName", "CheckInClass");
        SetBinary(kKind3, "ParseString", program);
    }
    void Load() { page.Load(SheetSwitches()); }
    // The list's text, filled by OnSetActive or a later refresh.
    std::vector<std::string> LineTexts() const
    {
        std::vector<std::string> texts;
        for (const Page::Line& line : page.Lines())
            texts.push_back(line.text);
        return texts;
    }
    // Indexes of lines carrying the selected mark, used to check that Up and Down keep their
    // selection.
    std::vector<size_t> SelectedLines() const
    {
        std::vector<size_t> selected;
        for (size_t i = 0; i < page.Lines().size(); ++i) {
            if (page.Lines()[i].selected)
                selected.push_back(i);
        }
        return selected;
    }
    // The basic rules' types and the other items as X (extended), E (end)
    // and K (kept), in order.
    std::string Order() const
    {
        std::string order;
        for (const ParseItem& item : page.Items()) {
            if (!order.empty())
                order += " ";
            // kExtendedProgram reads "X X 3 X 7 E K": label, insert, test, jump, end rule, end
            // marker and trailing bytes.
            order += item.kind == ParseItem::kBasic      ? std::to_string(item.rule.type)
                     : item.kind == ParseItem::kExtended ? "X"
                     : item.kind == ParseItem::kEnd      ? "E"
                                                         : "K";
        }
        return order;
    }

    // The 3 picks kKind3 as the page's section.
    Page page {context, 3};
};

// An editor that replaces the rule it is shown with `rule` and accepts. kCancel rejects without
// touching the rule.
Page::Editor Answer(_PARSETYPE rule)
{
    return [rule](_PARSETYPE& edited) {
        edited = rule;
        return true;
    };
}

const Page::Editor kCancel = [](_PARSETYPE&) { return false; };

TEST_F(FormatPageTest, load_reads_the_section_and_splits_the_program_as_the_service_runs_it)
{
    // Before Load the title is the fallback "Formatting...".
    EXPECT_EQ(page.Title(), "Formatting...");
    Load();
    EXPECT_EQ(page.Title(), "Barcode");
    EXPECT_EQ(page.Data().outputType, 1);
    EXPECT_EQ(page.Data().parsing, 1);
    EXPECT_EQ(page.Data().windowName, "Check-in");
    EXPECT_EQ(page.Data().className, "CheckInClass");
    EXPECT_TRUE(page.NamesEnabled());
    page.OnSetActive();
    // The two lines after the test rule are indented, and the five bytes after the end marker show
    // as one kept line.
    EXPECT_EQ(LineTexts(), (std::vector<std::string> {"Extended rule 91h (2 bytes)", "Extended rule 90h (3 bytes)",
                                                      "Check if byte is \"#\" (23h)", "  Extended rule 92h (2 bytes)",
                                                      "  Complete processing. Output data.", "End of program",
                                                      "Kept as stored (5 bytes)"}));
    EXPECT_EQ(Order(), "X X 3 X 7 E K");
    EXPECT_FALSE(page.CompareWithRegistry());
}

// Each value of the wrong type is ignored: text OutputType gives -1, a DWORD window name gives "",
// and a text program gives no items.
TEST_F(FormatPageTest, values_of_other_types_and_a_missing_section_leave_the_page_empty)
{
    Create(kKind3).DeleteValue("");
    SetString(kKind3, "OutputType", "1");
    SetDword(kKind3, "WindowName", 4);
    SetString(kKind3, "ParseString", "\x01\x00\x00\x00");
    Load();
    EXPECT_EQ(page.Title(), "Formatting...");
    EXPECT_EQ(page.Data().outputType, -1);
    EXPECT_EQ(page.Data().windowName, "");
    EXPECT_TRUE(page.Items().empty());

    // With the section gone, the comparison reports a change, yet Apply succeeds without creating
    // the key.
    Create(kSettings).DeleteTree("3");
    Load();
    EXPECT_EQ(page.Title(), "Formatting...");
    EXPECT_TRUE(page.Items().empty());
    EXPECT_TRUE(page.CompareWithRegistry());
    EXPECT_TRUE(page.OnApply());
    reg::Key key;
    EXPECT_NE(reg::Key::Open(reg::Hive::LocalMachine, kKind3, reg::kKeyRead, key), reg::kSuccess)
        << "Apply opens the section, never creates it";
}

TEST_F(FormatPageTest, an_unrelated_apply_writes_the_program_back_byte_for_byte)
{
    Load();
    page.OnSetActive();
    // Only Parsing changes, but Apply rewrites the whole program and it must come back identical.
    page.Data().parsing = 0;
    ASSERT_TRUE(page.CompareWithRegistry());
    EXPECT_TRUE(page.OnApply());
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(Value(kKind3, "Parsing"), "dword:0");
    EXPECT_EQ(Program(), Text(kExtendedProgram));
    // Apply stopped the service at time 0.
    EXPECT_EQ(service.Calls(), "stop@0");
    EXPECT_FALSE(page.CompareWithRegistry());

    // A program that ends in a basic rule cut short, or in an extended rule
    // that does not fit, keeps those bytes too.
    for (const Bytes& program : {Bytes {8, 0, 0, 'A', 9, 2}, Bytes {8, 0, 0, 'A', 0x90, 0x00, 0x09, 0, 'x'},
                                 Bytes {0x90, 0x00}}) {
        // For {0x90, 0x00} all bytes are one kept item. The other two programs split into one
        // insert rule and kept bytes.
        StoreSection(program);
        Load();
        EXPECT_EQ(Order(), program.size() == 2 ? "K" : "8 K");
        // The class name is changed so that Apply has something to write besides the program.
        page.Data().className = "Other";
        ASSERT_TRUE(page.CompareWithRegistry());
        page.OnApply();
        EXPECT_EQ(Program(), Text(program));
        EXPECT_EQ(Value(kKind3, "ClassName"), "sz:Other");
    }
}

TEST_F(FormatPageTest, the_comparison_sees_every_value_and_every_byte)
{
    struct Case {
        const char* title;
        std::function<void(Page&)> change;
        bool modified;
    };
    // Each change is made after a fresh Load. Items()[2] is the test rule and back() the kept
    // bytes.
    const std::vector<Case> cases = {
        {"nothing", [](Page&) {}, false},
        {"output type", [](Page& p) { p.Data().outputType = 0; }, true},
        {"rules on", [](Page& p) { p.Data().parsing = 0; }, true},
        {"window name", [](Page& p) { p.Data().windowName += "x"; }, true},
        {"class name", [](Page& p) { p.Data().className.clear(); }, true},
        {"a rule's value", [](Page& p) { p.Items()[2].rule.value = '$'; }, true},
        {"a rule's format", [](Page& p) { p.Items()[2].rule.format = 1; }, true},
        {"the kept bytes", [](Page& p) { p.Items().back().stored.back() = 0; }, true},
        {"a rule fewer", [](Page& p) { p.Items().pop_back(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Load();
        c.change(page);
        EXPECT_EQ(page.CompareWithRegistry(), c.modified);
        EXPECT_EQ(page.IsModified(), c.modified);
    }
}

TEST_F(FormatPageTest, an_output_type_outside_the_radios_is_never_written)
{
    // OutputType 7 matches no radio, so the names are disabled.
    SetDword(kKind3, "OutputType", 7);
    Load();
    EXPECT_FALSE(page.NamesEnabled());
    page.Data().windowName = "Gate";
    ASSERT_TRUE(page.CompareWithRegistry());
    // Apply writes the window name while keeping the stored 7.
    page.OnApply();
    EXPECT_EQ(Value(kKind3, "OutputType"), "dword:7");
    EXPECT_EQ(Value(kKind3, "WindowName"), "sz:Gate");
    EXPECT_FALSE(page.CompareWithRegistry());

    // Absent: nothing chosen, nothing written.
    Create(kKind3).DeleteValue("OutputType");
    Load();
    // With OutputType absent nothing is chosen (-1), and Apply writes nothing until a radio value
    // such as 2 is set.
    EXPECT_EQ(page.Data().outputType, -1);
    page.OnApply();
    EXPECT_EQ(Value(kKind3, "OutputType"), "absent");
    page.Data().outputType = 2;
    page.OnApply();
    EXPECT_EQ(Value(kKind3, "OutputType"), "dword:2");
}

TEST_F(FormatPageTest, values_longer_than_4096_bytes_are_read_and_written_whole)
{
    const std::string longName(5000, 'w');
    // 1250 four-byte rules make 5000 bytes, past 4096.
    Bytes program;
    for (int i = 0; i < 1250; ++i)
        program.insert(program.end(), {8, 0, 0, static_cast<uint8_t>('A' + i % 26)});
    StoreSection(program);
    SetString(kKind3, "WindowName", longName);
    SetString(kKind3, "", std::string(4200, 't'));
    Load();
    EXPECT_EQ(page.Data().windowName, longName);
    EXPECT_EQ(page.Title(), std::string(4200, 't'));
    page.OnSetActive();
    EXPECT_EQ(page.Lines().size(), 1250u) << "a program past 4096 bytes is shown whole";
    EXPECT_FALSE(page.CompareWithRegistry());

    // New is refused once the program would pass 4096 bytes.
    EXPECT_FALSE(page.New({}, Answer({7, 0, 0, 0})));
    EXPECT_EQ(ui.shown, std::vector<std::string> {
                            "Rules Generator: The rules of this page fill 4096 bytes: no more rules can be added."});
    // Parsing is changed so that Apply writes, and the 5000-byte program must be written whole.
    page.Data().parsing = 0;
    page.OnApply();
    EXPECT_EQ(Program(), Text(program));
    EXPECT_EQ(Value(kKind3, "WindowName"), "sz:" + longName);
}

TEST_F(FormatPageTest, new_accepts_rules_up_to_4096_bytes)
{
    Bytes program;
    // 1023 rules times 4 bytes is 4092. One more four-byte rule reaches exactly 4096 and is
    // accepted, while the next would make 4100 and is refused with a single message.
    for (int i = 0; i < 1023; ++i)
        program.insert(program.end(), {8, 0, 0, 'A'});
    StoreSection(program);
    Load();
    page.OnSetActive();
    EXPECT_TRUE(page.New({}, Answer({7, 0, 0, 0})));
    EXPECT_EQ(page.Items().size(), 1024u);
    EXPECT_FALSE(page.New({}, Answer({7, 0, 0, 0})));
    EXPECT_EQ(ui.shown.size(), 1u);
}

TEST_F(FormatPageTest, new_inserts_before_the_first_selection_or_before_the_end_marker)
{
    Load();
    page.OnSetActive();
    bool asked = false;
    // The editor is offered a type 1 rule, and its answer, an insert of 'Q', is what gets
    // inserted.
    EXPECT_TRUE(page.New({2, 4}, [&asked](_PARSETYPE& rule) {
        // The editor opens on a rule of type 1 with all else 0.
        asked = rule.type == 1 && rule.option == 0 && rule.format == 0 && rule.value == 0;
        rule = {8, 0, 0, 'Q'};
        return true;
    }));
    EXPECT_TRUE(asked);
    EXPECT_EQ(Order(), "X X 8 3 X 7 E K");
    EXPECT_EQ(page.Lines()[2].text, "Insert character \"Q\" (51h)");
    // With no selection the rule goes just before the end marker, so it precedes E and runs.
    EXPECT_TRUE(page.New({}, Answer({10})));
    EXPECT_EQ(Order(), "X X 8 3 X 7 10 E K") << "with nothing selected the rule still runs";
    // A cancelled editor leaves the items unchanged and New returns false.
    EXPECT_FALSE(page.New({}, kCancel));
    EXPECT_EQ(Order(), "X X 8 3 X 7 10 E K");

    // A program without an end marker takes it at the end.
    StoreSection({8, 0, 0, 'A'});
    Load();
    // This program has no end marker, so the new rule is appended last.
    EXPECT_TRUE(page.New({}, Answer({7})));
    EXPECT_EQ(Order(), "8 7");
}

TEST_F(FormatPageTest, edit_changes_the_first_selected_basic_rule_only)
{
    Load();
    page.OnSetActive();
    // The jump (an extended rule) is not edited.
    EXPECT_FALSE(page.Edit({3}, Answer({1})));
    EXPECT_FALSE(page.Edit({5}, Answer({1})));
    EXPECT_EQ(Program(), Text(kExtendedProgram));
    EXPECT_FALSE(page.Edit({2}, kCancel));
    EXPECT_EQ(page.Items()[2].rule.value, '#');
    EXPECT_TRUE(page.Edit({2, 4}, Answer({3, 3, 0, '$'})));
    EXPECT_EQ(page.Items()[2].rule.option, 3);
    EXPECT_EQ(page.Items()[4].rule.type, 7);
    EXPECT_EQ(page.Lines()[2].text, "Check if byte is not \"$\" (24h)");
    // Nothing selected: New.
    EXPECT_TRUE(page.Edit({}, Answer({11})));
    EXPECT_EQ(Order(), "X X 3 X 7 11 E K");
}

TEST_F(FormatPageTest, delete_removes_every_selected_line)
{
    Load();
    page.OnSetActive();
    EXPECT_TRUE(page.Delete({0, 2, 6}));
    EXPECT_EQ(Order(), "X X 7 E");
    EXPECT_EQ(page.Lines().size(), 4u);
    // An empty selection deletes nothing and returns false.
    EXPECT_FALSE(page.Delete({}));
    EXPECT_TRUE(page.CompareWithRegistry());
    page.OnApply();
    EXPECT_EQ(Program(), Text({0x90, 0x00, 0x03, 0x00, 'a', 'b', 'c', 0x92, 0x00, 0x02, 0x00, 'L', 0, 7, 0, 0, 0, 0}));
    // Removing the remaining four items leaves an empty program, written as a zero-length value.
    EXPECT_TRUE(page.Delete({0, 1, 2, 3}));
    page.OnApply();
    EXPECT_EQ(Program(), "") << "an empty program is a value of length 0";
}

// selection holds line indexes before the move, order the rules' insert characters afterwards, and
// selected the marked lines after the move.
struct MoveCase {
    const char* title;
    bool up;
    std::vector<size_t> selection;
    const char* order;
    std::vector<size_t> selected;
};

TEST_F(FormatPageTest, up_and_down_move_the_selected_lines_and_keep_them_selected)
{
    // Rules 1 to 6 by their insert character.
    Bytes program;
    // Six insert rules holding '1' to '6', so reading their values shows the order.
    for (uint8_t c = '1'; c <= '6'; ++c)
        program.insert(program.end(), {8, 0, 0, c});
    const std::vector<MoveCase> cases = {
        {"one up", true, {2}, "132456", {1}},
        {"two adjacent up", true, {2, 3}, "134256", {1, 2}},
        {"two apart up", true, {1, 4}, "213546", {0, 3}},
        {"the first up", true, {0}, "123456", {0}},
        {"a run at the top up", true, {0, 1, 3}, "124356", {0, 1, 2}},
        {"one down", false, {2}, "124356", {3}},
        {"two adjacent down", false, {2, 3}, "125346", {3, 4}},
        {"the last down", false, {5}, "123456", {5}},
        {"a run at the bottom down", false, {2, 4, 5}, "124356", {3, 4, 5}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.title);
        StoreSection(program);
        Load();
        page.OnSetActive();
        if (c.up)
            page.Up(c.selection);
        else
            page.Down(c.selection);
        std::string order;
        for (const ParseItem& item : page.Items())
            order += static_cast<char>(item.rule.value);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(SelectedLines(), c.selected);
        // The refresh that redraws the list clears the marks.
        page.Refresh();
        EXPECT_TRUE(SelectedLines().empty()) << "the marks are cleared by the refresh that shows them";
    }
    // Extended rules and the end marker move like any line.
    StoreSection();
    Load();
    page.Down({0});
    EXPECT_EQ(Order(), "X X 3 X 7 E K");
    EXPECT_EQ(page.Items()[1].stored[0], 0x91);
    page.Up({6});
    EXPECT_EQ(Order(), "X X 3 X 7 K E");
    page.OnApply();
    // After Apply the insert rule's 0x90 is the first stored byte.
    EXPECT_EQ(Program()[0], '\x90');
}

TEST_F(FormatPageTest, activation_starts_the_service_500_ms_after_an_apply_stopped_it)
{
    Load();
    page.Data().parsing = 0;
    page.OnApply();
    page.OnSetActive();
    // The start follows the stop recorded by Apply, timed by the fixture's clock.
    EXPECT_EQ(service.Calls(), "stop@0 start@1500");
}

} // namespace
