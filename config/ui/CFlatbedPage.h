// The flatbed page's view, dialog 134 "OCR8xx Configuration": the enable
// switch, the options the bridge reads at its start, and with full options
// the MRZ validation and barcode options.
#pragma once

#include "CPropertyPage.h"
#include "FlatbedPageModel.h"

#include <map>

class wxCheckBox;
class wxChoice;

class CFlatbedPage : public CPropertyPage {
public:
    CFlatbedPage(wxWindow* book, SetupPages& sheet, FlatbedPageModel& model);

    void TransferToControls() override;

private:
    void TransferFromControls() override;
    // The model's enable and show state into the controls.
    void ShowState();

    FlatbedPageModel& m_page;
    wxCheckBox* m_enable = nullptr;
    wxCheckBox* m_sound = nullptr;
    wxCheckBox* m_barcode = nullptr;
    wxCheckBox* m_ocr = nullptr;
    wxCheckBox* m_dg1Ocr = nullptr;
    wxCheckBox* m_dg1 = nullptr;
    wxCheckBox* m_mrzValidation = nullptr;
    wxCheckBox* m_lightFirst = nullptr;
    wxChoice* m_decodeOrder = nullptr;
    // Every control the model enables, disables or hides, by its id.
    std::map<int, wxWindow*> m_controls;
};
