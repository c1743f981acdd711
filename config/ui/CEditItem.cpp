/*
 * Builds the rule editor over an EditItemModel, which owns every choice and value. A choice in any
 * list goes to the model first, and TransferToControls then redraws every control from it, since
 * one choice can change the other lists and what is enabled. The hex edit is guarded twice:
 * OnHexChar and OnHexPaste build the text that would result through HexWith and let it through
 * only when AcceptsHex agrees, and the text handler sends anything else back. m_transferring keeps
 * the redraw from feeding back into the model. OK closes the dialog only when the model's Ok
 * accepts.
 */
#include "CEditItem.h"

#include "IUserInterface.h"
#include "RuleVocabulary.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

constexpr int kGap = 6;

// An index outside the new list, negative or past the end, selects nothing. For example, 3 on two
// names gives wxNOT_FOUND.
void Fill(wxChoice* list, const std::vector<std::string>& names, int selection, bool enabled)
{
    list->Clear();
    for (const std::string& name : names)
        list->Append(wxString::FromUTF8(name));
    list->SetSelection(selection >= 0 && static_cast<unsigned>(selection) < list->GetCount() ? selection
                                                                                             : wxNOT_FOUND);
    list->Enable(enabled);
}

} // namespace

CEditItem::CEditItem(wxWindow* parent, const _PARSETYPE& rule, IUserInterface& ui)
    : wxDialog(parent, EditItemModel::kDialogId, EditItemModel::kTitle), m_model(rule), m_ui(ui)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, kGap, kGap);
    grid->AddGrowableCol(1);
    m_type = new wxChoice(this, EditItemModel::kTypeListId);
    m_option = new wxChoice(this, EditItemModel::kOptionListId);
    m_format = new wxChoice(this, EditItemModel::kFormatListId);
    m_character = new wxChoice(this, EditItemModel::kCharacterListId);
    m_hex = new wxTextCtrl(this, EditItemModel::kHexId);
    // The character list is filled in code order from 0, so the model's Character() index selects
    // its entry directly.
    for (size_t code = 0; code < RuleVocabulary::kCharacterCount; ++code) {
        // The list shows the tab after two-letter names as a blank.
        wxString name = wxString::FromUTF8(RuleVocabulary::CharacterName(code));
        name.Replace("\t", "  ");
        m_character->Append(name);
    }
    // The option and format rows have empty labels and sit under the rule type.
    const std::pair<const char*, wxWindow*> rows[] = {
        {"&Rule:", m_type}, {"", m_option}, {"", m_format}, {"&Ascii Code", m_character}, {"&Hex", m_hex},
    };
    for (const auto& [label, control] : rows) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        control->SetMinSize(wxSize(300, -1));
        grid->Add(control, 1, wxEXPAND);
    }
    top->Add(grid, 1, wxALL | wxEXPAND, 2 * kGap);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 2 * kGap);
    SetSizerAndFit(top);

    m_type->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_model.ChooseType(m_type->GetSelection());
        TransferToControls();
    });
    m_option->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_model.ChooseOption(m_option->GetSelection());
        TransferToControls();
    });
    m_format->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_model.ChooseFormat(m_format->GetSelection());
        TransferToControls();
    });
    m_character->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_model.ChooseCharacter(m_character->GetSelection());
        TransferToControls();
    });
    m_hex->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // A text event raised while TransferToControls rewrites the edit is ignored, so the model
        // is never set from its own redraw.
        if (m_transferring)
            return;
        const std::string text = m_hex->GetValue().ToStdString();
        if (EditItemModel::AcceptsHex(text)) {
            m_model.SetHex(text);
            // Only the character selection follows valid hex; the edit itself is not redrawn, so
            // the typed text and the caret stay put.
            m_character->SetSelection(m_model.Character());
        } else {
            // A text that got past the filters (a drop, say) goes back.
            TransferToControls();
        }
    });
    m_hex->Bind(wxEVT_CHAR, &CEditItem::OnHexChar, this);
    m_hex->Bind(wxEVT_TEXT_PASTE, &CEditItem::OnHexPaste, this);
    // When Ok refuses, the dialog stays open.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_model.Ok(m_ui))
            EndModal(wxID_OK);
    }, wxID_OK);

    TransferToControls();
}

void CEditItem::TransferToControls()
{
    m_transferring = true;
    const EditItemModel& m = m_model;
    m_type->Clear();
    for (const std::string& name : m.TypeNames())
        m_type->Append(wxString::FromUTF8(name));
    m_type->SetSelection(m.Type() >= 0 ? m.Type() : wxNOT_FOUND);
    Fill(m_option, m.OptionNames(), m.Option(), m.OptionEnabled());
    Fill(m_format, m.FormatNames(), m.Format(), m.FormatEnabled());
    // The character shows only when the model enables it and has one.
    m_character->SetSelection(m.CharacterEnabled() && m.Character() >= 0 ? m.Character() : wxNOT_FOUND);
    m_character->Enable(m.CharacterEnabled());
    // A disabled hex edit is shown empty.
    m_hex->ChangeValue(m.HexEnabled() ? wxString(m.Hex()) : wxString());
    m_hex->Enable(m.HexEnabled());
    m_transferring = false;
}

std::string CEditItem::HexWith(const std::string& inserted) const
{
    long from = 0;
    long to = 0;
    m_hex->GetSelection(&from, &to);
    const std::string text = m_hex->GetValue().ToStdString();
    // Both selection ends are clamped into the text, and the larger end is used for the tail, so a
    // reversed pair still works. For example, "4F" with 0..1 selected and "A" inserted gives "AF".
    const size_t begin = std::min(static_cast<size_t>(std::max(from, 0L)), text.size());
    const size_t end = std::min(static_cast<size_t>(std::max(to, 0L)), text.size());
    return text.substr(0, begin) + inserted + text.substr(std::max(begin, end));
}

void CEditItem::OnHexChar(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // Backspace, the editing and moving keys, and shortcuts pass; a printable
    // character passes when the text it makes is still hex below 256.
    if (key < WXK_SPACE || key == WXK_DELETE || key > WXK_START || event.HasModifiers() ||
        EditItemModel::AcceptsHex(HexWith(std::string(1, static_cast<char>(key))))) {
        event.Skip();
        return;
    }
    // A refused key is not skipped, so it never reaches the edit.
    wxBell();
}

void CEditItem::OnHexPaste(wxClipboardTextEvent& event)
{
    // If the clipboard cannot be opened or read, pasted stays empty, and the check judges the text
    // with the selection removed.
    wxString pasted;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data))
            pasted = data.GetText();
        wxTheClipboard->Close();
    }
    // Skipping lets the default paste go ahead; otherwise the paste is dropped with a bell.
    if (EditItemModel::AcceptsHex(HexWith(pasted.ToStdString())))
        event.Skip();
    else
        wxBell();
}
