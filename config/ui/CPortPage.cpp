/*
 * Builds the port page and moves a PortPageModel's values into it and back out. The page has a COM
 * port list filled from the model, protocol and auxiliary-port radio groups that each end in a
 * hidden button, a keyboard-method list whose label comes from the data, and three switches. Every
 * control change calls Changed. TransferToControls also shows or hides controls by asking the
 * model about each id. TransferFromControls writes only what the controls actually show, so a
 * stored value no control displays is kept.
 */
#include "CPortPage.h"

#include "PortPageMark.xpm"

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

using Page = PortPageModel;

namespace {

constexpr int kGap = 6;

// The last button of a radio group, never shown: a group with it set shows
// no choice (a group of the window system always has one button set).
wxRadioButton* NoChoice(wxWindow* parent)
{
    auto* none = new wxRadioButton(parent, wxID_ANY, wxEmptyString);
    none->Hide();
    return none;
}

} // namespace

CPortPage::CPortPage(wxWindow* book, SetupPages& sheet, PortPageModel& model)
    : CPropertyPage(book, sheet, model, Page::kDialogId), m_page(model)
{
    auto* top = new wxBoxSizer(wxVERTICAL);

    // The port.
    auto* portRow = new wxBoxSizer(wxHORIZONTAL);
    // The mark image is built from the XPM data compiled into the program.
    portRow->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(PortPageMark_xpm)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                 2 * kGap);
    portRow->Add(new wxStaticText(this, Page::kPortLabelId, "&Com Port"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    m_port = new wxChoice(this, Page::kPortListId);
    m_port->SetMinSize(wxSize(120, -1));
    portRow->Add(m_port, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(portRow, 0, wxALL, 2 * kGap);

    // The protocol.
    top->Add(new wxStaticText(this, Page::kConfiguredForId, "Configured for: "), 0, wxLEFT | wxRIGHT, 2 * kGap);
    // The grid has two rows and three columns, and the protocol buttons fill it left to right, row
    // by row.
    auto* protocols = new wxGridSizer(2, 3, kGap, 4 * kGap);
    for (size_t i = 0; i < m_protocol.size(); ++i) {
        m_protocol[i] = new wxRadioButton(this, Page::kProtocolIds[i], Page::kProtocolTexts[i], wxDefaultPosition,
                                          wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        protocols->Add(m_protocol[i]);
    }
    // This hidden button is made right after the protocol buttons, before any other radio button,
    // so it closes their group rather than starting a new one.
    m_noProtocol = NoChoice(this);
    top->Add(protocols, 0, wxALL, 2 * kGap);

    // The keyboard mode.
    auto* keyboardRow = new wxBoxSizer(wxHORIZONTAL);
    m_keyboardLabel = new wxStaticText(this, Page::kKeyboardLabelId, Page::kKeyboardLabel);
    keyboardRow->Add(m_keyboardLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    m_keyboard = new wxChoice(this, Page::kKeyboardListId);
    // The methods are appended in table order, so a list index equals a stored keyboardMethod
    // value.
    for (const char* method : Page::kKeyboardMethods)
        m_keyboard->Append(method);
    keyboardRow->Add(m_keyboard, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(keyboardRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, 2 * kGap);

    // The auxiliary serial port.
    auto* auxBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Auxiliary Serial Port");
    for (size_t i = 0; i < m_aux.size(); ++i) {
        m_aux[i] = new wxRadioButton(auxBox->GetStaticBox(), Page::kAuxIds[i], Page::kAuxTexts[i], wxDefaultPosition,
                                     wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        auxBox->Add(m_aux[i], 0, wxALL, kGap);
    }
    // The hidden button's parent is the static box, the same parent as the auxiliary buttons, so
    // it joins their group.
    m_noAux = NoChoice(auxBox->GetStaticBox());
    top->Add(auxBox, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 2 * kGap);

    // The switches.
    m_glr = new wxCheckBox(this, Page::kGlrSupportId, "USB GLR Support Enabled");
    m_dle = new wxCheckBox(this, Page::kUseDleId, "Use Data Link Escape Char");
    m_logging = new wxCheckBox(this, Page::kLoggingId, "Logging Enabled");
    for (wxCheckBox* box : {m_glr, m_dle, m_logging})
        top->Add(box, 0, wxLEFT | wxRIGHT | wxBOTTOM, 2 * kGap);

    SetSizer(top);

    for (wxRadioButton* radio : m_protocol)
        radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Changed(); });
    for (wxRadioButton* radio : m_aux)
        radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Changed(); });
    for (wxCheckBox* box : {m_glr, m_dle, m_logging})
        box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Changed(); });
    for (wxChoice* list : {m_port, m_keyboard})
        list->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { Changed(); });
}

void CPortPage::TransferToControls()
{
    const Page::Values& v = m_page.Data();
    // The port list is refilled on every transfer, so ports the model lists now replace those of
    // the last transfer.
    m_port->Clear();
    for (const std::string& name : m_page.PortList())
        m_port->Append(wxString::FromUTF8(name));
    m_port->SetSelection(m_page.PortSelection());
    // A stored value outside a group sets the group's hidden button: no
    // visible choice.
    (Page::ValidProtocol(v.protocol) ? m_protocol[static_cast<size_t>(v.protocol)] : m_noProtocol)->SetValue(true);
    (Page::ValidAuxPort(v.auxPort) ? m_aux[static_cast<size_t>(v.auxPort)] : m_noAux)->SetValue(true);
    // A method the model rejects selects nothing rather than a wrong entry.
    m_keyboard->SetSelection(Page::ValidKeyboardMethod(v.keyboardMethod) ? v.keyboardMethod : wxNOT_FOUND);
    m_keyboardLabel->SetLabel(wxString::FromUTF8(v.keyboardLabel));
    m_glr->SetValue(v.manageHHPHID != 0);
    m_dle->SetValue(v.useDLE != 0);
    m_logging->SetValue(v.logEnabled != 0);

    // GetChildren returns only the page's direct children; the auxiliary buttons belong to the
    // static box, hence the second loop.
    for (wxWindow* control : GetChildren())
        control->Show(m_page.IsShown(control->GetId()));
    for (wxRadioButton* radio : m_aux)
        radio->Show(m_page.IsShown(radio->GetId()));
    // Both hidden buttons are hidden again after the loops, whatever the model answered for their
    // ids.
    m_noProtocol->Hide();
    m_noAux->Hide();
    // Layout closes the gaps left by the controls just hidden.
    Layout();
}

void CPortPage::TransferFromControls()
{
    Page::Values& v = m_page.Data();
    // With no port selected, the model's port choice stays as it was.
    if (m_port->GetSelection() != wxNOT_FOUND)
        m_page.SelectPort(m_port->GetSelection());
    for (size_t i = 0; i < m_protocol.size(); ++i) {
        if (m_protocol[i]->GetValue())
            v.protocol = static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < m_aux.size(); ++i) {
        if (m_aux[i]->GetValue())
            v.auxPort = static_cast<int32_t>(i);
    }
    if (m_keyboard->GetSelection() != wxNOT_FOUND)
        v.keyboardMethod = m_keyboard->GetSelection();
    // TakeCheck keeps a stored value such as 2 while the box still shows it as on.
    TakeCheck(m_glr, v.manageHHPHID);
    TakeCheck(m_dle, v.useDLE);
    TakeCheck(m_logging, v.logEnabled);
}
