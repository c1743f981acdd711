// The settings page's view, dialog 106 "Settings": the description and the
// three file buttons, centred across the page by its sizer.
#pragma once

#include "CPropertyPage.h"
#include "OtherSettingsModel.h"

class wxButton;
class wxTextCtrl;

class COtherSettings : public CPropertyPage {
public:
    COtherSettings(wxWindow* book, SetupPages& sheet, OtherSettingsModel& model);

    void TransferToControls() override;

private:
    void TransferFromControls() override;

    OtherSettingsModel& m_page;
    wxTextCtrl* m_description = nullptr;
    bool m_transferring = false;
};
