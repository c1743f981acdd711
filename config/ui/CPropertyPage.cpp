#include "CPropertyPage.h"

#include "SetupPages.h"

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
