/*
 * Lays out the About box: the program icon beside the name and version text, with OK below at the
 * right, all spaced by 10-DIP borders.
 */
#include "CAboutDlg.h"

#include "CDocuvaneInterfaceDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, kTitle)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxBitmap icon;
    // wxStaticBitmap needs a bitmap, so the shared program icon is converted here.
    icon.CopyFromIcon(CDocuvaneInterfaceDlg::ProgramIcon());
    row->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxALL, FromDIP(10));
    row->Add(new wxStaticText(this, wxID_ANY, kText), 1, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(10));
    top->Add(row, 1, wxEXPAND);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    top->Add(ok, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, FromDIP(10));
    // The minimum size is in dialog units, so it scales with the dialog's font.
    top->SetMinSize(wxDLG_UNIT(this, wxSize(170, 62)));
    SetSizerAndFit(top);
    CentreOnParent();
}
