/*
 * Builds the BGR page and keeps its controls and BgrPageModel in step. Every focus, show, check,
 * choice and text event goes to RequestUpdate, which posts a single RunUpdate. RunUpdate reads the
 * controls into the model, lets the model's Update adjust it, shows the values again only when
 * Update reports a change, then refreshes enable states and the sheet's Apply. TransferToControls
 * fills both port lists before it shows values, because the port selections index into those
 * lists. m_checks pairs each check box with its Values field, and the show, read and enable passes
 * all walk it.
 */
#include "CBGRPage.h"

#include "SetupPages.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

using Page = BgrPageModel;
using Values = BgrPageModel::Values;

namespace {

constexpr int kGap = 6;

// The label's minimum width of 130 lines up every labelled control in a column, whatever the
// length of its label.
wxSizer* Labelled(wxWindow* parent, const char* label, wxWindow* control)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* text = new wxStaticText(parent, wxID_ANY, label);
    text->SetMinSize(wxSize(130, -1));
    row->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    row->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    return row;
}

} // namespace

CBGRPage::CBGRPage(wxWindow* book, SetupPages& sheet, BgrPageModel& model)
    : CPropertyPage(book, sheet, model, Page::kDialogId), m_page(model)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);

    // Records each box in m_checks under its id with a pointer to its Values field, so ShowValues,
    // TransferFromControls and ShowState treat all eleven boxes alike. The parent may be a static
    // box rather than the page.
    auto check = [this](wxWindow* parent, int id, const char* text, int32_t Values::*field) {
        auto* box = new wxCheckBox(parent, id, text);
        m_checks[id] = {box, field};
        return box;
    };

    // The readers' ports and the protocol.
    m_bgr1 = new wxChoice(this, Page::kBgr1PortId);
    m_bgr2 = new wxChoice(this, Page::kBgr2PortId);
    m_protocol = new wxChoice(this, Page::kProtocolId);
    for (wxChoice* list : {m_bgr1, m_bgr2, m_protocol})
        list->SetMinSize(wxSize(150, -1));
    // The position in kProtocols is the value kept in Values::protocol, since ShowValues selects
    // by that number and TransferFromControls stores the selected index.
    for (const char* protocol : Page::kProtocols)
        m_protocol->Append(protocol);
    left->Add(Labelled(this, "BGR&1 PortName", m_bgr1), 0, wxBOTTOM, kGap);
    left->Add(Labelled(this, "BGR&2 PortName", m_bgr2), 0, wxBOTTOM, kGap);
    left->Add(Labelled(this, "Protocol", m_protocol), 0, wxBOTTOM, kGap);
    left->Add(check(this, Page::kStrictDisplayId, "Strict Display", &Values::strictDisplay), 0, wxBOTTOM, kGap);
    left->Add(check(this, Page::kAckPacketsId, "ACK Packets", &Values::ackPackets), 0, wxBOTTOM, kGap);
    left->Add(check(this, Page::kLrcPacketsId, "LRC Packets", &Values::lrcPackets), 0, wxBOTTOM, kGap);
    left->Add(check(this, Page::kWaitHostMsgId, "Wait Host Msg", &Values::waitHostMsg), 0, wxBOTTOM, kGap);
    // Digits only, at most three.
    m_timeout = new wxTextCtrl(this, Page::kBoardingTimeoutId, wxEmptyString, wxDefaultPosition, wxSize(60, -1), 0,
                               wxTextValidator(wxFILTER_DIGITS));
    // The validator keeps out everything but digits, and the model sets the length limit.
    m_timeout->SetMaxLength(Page::kBoardingTimeoutDigits);
    left->Add(Labelled(this, "Boarding Timeout", m_timeout), 0, wxBOTTOM, kGap);
    // Upper case, at most five characters.
    m_code = new wxTextCtrl(this, Page::kTransactionCodeId, wxEmptyString, wxDefaultPosition, wxSize(80, -1));
    m_code->SetMaxLength(Page::kTransactionCodeChars);
    // The typed text shows in upper case; TransferFromControls upper-cases the text again before
    // storing it.
    m_code->ForceUpper();
    left->Add(Labelled(this, "Transaction Code", m_code), 0, wxBOTTOM, kGap);

    auto* sounderSizer = new wxStaticBoxSizer(wxVERTICAL, this, "&Sounder");
    // The boxes in this group are children of the static box rather than of the page.
    wxStaticBox* sounder = sounderSizer->GetStaticBox();
    sounderSizer->Add(check(sounder, Page::kBeepOnAcceptId, "Beep on Accept", &Values::beepOnAccept), 0, wxALL, kGap);
    sounderSizer->Add(check(sounder, Page::kBeepOnRejectId, "Beep On Reject", &Values::beepOnReject), 0, wxALL, kGap);
    sounderSizer->Add(check(sounder, Page::kBeepOnAlarmId, "Beep On Alarm", &Values::beepOnAlarm), 0, wxALL, kGap);
    sounderSizer->Add(check(sounder, Page::kBeepOnGlrId, "Beep On GLR", &Values::beepOnGlr), 0, wxALL, kGap);
    right->Add(sounderSizer, 0, wxEXPAND | wxBOTTOM, kGap);

    auto* scannerSizer = new wxStaticBoxSizer(wxVERTICAL, this, "&Barcode Scanner");
    wxStaticBox* scanner = scannerSizer->GetStaticBox();
    m_trigger = new wxChoice(scanner, Page::kTriggerId);
    for (const char* trigger : Page::kTriggers)
        m_trigger->Append(trigger);
    auto* triggerRow = new wxBoxSizer(wxHORIZONTAL);
    triggerRow->Add(new wxStaticText(scanner, wxID_ANY, "Trigger"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    triggerRow->Add(m_trigger, 0, wxALIGN_CENTER_VERTICAL);
    scannerSizer->Add(triggerRow, 0, wxALL, kGap);
    scannerSizer->Add(check(scanner, Page::kVirtualCouponId, "Virtual Coupon", &Values::virtualCoupon), 0, wxALL,
                      kGap);
    scannerSizer->Add(check(scanner, Page::kBarcodeCrId, "Barcode CR", &Values::barcodeCr), 0, wxALL, kGap);
    scannerSizer->Add(check(scanner, Page::kAea2006Id, "AEA2006 Barcodes", &Values::aea2006), 0, wxALL, kGap);
    right->Add(scannerSizer, 0, wxEXPAND);

    columns->Add(left, 0, wxALL, 2 * kGap);
    columns->Add(right, 0, wxALL, 2 * kGap);
    top->Add(columns);
    SetSizer(top);

    // Focus, show, child activation and commands: one Update after the burst.
    Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& e) {
        RequestUpdate();
        e.Skip();
    });
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        RequestUpdate();
        e.Skip();
    });
    // Each box, list and edit asks for an update by itself, because the page's child-focus handler
    // fires only on focus changes, not on clicks or typing.
    for (const auto& [id, entry] : m_checks)
        entry.first->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { RequestUpdate(); });
    for (wxChoice* list : {m_bgr1, m_bgr2, m_protocol, m_trigger})
        list->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { RequestUpdate(); });
    for (wxTextCtrl* edit : {m_timeout, m_code})
        edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { RequestUpdate(); });
}

