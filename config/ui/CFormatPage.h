// A format page's view, dialog 107 "Formatting": the output type, the rules
// switch, the rule list with its buttons, and the target window's names for
// keyboard output. On the list, Insert is New, Delete is Delete, and Enter
// or a double-click is Edit; typed characters do nothing.
#pragma once

#include "CPropertyPage.h"
#include "FormatPageModel.h"

#include <array>
#include <vector>

class wxCheckBox;
class wxKeyEvent;
class wxListCtrl;
class wxRadioButton;
class wxTextCtrl;

class CFormatPage : public CPropertyPage {
public:
    CFormatPage(wxWindow* book, SetupPages& sheet, FormatPageModel& model);

    void TransferToControls() override;

    // The list's commands, as the buttons and keys run them.
    void OnNew();
    void OnEdit();
    void OnDelete();
    void OnUp();
    void OnDown();

private:
    void TransferFromControls() override;
    std::vector<size_t> Selection() const;
    // The lines of the model into the list, with their selection.
    void ShowLines();
    // Opens the rule editor on `rule`; true for OK.
    bool EditRule(_PARSETYPE& rule);
    void OnListKey(wxKeyEvent& event);
    void EnableNames();

    FormatPageModel& m_page;
    std::array<wxRadioButton*, FormatPageModel::kOutputTypeIds.size()> m_outputType {};
    // A hidden last button, set when the stored output type is no choice.
    wxRadioButton* m_noOutputType = nullptr;
    wxCheckBox* m_rulesOn = nullptr;
    wxListCtrl* m_list = nullptr;
    wxTextCtrl* m_windowName = nullptr;
    wxTextCtrl* m_className = nullptr;
    bool m_transferring = false;
};
