// The bridge's test dialog: five read-only message boxes stacked from the top
// (1000, 1002, 1003, 1004, 1005; the newest text on top), the Start/Stop
// button (1001), About and OK at the bottom right. Its logic is
// CDocuvaneInterfaceDlgModel's; this view only shows it and passes the
// clicks and the timer on.
#pragma once

#include "CDocuvaneInterfaceDlgModel.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <array>

class CDocuvaneInterfaceDlg : public wxDialog {
public:
    // The About button; the command the system menu's About item had.
    static constexpr int kAboutId = 16;

    // Starts the engine binding (about a second) before it returns.
    explicit CDocuvaneInterfaceDlg(wxWindow* parent);
    ~CDocuvaneInterfaceDlg() override;

    // Stops the timer and the engine; the dialog closes or goes afterwards.
    // Later calls do nothing.
    void Shutdown();

    CDocuvaneInterfaceDlgModel& Model() { return m_model; }
    wxTextCtrl* Box(int index) const { return m_boxes[static_cast<size_t>(index)]; }
    wxButton* StartStopButton() const { return m_startStop; }
    wxButton* AboutButton() const { return m_about; }

    // The program icon.
    static wxIcon ProgramIcon();

    // A text of the model as a text control shows it: line ends as '\n'.
    static wxString ForDisplay(const std::string& text);

private:
    void OnTimer(wxTimerEvent& event);
    void OnStartStop(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void ShowBoxes();

    CDocuvaneInterfaceDlgModel m_model;
    std::array<wxTextCtrl*, CDocuvaneInterfaceDlgModel::kBoxCount> m_boxes {};
    wxButton* m_startStop = nullptr;
    wxButton* m_about = nullptr;
    wxTimer m_timer;
};
