// The rule editor, dialog 130 "Edit Command...": the type, option and format
// lists, the character list and the hex edit over an EditItemModel. The hex
// edit takes hex digits up to FF, typed or pasted, and the editing keys.
#pragma once

#include "EditItemModel.h"

#include <wx/dialog.h>

class IUserInterface;
class wxChoice;
class wxTextCtrl;

class CEditItem : public wxDialog {
public:
    CEditItem(wxWindow* parent, const _PARSETYPE& rule, IUserInterface& ui);

    // The edited rule, after OK.
    const _PARSETYPE& Rule() const { return m_model.Rule(); }
    EditItemModel& Model() { return m_model; }

private:
    void TransferToControls();
    void OnHexChar(wxKeyEvent& event);
    void OnHexPaste(wxClipboardTextEvent& event);
    // The hex edit's text with `inserted` in place of its selection.
    std::string HexWith(const std::string& inserted) const;

    EditItemModel m_model;
    IUserInterface& m_ui;
    wxChoice* m_type = nullptr;
    wxChoice* m_option = nullptr;
    wxChoice* m_format = nullptr;
    wxChoice* m_character = nullptr;
    wxTextCtrl* m_hex = nullptr;
    bool m_transferring = false;
};
