// The About box of the test dialog: the program icon, its name and version,
// and OK.
#pragma once

#include <wx/dialog.h>

class CAboutDlg : public wxDialog {
public:
    static constexpr const char* kTitle = "About DocuvaneInterface";
    static constexpr const char* kText = "DocuvaneInterface, Version 1.0";

    explicit CAboutDlg(wxWindow* parent);
};
