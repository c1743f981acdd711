// A format page and the rule editor on a virtual display: the page's
// controls over a stored program, the list's keys (Insert, Delete, and the
// characters '-' and '.' that do nothing), the editor driven through its
// lists, and a program built in the editor, applied, and run by the
// service's executor on a passport. Pictures go to test-artefacts/qels/.
#include "CData.h"
#include "CEditItem.h"
#include "CFormatPage.h"
#include "FormatPageModel.h"
#include "GuiTesting.h"
#include "PageTestContext.h"
#include "QelsPicture.h"
#include "SetupPages.h"

#include "MessageFixtures.h"

#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qels::testing;
using guitest::ArtefactPath;
using guitest::PostClick;
using guitest::PumpFor;
using guitest::PumpUntil;
using Page = FormatPageModel;
using Editor = EditItemModel;
namespace reg = platform::reg;

namespace {

// Every PumpUntil in this file waits at most this long, so a condition that never comes true fails
// its assertion after 15 seconds instead of hanging the run.
constexpr uint32_t kWaitMs = 15000; // a bound, never an expectation of speed
// Open selects book page 2 + kKind and the slot kFormatPage0 + kKind, but kSection spells out
// "\\2" by hand, so changing this value needs kSection changed with it.
constexpr size_t kKind = 2;
const std::string kSection = kSettings + "\\2";

// Reads the page's stored program as raw bytes from LocalMachine. It returns "absent" when the key
// can't be opened or ParseString can't be read as binary, so a byte comparison then fails with a
// readable value.
std::string Program()
{
    reg::Key key;
    std::vector<uint8_t> data;
    if (reg::Key::Open(reg::Hive::LocalMachine, kSection, reg::kKeyRead, key) != reg::kSuccess ||
        key.GetBinary("ParseString", data) != reg::kSuccess)
        return "absent";
    // Building the string from the byte range keeps embedded zero bytes, which the stored programs
    // contain and a C-string constructor would cut off.
    return std::string(data.begin(), data.end());
}

// A choice made as the administrator makes it: the selection, then its event.
void Choose(wxWindow* dialog, int id, int index)
{
    // The cast is null when the id exists but is not a wxChoice. An ASSERT here returns only from
    // this helper, not from the calling test or script.
    auto* list = dynamic_cast<wxChoice*>(dialog->FindWindow(id));
    ASSERT_NE(list, nullptr) << id;
    ASSERT_LT(index, static_cast<int>(list->GetCount())) << id;
    // SetSelection alone sends no event in wxWidgets, so the handler is reached through a
    // hand-built wxEVT_CHOICE carrying the index in its int, as a real pick would.
    list->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(list);
    event.SetInt(index);
    list->ProcessWindowEvent(event);
}

// OK pressed at once, so the next script finds the next dialog.
void PressOk(wxWindow* dialog)
{
    // The click is processed directly on the button rather than posted, so the editor's OK
    // handling has run by the time the script returns.
    wxWindow* ok = dialog->FindWindow(wxID_OK);
    ASSERT_NE(ok, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(ok);
    ok->ProcessWindowEvent(click);
}

void TypeHex(wxWindow* dialog, const char* text)
{
    // SetValue, unlike ChangeValue, sends the text event, so the editor reacts as it would to
    // typing; the text replaces the whole edit and is not filtered.
    auto* hex = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(Editor::kHexId));
    ASSERT_NE(hex, nullptr);
    hex->SetValue(text);
}

// Each test opens the sheet on a chosen program through Open. Modal editor dialogs are handled by
// queued scripts, run one per tick of the driver timer.
class FormatPageViewTest : public PageTest {
protected:
    void SetUp() override
    {
        // The section's default value becomes the tab text. OutputType 0 checks the first output
        // radio and Parsing 1 ticks the rules box, as the first test expects.
        SetDword(kSettings, "FullOptions", 1);
        SetDword(kSettings, "ATBOCR", 1);
        SetString(kSection, "", "Credit Card");
        SetDword(kSection, "OutputType", 0);
        SetDword(kSection, "Parsing", 1);
        SetString(kSection, "WindowName", "");
        SetString(kSection, "ClassName", "");
        // The editor is driven by scripts, one a time it opens.
        m_driver.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // The editor is modal, so the code that opened it is blocked. The timer fires inside
            // the modal loop, finds the dialog by its id, and acts only while it is modal and a
            // script is waiting.
            auto* editor = dynamic_cast<CEditItem*>(wxWindow::FindWindowById(Editor::kDialogId));
            if (editor == nullptr || !editor->IsModal() || m_scripts.empty())
                return;
            // The script is taken off the queue before it runs, so it runs once even if it fails.
            // Tests that wait for an empty queue rely on this to know every script has run.
            auto script = std::move(m_scripts.front());
            m_scripts.pop_front();
            script(*editor);
        });
        m_driver.Start(50);
    }
    void TearDown() override
    {
        // The timer is stopped first, so no script can fire against a dialog that is being torn
        // down.
        m_driver.Stop();
        // sheet is still null when a test failed in Open before the sheet was created.
        if (sheet != nullptr)
            sheet->Destroy();
        // Destroy defers the deletion of top-level windows to the event loop. Waiting until none
        // are left keeps a leftover editor from being found by the next test's timer.
        EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, kWaitMs));
    }
    void Open(const std::vector<uint8_t>& program)
    {
        // The program is written before the sheet model is built, so the page loads this program.
        reg::Key key = Create(kSection);
        // An empty program passes a pointer to this byte with size 0, never data() of an empty
        // vector, which may be null; the value stored is a zero-length binary.
        const uint8_t none = 0;
        key.SetValue("ParseString", reg::kRegBinary, program.empty() ? &none : program.data(),
                     static_cast<uint32_t>(program.size()));
        model = std::make_unique<SheetModel>(context);
        // The sheet is given *model, and TearDown waits for every top-level window to go before
        // the fixture frees model.
        sheet = new SetupPages(nullptr, *model);
        sheet->Show();
        ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }, kWaitMs));
        // The port page, the settings page, then the seven format pages.
        wxBookCtrlBase* book = sheet->GetBookCtrl();
        // Index 2 + kKind must exist, so the count has to exceed it.
        ASSERT_GT(book->GetPageCount(), 2 + kKind);
        book->SetSelection(2 + kKind);
        // The book index counts the two leading pages, while the slot counts from the first format
        // page, so both are offset by kKind.
        view = dynamic_cast<CFormatPage*>(sheet->View(static_cast<SheetModel::Slot>(SheetModel::kFormatPage0 + kKind)));
        ASSERT_NE(view, nullptr);
        // Selection and showing go through the event loop, so the page is only waited on, never
        // assumed visible.
        ASSERT_TRUE(PumpUntil([&] { return view->IsShownOnScreen(); }, kWaitMs));
        list = dynamic_cast<wxListCtrl*>(view->FindWindow(Page::kRuleListId));
        ASSERT_NE(list, nullptr);
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (long i = 0; i < list->GetItemCount(); ++i)
            lines.push_back(list->GetItemText(i).ToStdString());
        return lines;
    }
    // Every row is cleared first, so only the given rows end up selected; the indices are not
    // checked against the count.
    void Select(std::initializer_list<long> lines)
    {
        for (long i = 0; i < list->GetItemCount(); ++i)
            list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
        for (const long i : lines)
            list->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    // A key pressed on the list: its key-down and, for a character, the
    // character, into the window that takes the list's keys.
    void Press(int keyCode, bool character)
    {
        // The generic list control takes keys in an inner child of class wxListMainWindow; where
        // no such child exists, the list itself receives the keys.
        wxWindow* target = list;
        for (wxWindow* child : list->GetChildren()) {
            if (wxString(child->GetClassInfo()->GetClassName()) == "wxListMainWindow")
                target = child;
        }
        // The key-down goes first and the character second, in the order a real keystroke delivers
        // them. Delete and Insert send only the key-down.
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = keyCode;
        down.SetEventObject(target);
        target->ProcessWindowEvent(down);
        if (character) {
            wxKeyEvent typed(wxEVT_CHAR);
            typed.m_keyCode = keyCode;
            // The Unicode character is set too, for handlers that read GetUnicodeKey rather than
            // the key code.
            typed.m_uniChar = static_cast<wxChar>(keyCode);
            typed.SetEventObject(target);
            target->ProcessWindowEvent(typed);
        }
    }
    // The tests read this button's enabled state as whether the sheet holds unapplied changes; it
    // is looked up again on each call.
    wxWindow* ApplyButton() { return sheet->FindWindow(wxID_APPLY); }

    std::unique_ptr<SheetModel> model;
    SetupPages* sheet = nullptr;
    // view and list point into the sheet's windows and are valid only between Open and TearDown.
    CFormatPage* view = nullptr;
    wxListCtrl* list = nullptr;
    // Scripts run in queue order, one for each opening of the editor, and each gets the open
    // dialog.
    std::deque<std::function<void(CEditItem&)>> m_scripts;

private:
    wxTimer m_driver;
};

