/*
 * Holds the sheet and the model and runs the steps every page shares. Activation runs the model's
 * own activation before its data goes into the controls. Each change pulls the controls into the
 * model, compares it with the registry, and updates Apply.
 */
#include "CPropertyPage.h"

#include "SetupPages.h"

#include <wx/checkbox.h>

CPropertyPage::CPropertyPage(wxWindow* book, SetupPages& sheet, IPropertyPage& model, int dialogId)
    : wxPanel(book, dialogId), m_sheet(sheet), m_model(model)
{
}

void CPropertyPage::OnSetActive()
{
    m_model.OnSetActive();
    TransferToControls();
}

void CPropertyPage::Changed()
{
    TransferFromControls();
    m_model.CompareWithRegistry();
    m_sheet.UpdateApply();
}

void CPropertyPage::TakeCheck(const wxCheckBox* box, int32_t& value)
{
    if (box->GetValue() != (value != 0))
        value = box->GetValue() ? 1 : 0;
}
