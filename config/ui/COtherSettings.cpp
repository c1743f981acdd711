/*
 * Builds the settings page: a description edit capped at the model's maximum length and three file
 * buttons in one centred column. Save pulls the description into the model, applies every modified
 * page through the sheet, then writes the file. Load reads a file and asks the sheet to rebuild
 * its pages afterwards.
 */
#include "COtherSettings.h"

#include "SetupPages.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using Page = OtherSettingsModel;

namespace {

constexpr int kGap = 8;

} // namespace

COtherSettings::COtherSettings(wxWindow* book, SetupPages& sheet, OtherSettingsModel& model)
    : CPropertyPage(book, sheet, model, Page::kDialogId), m_page(model)
{
    auto* label = new wxStaticText(this, Page::kDescriptionLabelId, "&Description");
    m_description = new wxTextCtrl(this, Page::kDescriptionId, "", wxDefaultPosition, wxSize(320, -1));
    m_description->SetMaxLength(Page::kMaxDescription);
    auto* save = new wxButton(this, Page::kSaveId, "&Save To File");
    auto* load = new wxButton(this, Page::kLoadId, "&Load From File");
    auto* import = new wxButton(this, Page::kImportId, "&Import KW6 File");
    // Load keeps its binding below, but a disabled button sends no click.
    load->Disable(); // never enabled

    // Every control keeps its width and row; the sizer centres each one
    // across the page whenever the page is laid out.
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->AddSpacer(2 * kGap);
    top->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, kGap / 2);
    top->Add(m_description, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 2 * kGap);
    for (wxButton* button : {save, load, import})
        top->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, kGap);
    SetSizer(top);

    m_description->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (!m_transferring)
            Changed();
    });
    save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The comparison runs first so this page's edit counts as modified before the sheet
        // applies all pages, and the file is written only after that apply.
        TransferFromControls();
        m_page.CompareWithRegistry();
        m_sheet.Apply();
        m_sheet.UpdateApply();
        m_page.SaveToFile();
    });
    load->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_page.LoadFromFile();
        // The rebuild is deferred through the event loop, so the book is not emptied while this
        // button's handler is still running.
        m_sheet.RequestBuildPages();
    });
    import->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_page.ImportRuleFile(); });
}

void COtherSettings::TransferToControls()
{
    m_transferring = true;
    m_description->ChangeValue(wxString::FromUTF8(m_page.Description()));
    m_transferring = false;
    // Layout runs after the transfer so the sizer centres the controls again at the page's present
    // size.
    Layout();
}

void COtherSettings::TransferFromControls()
{
    m_page.SetDescription(m_description->GetValue().utf8_string());
}