TEST_F(FormatPageViewTest, the_page_shows_its_controls_and_the_stored_program)
{
    Open({4, 0, 0, '/', 9, 0, 0, 0, 0x90, 0, 2, 0, 'o', 'k', 1, 0, 0, 0, 0, 0xEE});
    EXPECT_EQ(sheet->GetBookCtrl()->GetPageText(2 + kKind), "Credit Card");
    EXPECT_EQ(view->GetId(), Page::kDialogId);
    for (size_t i = 0; i < Page::kOutputTypeIds.size(); ++i) {
        auto* radio = dynamic_cast<wxRadioButton*>(view->FindWindow(Page::kOutputTypeIds[i]));
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->GetLabel(), Page::kOutputTypeTexts[i]);
        // OutputType 0 from SetUp checks the first radio only.
        EXPECT_EQ(radio->GetValue(), i == 0);
    }
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(view->FindWindow(Page::kRulesOnId))->GetValue());
    for (const auto& [id, text] : std::vector<std::pair<int, const char*>> {
             {Page::kNewId, "&New"}, {Page::kDeleteId, "&Delete"}, {Page::kUpId, "&Up"}, {Page::kDownId, "&Down"},
             {Page::kEditId, "&Edit"}}) {
        ASSERT_NE(view->FindWindow(id), nullptr) << id;
        EXPECT_EQ(view->FindWindow(id)->GetLabel(), text);
    }
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
    ASSERT_EQ(list->GetColumnCount(), 1);
    list->GetColumn(0, column);
    EXPECT_EQ(column.GetText(), "Rules...");
    EXPECT_EQ(column.GetWidth(), 500);
    // Bytes left after "End of program" show as a single line kept as stored, which lets the apply
    // below write them back unchanged.
    EXPECT_EQ(Lines(), (std::vector<std::string> {"Search forwards for \"/\" (2Fh)",
                                                  "  Copy all bytes upto (excluding) the search result",
                                                  "  Extended rule 90h (2 bytes)",
                                                  "Rules End - continue normal processing", "End of program",
                                                  "Kept as stored (1 bytes)"}));
    // The names serve keyboard output only.
    EXPECT_FALSE(view->FindWindow(Page::kWindowNameId)->IsEnabled());
    // The click is posted, so the enabling of the name fields is waited for rather than checked at
    // once.
    PostClick(view->FindWindow(Page::kKeyboardId));
    ASSERT_TRUE(PumpUntil([&] { return view->FindWindow(Page::kClassNameId)->IsEnabled(); }, kWaitMs));
    EXPECT_TRUE(ApplyButton()->IsEnabled());
    Picture(sheet, "FormatPage.png");

    // An unrelated apply writes the program back as it was stored.
    PostClick(ApplyButton());
    ASSERT_TRUE(PumpUntil([&] { return !ApplyButton()->IsEnabled(); }, kWaitMs));
    // The keyboard radio was stored as OutputType 1.
    EXPECT_EQ(Value(kSection, "OutputType"), "dword:1");
    // The length is given because the bytes include zeros. They are exactly the bytes Open stored,
    // so the program survived a load and a save.
    EXPECT_EQ(Program(), std::string("\x04\x00\x00/\x09\x00\x00\x00\x90\x00\x02\x00ok\x01\x00\x00\x00\x00\xEE", 20));
}

