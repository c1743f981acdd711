// The BGR page's view, dialog 131 "BGR Configuration": the two readers' COM
// names, the protocol with its options, the sounder and the barcode scanner.
// After every focus change, show, child activation and command of the page
// the model's Update runs once per burst of events (posted, so that it sees
// the controls after the event): the preset of a newly picked protocol, the
// enable state and Apply.
#pragma once

#include "BgrPageModel.h"
#include "CPropertyPage.h"

#include <map>

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

class CBGRPage : public CPropertyPage {
public:
    CBGRPage(wxWindow* book, SetupPages& sheet, BgrPageModel& model);

    void TransferToControls() override;

private:
    void TransferFromControls() override;
    void RequestUpdate();
    void RunUpdate();
    void ShowValues();
    void ShowState();

    BgrPageModel& m_page;
    wxChoice* m_bgr1 = nullptr;
    wxChoice* m_bgr2 = nullptr;
    wxChoice* m_protocol = nullptr;
    wxChoice* m_trigger = nullptr;
    wxTextCtrl* m_timeout = nullptr;
    wxTextCtrl* m_code = nullptr;
    // The check boxes by id, with the page's field of each.
    std::map<int, std::pair<wxCheckBox*, int32_t BgrPageModel::Values::*>> m_checks;
    bool m_updatePending = false;
};