void CBGRPage::RequestUpdate()
{
    // Coalesces a burst into one run: for example, a focus change, a show and a click before the
    // posted call runs give one RunUpdate. The flag is cleared before RunUpdate, so an event
    // raised during the run posts a fresh update.
    if (m_updatePending)
        return;
    m_updatePending = true;
    CallAfter([this] {
        m_updatePending = false;
        RunUpdate();
    });
}

void CBGRPage::RunUpdate()
{
    // A hidden page does not read its controls, so the model keeps its values and only the states
    // and Apply are refreshed.
    if (IsShown())
        TransferFromControls();
    // The controls are rewritten only when Update changed the data, for example with a newly
    // picked protocol's preset; otherwise the administrator's entries stay as they are.
    if (m_page.Update())
        ShowValues();
    ShowState();
    // Apply is refreshed after the page's own update, so the sheet judges the model as Update left
    // it.
    m_sheet.UpdateApply();
}

void CBGRPage::TransferToControls()
{
    m_bgr1->Clear();
    for (const std::string& name : m_page.PortList(1))
        m_bgr1->Append(wxString::FromUTF8(name));
    m_bgr2->Clear();
    for (const std::string& name : m_page.PortList(2))
        m_bgr2->Append(wxString::FromUTF8(name));
    ShowValues();
    ShowState();
}

void CBGRPage::ShowValues()
{
    const Values& v = m_page.Data();
    // A port selection is an index into the list that was just filled from PortList for that
    // reader.
    m_bgr1->SetSelection(m_page.PortSelection(1));
    m_bgr2->SetSelection(m_page.PortSelection(2));
    // A protocol or trigger out of range shows no selection. TransferFromControls then skips the
    // field, so the stored number survives.
    m_protocol->SetSelection(Page::ValidProtocol(v.protocol) ? v.protocol : wxNOT_FOUND);
    m_trigger->SetSelection(Page::ValidTrigger(v.trigger) ? v.trigger : wxNOT_FOUND);
    for (const auto& [id, entry] : m_checks)
        entry.first->SetValue(v.*entry.second != 0);
    // Without a text event: only the administrator's typing asks for an Update.
    m_timeout->ChangeValue(wxString::FromUTF8(v.boardingTimeout));
    m_code->ChangeValue(wxString::FromUTF8(v.transactionCode));
}

void CBGRPage::ShowState()
{
    // The control ids are the model's ids, so IsEnabled can be asked by GetId.
    const std::initializer_list<wxWindow*> controls {m_bgr1, m_bgr2, m_protocol, m_trigger, m_timeout, m_code};
    for (wxWindow* control : controls)
        control->Enable(m_page.IsEnabled(control->GetId()));
    for (const auto& [id, entry] : m_checks)
        entry.first->Enable(m_page.IsEnabled(id));
}

void CBGRPage::TransferFromControls()
{
    Values& v = m_page.Data();
    // A list with no selection leaves the model's port for that reader unchanged.
    if (m_bgr1->GetSelection() != wxNOT_FOUND)
        m_page.SelectPort(1, m_bgr1->GetSelection());
    if (m_bgr2->GetSelection() != wxNOT_FOUND)
        m_page.SelectPort(2, m_bgr2->GetSelection());
    if (m_protocol->GetSelection() != wxNOT_FOUND)
        v.protocol = m_protocol->GetSelection();
    if (m_trigger->GetSelection() != wxNOT_FOUND)
        v.trigger = m_trigger->GetSelection();
    for (const auto& [id, entry] : m_checks)
        TakeCheck(entry.first, v.*entry.second);
    // Both texts are stored as they stand, even when empty; the transaction code is upper-cased
    // whatever the control holds.
    v.boardingTimeout = m_timeout->GetValue().ToStdString();
    v.transactionCode = m_code->GetValue().Upper().ToStdString();
}
