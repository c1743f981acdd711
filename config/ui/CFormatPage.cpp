/*
 * Builds a format page's controls and moves its data between them and the FormatPageModel. The
 * page holds the output type buttons, the rules box, the rule list with its buttons and keys, and
 * the target window's names. Each user change goes through Changed, which pulls every control back
 * into the model, compares it, and refreshes Apply. List commands hand the current selection to
 * the model's New, Edit, Delete, Up and Down, and the view then redraws the list from the model's
 * Lines, with their selection. m_transferring keeps the text controls' change events out of the
 * model while TransferToControls writes them.
 */
#include "CFormatPage.h"

#include "CEditItem.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/font.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using Page = FormatPageModel;

namespace {

constexpr int kGap = 6;

} // namespace

// Each control takes its model id as its window id, so the model and the buttons' bindings can
// name controls by that id.
CFormatPage::CFormatPage(wxWindow* book, SetupPages& sheet, FormatPageModel& model)
    : CPropertyPage(book, sheet, model, Page::kDialogId), m_page(model)
{
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* outputBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Output Type");
    for (size_t i = 0; i < m_outputType.size(); ++i) {
        // Only the first button carries wxRB_GROUP, so the visible buttons and the hidden one made
        // after them form one group in the box.
        m_outputType[i] = new wxRadioButton(outputBox->GetStaticBox(), Page::kOutputTypeIds[i],
                                            Page::kOutputTypeTexts[i], wxDefaultPosition, wxDefaultSize,
                                            i == 0 ? wxRB_GROUP : 0);
        outputBox->Add(m_outputType[i], 0, wxALL, kGap);
    }
    // This button has the same parent and is made right after the visible buttons, so it joins
    // their group; it is never added to the sizer, and setting it clears every visible button.
    m_noOutputType = new wxRadioButton(outputBox->GetStaticBox(), wxID_ANY, wxEmptyString);
    m_noOutputType->Hide();
    row->Add(outputBox, 0, wxRIGHT, 2 * kGap);
    m_rulesOn = new wxCheckBox(this, Page::kRulesOnId, "Rules On");
    row->Add(m_rulesOn, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(row, 0, wxALL, 2 * kGap);

    // The list gets its single column from ShowLines, which clears and rebuilds it on every
    // redraw.
    m_list = new wxListCtrl(this, Page::kRuleListId, wxDefaultPosition, wxSize(520, 220), wxLC_REPORT);
    top->Add(m_list, 1, wxLEFT | wxRIGHT | wxEXPAND, 2 * kGap);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Each pair is a command id and its label; the ampersand marks the mnemonic letter, and the
    // ids match the Bind calls below.
    const std::pair<int, const char*> kButtons[] = {{Page::kNewId, "&New"}, {Page::kDeleteId, "&Delete"},
                                                    {Page::kUpId, "&Up"},   {Page::kDownId, "&Down"},
                                                    {Page::kEditId, "&Edit"}};
    for (const auto& [id, text] : kButtons)
        buttons->Add(new wxButton(this, id, text), 0, wxRIGHT, kGap);
    top->Add(buttons, 0, wxALL, 2 * kGap);

    // Two columns: labels on the left, and the edits in the growable column take the page's
    // remaining width.
    auto* names = new wxFlexGridSizer(2, kGap, kGap);
    names->AddGrowableCol(1);
    m_windowName = new wxTextCtrl(this, Page::kWindowNameId);
    m_className = new wxTextCtrl(this, Page::kClassNameId);
    names->Add(new wxStaticText(this, wxID_ANY, "Window Name"), 0, wxALIGN_CENTER_VERTICAL);
    names->Add(m_windowName, 1, wxEXPAND);
    names->Add(new wxStaticText(this, wxID_ANY, "Class Name"), 0, wxALIGN_CENTER_VERTICAL);
    names->Add(m_className, 1, wxEXPAND);
    top->Add(names, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 2 * kGap);
    SetSizer(top);

    for (wxRadioButton* radio : m_outputType) {
        // A new output type also re-enables or disables the name fields, because they apply only
        // to keyboard output.
        radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
            Changed();
            EnableNames();
        });
    }
    m_rulesOn->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Changed(); });
    for (wxTextCtrl* edit : {m_windowName, m_className}) {
        edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            if (!m_transferring)
                Changed();
        });
    }
    // The buttons are bound on the page by id, so the button events that rise from the children
    // reach these handlers.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNew(); }, Page::kNewId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, Page::kDeleteId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUp(); }, Page::kUpId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDown(); }, Page::kDownId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEdit(); }, Page::kEditId);
    // The list passes its key-downs to the control before acting on them
    // itself; characters never reach this handler.
    m_list->Bind(wxEVT_KEY_DOWN, &CFormatPage::OnListKey, this);
    // Activating an item, or clicking the column header, runs Edit on whatever rows are selected
    // at the time.
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnEdit(); });
    m_list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent&) { OnEdit(); });
}

// Insert, Delete and Enter are taken here and not skipped; every other key is skipped so the list
// still handles arrows and selection itself.
void CFormatPage::OnListKey(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
        OnNew();
        return;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
        OnDelete();
        return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        OnEdit();
        return;
    default:
        event.Skip();
    }
}