TEST_F(FormatPageViewTest, insert_and_delete_act_on_the_list_and_typed_characters_do_not)
{
    Open({8, 0, 0, 'A', 8, 0, 0, 'B', 8, 0, 0, 'C'});
    ASSERT_EQ(list->GetItemCount(), 3);
    // Row 1 is the rule for "B", the one Delete removes below.
    Select({1});
    Press('-', true);
    Press('.', true);
    // Pumping lets any posted reaction to the characters run before the count is checked.
    PumpFor(100);
    EXPECT_EQ(list->GetItemCount(), 3) << "'-' and '.' neither insert nor delete";
    // A disabled Apply shows the characters also left the page unmodified.
    EXPECT_FALSE(ApplyButton()->IsEnabled());

    Press(WXK_DELETE, false);
    ASSERT_EQ(Lines(), (std::vector<std::string> {"Insert character \"A\" (41h)", "Insert character \"C\" (43h)"}));
    EXPECT_TRUE(ApplyButton()->IsEnabled());

    // Insert opens the editor on a new rule; the rule goes before the
    // selection.
    m_scripts.push_back([](CEditItem& editor) {
        EXPECT_EQ(editor.GetTitle(), "Edit Command...");
        Choose(&editor, Editor::kTypeListId, 3); // Search
        Choose(&editor, Editor::kOptionListId, 0);
        // The character list is picked by index '<', which is 60 = 3Ch, so the hex edit must show
        // "3C".
        Choose(&editor, Editor::kCharacterListId, '<');
        auto* hex = dynamic_cast<wxTextCtrl*>(editor.FindWindow(Editor::kHexId));
        EXPECT_EQ(hex->GetValue(), "3C");
        // 'G' is refused by the edit's filter; '1' passes on.
        wxKeyEvent g(wxEVT_CHAR);
        g.m_keyCode = 'G';
        g.m_uniChar = 'G';
        // The test sends only the character event for 'G', with no key-down before it.
        EXPECT_TRUE(hex->ProcessWindowEvent(g)) << "handled: refused";
        Picture(&editor, "EditItem.png");
        PressOk(&editor);
    });
    // After the delete, row 1 is "C", so the new rule must land between "A" and "C".
    Select({1});
    Press(WXK_INSERT, false);
    // The wait covers both the script having run and the new row having appeared.
    ASSERT_TRUE(PumpUntil([&] { return m_scripts.empty() && list->GetItemCount() == 3; }, kWaitMs));
    EXPECT_EQ(Lines()[1], "Search forwards for \"<\" (3Ch)");
    // "C" now shows indented, as it falls under the new search rule above it.
    EXPECT_EQ(Lines()[2], "  Insert character \"C\" (43h)");
    Picture(sheet, "FormatPage-edited.png");
}

