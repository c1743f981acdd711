// The rule editor's cascade: what each choice enables, how a rule opens,
// the hex edit's filter, and OK's check for a complete rule.
#include "EditItemModel.h"
#include "QelsFakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qels::testing;

namespace {

// Enabled state of the option, format, character and hex controls, checked together.
struct Enabled {
    bool option, format, character, hex;
};

void ExpectEnabled(const EditItemModel& m, Enabled e)
{
    EXPECT_EQ(m.OptionEnabled(), e.option);
    EXPECT_EQ(m.FormatEnabled(), e.format);
    EXPECT_EQ(m.CharacterEnabled(), e.character);
    EXPECT_EQ(m.HexEnabled(), e.hex);
}

// The rule's fields are type, option, format and value. Expected type, option and format are list
// indexes, with -1 for nothing selected; the type index is the rule type less one, while the
// option index differs from the stored option id.
struct OpenCase {
    const char* title;
    // Rule {3, 3, 0, '<'} opens as type index 2, option index 1, hex "3C" and character '<'.
    _PARSETYPE rule;
    int type, option, format;
    Enabled enabled;
    const char* hex;
    // The character list's entry; a value above 127 selects entry 128.
    int character;
};

TEST(EditItemModel, opening_selects_what_the_rule_holds)
{
    const std::vector<OpenCase> cases = {
        {"a new rule", {1, 0, 0, 0}, 0, -1, -1, {false, false, false, false}, "", -1},
        {"move forwards a count", {2, 0, 0, 0x0C}, 1, 0, -1, {true, false, false, true}, "0C", 12},
        {"move to search result", {2, 2, 0, 0}, 1, 2, -1, {true, false, false, false}, "", -1},
        {"test not equals a character", {3, 3, 0, '<'}, 2, 1, -1, {true, false, true, true}, "3C", '<'},
        {"an option id missing from its list selects the first", {3, 1, 0, 'A'}, 2, 0, -1,
         {true, false, true, true}, "41", 'A'},
        {"insert character above 127", {8, 0, 0, 0xC4}, 7, -1, -1, {false, false, true, true}, "C4", 128},
        {"a field with its format asking for a character", {13, 6, 3, '/'}, 12, 6, 3, {true, true, true, true},
         "2F", '/'},
        {"a field with a format list without a value", {13, 1, 2, 0}, 12, 1, 2, {true, true, false, false}, "", -1},
        {"a format past its list selects nothing", {13, 6, 12, 0}, 12, 6, -1, {true, true, false, false}, "", -1},
        {"an unknown type selects nothing", {0, 0, 0, 0}, -1, -1, -1, {false, false, false, false}, "", -1},
        {"a type past the list selects nothing", {40, 2, 2, 2}, -1, -1, -1, {false, false, false, false}, "", -1},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.title);
        const EditItemModel m(c.rule);
        // The type list holds 17 names whatever rule is opened.
        EXPECT_EQ(m.TypeNames().size(), 17u);
        EXPECT_EQ(m.Type(), c.type);
        EXPECT_EQ(m.Option(), c.option);
        EXPECT_EQ(m.Format(), c.format);
        ExpectEnabled(m, c.enabled);
        // Hex and character are only compared when the control is enabled, since their content is
        // not checked otherwise.
        if (c.enabled.hex) {
            EXPECT_EQ(m.Hex(), c.hex);
        }
        if (c.enabled.character) {
            EXPECT_EQ(m.Character(), c.character);
        }
    }
}

TEST(EditItemModel, each_choice_clears_and_enables_the_levels_below_it)
{
    EditItemModel m({13, 6, 3, '/'});
    m.ChooseType(12); // Insert OCR Field again: the option is chosen anew
    EXPECT_EQ(m.Option(), -1);
    // 13 options for the field type.
    EXPECT_EQ(m.OptionNames().size(), 13u);
    EXPECT_TRUE(m.FormatNames().empty());
    ExpectEnabled(m, {true, false, false, false});
    m.ChooseOption(1); // Issuer: country formats, no value
    EXPECT_EQ(m.FormatNames(), (std::vector<std::string> {"3 Chars", "2 Chars", "3 Chars & German Conversion"}));
    ExpectEnabled(m, {true, true, false, false});
    m.ChooseOption(2); // Last Name(s): name formats, each asking for a character
    ExpectEnabled(m, {true, true, false, false});
    // Choosing a name format enables the character and hex controls.
    m.ChooseFormat(4);
    ExpectEnabled(m, {true, true, true, true});
    m.ChooseOption(4); // Document Number: nothing more
    ExpectEnabled(m, {true, false, false, false});
    EXPECT_EQ(m.Format(), -1);
    m.ChooseType(1); // Move
    m.ChooseOption(1); // Backwards: a count, no character
    ExpectEnabled(m, {true, false, false, true});
    m.ChooseType(7); // Insert Character: no option list
    ExpectEnabled(m, {false, false, true, true});
    EXPECT_TRUE(m.OptionNames().empty());
    m.ChooseType(0); // End Processing
    ExpectEnabled(m, {false, false, false, false});
    // Index 17 is one past the 17-entry type list, so nothing stays selected.
    m.ChooseType(17); // past the list
    EXPECT_EQ(m.Type(), -1);
}

