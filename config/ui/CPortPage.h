// The port page's view, dialog 108 "ATB/OCR Port Settings": the host COM
// port, the protocol, the keyboard mode, the auxiliary serial port, and the
// imager, DLE and logging switches.
#pragma once

#include "CPropertyPage.h"
#include "PortPageModel.h"

#include <array>

class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxStaticText;

class CPortPage : public CPropertyPage {
public:
    CPortPage(wxWindow* book, SetupPages& sheet, PortPageModel& model);

    void TransferToControls() override;

private:
    void TransferFromControls() override;

    PortPageModel& m_page;
    wxChoice* m_port = nullptr;
    std::array<wxRadioButton*, PortPageModel::kProtocolIds.size()> m_protocol {};
    // A hidden last button of each group, set when the group shows no choice.
    wxRadioButton* m_noProtocol = nullptr;
    wxRadioButton* m_noAux = nullptr;
    wxStaticText* m_keyboardLabel = nullptr;
    wxChoice* m_keyboard = nullptr;
    std::array<wxRadioButton*, PortPageModel::kAuxIds.size()> m_aux {};
    wxCheckBox* m_glr = nullptr;
    wxCheckBox* m_dle = nullptr;
    wxCheckBox* m_logging = nullptr;
};