TEST_F(FormatPageViewTest, an_incomplete_rule_keeps_the_editor_open)
{
    // An empty program gives an empty list, so the rule made here is row 0.
    Open({});
    m_scripts.push_back([](CEditItem& editor) {
        Choose(&editor, Editor::kTypeListId, 12); // Insert OCR Field, no field
        PressOk(&editor);
    });
    // This script runs on a later tick, after the refusal message. It finds the same dialog still
    // modal and completes the rule.
    m_scripts.push_back([](CEditItem& editor) {
        ASSERT_TRUE(editor.IsModal()) << "still open after the message";
        Choose(&editor, Editor::kOptionListId, 4); // Document Number
        PressOk(&editor);
    });
    PostClick(view->FindWindow(Page::kNewId));
    ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 1; }, kWaitMs));
    // The scripted user interface records the message instead of showing it, so the test sees
    // exactly one refusal.
    EXPECT_EQ(ui.shown, std::vector<std::string> {
                            "Rules Generator: A complete rule must be created. Please complete all fields..."});
    EXPECT_EQ(Lines()[0], "Insert OCR: Document Number");
}

TEST_F(FormatPageViewTest, a_program_built_in_the_editor_is_applied_and_the_service_runs_it)
{
    Open({});
    // Search forwards for '<', move past the search result, copy 9 bytes,
    // end processing with success.
    m_scripts.push_back([](CEditItem& e) {
        Choose(&e, Editor::kTypeListId, 3);
        Choose(&e, Editor::kOptionListId, 0);
        TypeHex(&e, "3C");
        PressOk(&e);
    });
    m_scripts.push_back([](CEditItem& e) {
        Choose(&e, Editor::kTypeListId, 1);
        Choose(&e, Editor::kOptionListId, 3);
        PressOk(&e);
    });
    m_scripts.push_back([](CEditItem& e) {
        Choose(&e, Editor::kTypeListId, 8);
        Choose(&e, Editor::kOptionListId, 2);
        TypeHex(&e, "9");
        PressOk(&e);
    });
    m_scripts.push_back([](CEditItem& e) {
        Choose(&e, Editor::kTypeListId, 6);
        PressOk(&e);
    });
    // Each click waits for its row before the next, so every dialog has closed before the next
    // opens, and the rules follow the order of the script queue.
    for (int rules = 1; rules <= 4; ++rules) {
        PostClick(view->FindWindow(Page::kNewId));
        ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == rules; }, kWaitMs)) << rules;
    }
    EXPECT_EQ(Lines(), (std::vector<std::string> {"Search forwards for \"<\" (3Ch)", "  Move past the search result",
                                                  "  Copy 9 bytes from current location",
                                                  "  Complete processing. Output data."}));
    ASSERT_TRUE(ApplyButton()->IsEnabled());
    PostClick(ApplyButton());
    ASSERT_TRUE(PumpUntil([&] { return !ApplyButton()->IsEnabled(); }, kWaitMs));
    const std::string program = Program();
    // The explicit length keeps the zero bytes; this is the program as Apply wrote it to the
    // registry.
    EXPECT_EQ(program, std::string("\x04\x00\x00\x3c\x02\x03\x00\x00\x09\x02\x00\x09\x07\x00\x00\x00", 16));

    // The service's executor on the specimen passport: the nine characters
    // after the first '<'.
    using namespace messagetest;
    auto message = FeedMessage(clock.clock, FS + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS);
    ASSERT_NE(message, nullptr);
    // The executor gets the bytes read back from the registry, so this checks what Apply wrote,
    // not the page's own copy.
    EXPECT_EQ(message->Parse(reinterpret_cast<const uint8_t*>(program.data()), program.size(), 0, 1, 0),
              "UTOERIKSS");
}

} // namespace