TEST(EditItemModel, the_character_list_and_the_hex_edit_follow_each_other)
{
    EditItemModel m({8, 0, 0, 'A'});
    m.ChooseCharacter('Z');
    // The hex edit shows two upper-case digits for the chosen character.
    EXPECT_EQ(m.Hex(), "5A");
    m.ChooseCharacter(0x0D);
    EXPECT_EQ(m.Hex(), "0D");
    m.SetHex("9F");
    // 0x9F maps to the non-ASCII entry.
    EXPECT_EQ(m.Character(), 128) << "<NON ASCII>";
    m.ChooseCharacter(128); // the hex stays
    EXPECT_EQ(m.Hex(), "9F");
    m.SetHex("2f");
    EXPECT_EQ(m.Character(), '/');
    // An empty hex edit selects no character.
    m.SetHex("");
    EXPECT_EQ(m.Character(), -1);
}

// Accepted text is empty or hex digits in either case whose value is at most 0xFF; leading zeros
// are allowed. Typing "3" after "12" would make 0x123, which is refused.
TEST(EditItemModel, the_hex_edit_takes_hex_digits_up_to_ff)
{
    // Typing 1, 2, 3 into an empty edit stops at "12".
    std::string text;
    for (const char c : std::string("123")) {
        if (EditItemModel::AcceptsHex(text + c))
            text += c;
    }
    EXPECT_EQ(text, "12");
    struct Case {
        const char* text;
        bool accepted;
    };
    for (const Case& c : std::vector<Case> {{"", true}, {"0", true}, {"ff", true}, {"FF", true}, {"0FF", true},
                                            {"100", false}, {"G", false}, {"g", false}, {".", false}, {"-", false},
                                            {"1 ", false}, {"@", false}, {"F.", false}, {"0000000000001", true}}) {
        EXPECT_EQ(EditItemModel::AcceptsHex(c.text), c.accepted) << c.text;
    }
    EditItemModel m({8, 0, 0, 'A'});
    m.SetHex("1G");
    // The refused text leaves the previous hex, which is the 'A' the rule opened with.
    EXPECT_EQ(m.Hex(), "41") << "a text the filter refuses never enters";
}

struct OkCase {
    const char* title;
    _PARSETYPE rule;
    std::function<void(EditItemModel&)> choose;
    bool ok;
    // Compared field by field only when Ok succeeds.
    _PARSETYPE result; // when ok
};

// Ok stores type and option ids and the value, clearing the value when the option asks for none:
// {2, 0, 0, 9} with option 2 becomes {2, 2, 0, 0}.
TEST(EditItemModel, ok_stores_ids_and_the_value_or_asks_for_a_complete_rule)
{
    const std::vector<OkCase> cases = {
        {"end processing", {1, 0, 0, 0}, [](EditItemModel&) {}, true, {1, 0, 0, 0}},
        {"not equals stores the option's id",
         {1, 0, 0, 0},
         [](EditItemModel& m) {
             m.ChooseType(2);
             m.ChooseOption(1);
             m.ChooseCharacter('<');
         },
         true,
         {3, 3, 0, '<'}},
        {"a count typed in hex", {2, 0, 0, 0}, [](EditItemModel& m) { m.SetHex("1A"); }, true, {2, 0, 0, 0x1A}},
        {"no value where none is asked", {2, 0, 0, 9}, [](EditItemModel& m) { m.ChooseOption(2); }, true,
         {2, 2, 0, 0}},
        {"a format and its character", {1, 0, 0, 0},
         [](EditItemModel& m) {
             m.ChooseType(12);
             m.ChooseOption(6);
             m.ChooseFormat(4);
             m.SetHex("2F");
         },
         true, {13, 6, 4, '/'}},
        {"no format list: the format stays", {13, 6, 3, '/'},
         [](EditItemModel& m) { m.ChooseType(7); m.SetHex("41"); }, true, {8, 0, 3, 'A'}},
        {"no option chosen", {1, 0, 0, 0}, [](EditItemModel& m) { m.ChooseType(1); }, false, {}},
        {"no format chosen", {13, 6, 3, '/'}, [](EditItemModel& m) { m.ChooseOption(2); }, false, {}},
        {"an unknown type", {0x40, 0, 0, 0}, [](EditItemModel&) {}, false, {}},
        {"a format past its list", {13, 6, 40, 0}, [](EditItemModel&) {}, false, {}},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.title);
        ScriptedUserInterface ui;
        EditItemModel m(c.rule);
        c.choose(m);
        // Stops the case on a mismatch so the rule checks below do not run on a wrong result.
        ASSERT_EQ(m.Ok(ui), c.ok);
        if (!c.ok) {
            // A refused rule shows exactly one message asking for all fields.
            EXPECT_EQ(ui.shown, std::vector<std::string> {
                                    "Rules Generator: A complete rule must be created. Please complete all fields..."});
            continue;
        }
        // An accepted rule shows nothing.
        EXPECT_TRUE(ui.shown.empty());
        EXPECT_EQ(m.Rule().type, c.result.type);
        EXPECT_EQ(m.Rule().option, c.result.option);
        EXPECT_EQ(m.Rule().format, c.result.format);
        EXPECT_EQ(m.Rule().value, c.result.value);
    }
}

} // namespace