// The flag is set for the whole transfer so no text event fired while the controls are written
// reaches Changed.
void CFormatPage::TransferToControls()
{
    m_transferring = true;
    const Page::Values& v = m_page.Data();
    (Page::ValidOutputType(v.outputType) ? m_outputType[static_cast<size_t>(v.outputType)] : m_noOutputType)
        ->SetValue(true);
    // The hidden button is hidden again after SetValue, whether or not it was the one set.
    m_noOutputType->Hide();
    m_rulesOn->SetValue(v.parsing != 0);
    m_windowName->ChangeValue(wxString::FromUTF8(v.windowName));
    m_className->ChangeValue(wxString::FromUTF8(v.className));
    // This runs after the radio buttons are set, because EnableNames reads the keyboard button's
    // state.
    EnableNames();
    ShowLines();
    m_transferring = false;
}

// The list is fully cleared and rebuilt, so any edit the model made to its lines, their order or
// their selection shows.
void CFormatPage::ShowLines()
{
    // The system's fixed-pitch font; where the toolkit has none, its
    // teletype family, so the indentation lines up.
    wxFont font = wxSystemSettings::GetFont(wxSYS_OEM_FIXED_FONT);
    if (!font.IsOk() || !font.IsFixedWidth())
        font = wxFont(wxFontInfo(font.IsOk() ? font.GetPointSize() : 10).Family(wxFONTFAMILY_TELETYPE));
    m_list->SetFont(font);
    // ClearAll also removes the column, hence the column is inserted again on the next line.
    m_list->ClearAll();
    m_list->InsertColumn(0, Page::kListColumn, wxLIST_FORMAT_LEFT, Page::kListColumnWidth);
    const auto& lines = m_page.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const long at = m_list->InsertItem(static_cast<long>(i), wxString::FromUTF8(lines[i].text));
        // Copying each line's selected flag keeps the same rows selected after a redraw, so Up or
        // Down can be pressed again.
        if (lines[i].selected)
            m_list->SetItemState(at, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
}

void CFormatPage::EnableNames()
{
    // When the hidden button holds the group, the keyboard button reads false and both names are
    // disabled.
    const bool keyboard = m_outputType[Page::kKeyboardOutput]->GetValue();
    m_windowName->Enable(keyboard);
    m_className->Enable(keyboard);
}

void CFormatPage::TransferFromControls()
{
    Page::Values& v = m_page.Data();
    // When the hidden button is set no visible button is checked, and the stored output type, even
    // one the model rejects, is left unchanged.
    for (size_t i = 0; i < m_outputType.size(); ++i) {
        if (m_outputType[i]->GetValue())
            v.outputType = static_cast<int32_t>(i);
    }
    // A stored value other than 0 and 1 stays while the box agrees with it.
    if (m_rulesOn->GetValue() != (v.parsing != 0))
        v.parsing = m_rulesOn->GetValue() ? 1 : 0;
    // The names are stored as UTF-8, the same encoding TransferToControls reads them in.
    v.windowName = m_windowName->GetValue().ToStdString(wxConvUTF8);
    v.className = m_className->GetValue().ToStdString(wxConvUTF8);
}

std::vector<size_t> CFormatPage::Selection() const
{
    std::vector<size_t> selection;
    // GetNextItem starting from -1 walks the selected rows in ascending order; the result is empty
    // when nothing is selected.
    for (long at = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); at != -1;
         at = m_list->GetNextItem(at, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selection.push_back(static_cast<size_t>(at));
    return selection;
}

bool CFormatPage::EditRule(_PARSETYPE& rule)
{
    CEditItem editor(this, rule, m_page.UserInterface());
    // The rule is overwritten from editor.Rule() only on OK; on any other result the function
    // returns false before the assignment.
    if (editor.ShowModal() != wxID_OK)
        return false;
    rule = editor.Rule();
    return true;
}

void CFormatPage::OnNew()
{
    // The model runs the editor through the callback; the list is redrawn only when the model
    // reports a change, but Changed always runs.
    if (m_page.New(Selection(), [this](_PARSETYPE& rule) { return EditRule(rule); }))
        ShowLines();
    Changed();
}

void CFormatPage::OnEdit()
{
    const std::vector<size_t> selection = Selection();
    if (m_page.Edit(selection, [this](_PARSETYPE& rule) { return EditRule(rule); })) {
        // With nothing selected the model's edit can change the lines freely, so the whole list is
        // redrawn; otherwise only the first selected row's text is rewritten.
        if (selection.empty()) {
            ShowLines();
        } else {
            m_list->SetItemText(static_cast<long>(selection.front()),
                                wxString::FromUTF8(m_page.Lines()[selection.front()].text));
        }
        // After the modal editor closes, the sheet's top window is raised again.
        if (wxWindow* top = wxGetTopLevelParent(this))
            top->Raise();
    }
    Changed();
}

void CFormatPage::OnDelete()
{
    // Delete, Up and Down move rows and their selection, so each one redraws the whole list rather
    // than one row.
    m_page.Delete(Selection());
    ShowLines();
    Changed();
}

void CFormatPage::OnUp()
{
    m_page.Up(Selection());
    ShowLines();
    Changed();
}

void CFormatPage::OnDown()
{
    m_page.Down(Selection());
    ShowLines();
    Changed();
}
