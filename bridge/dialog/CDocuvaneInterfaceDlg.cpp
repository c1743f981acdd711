/*
 * Builds the view of the test dialog over CDocuvaneInterfaceDlgModel and drives it with a one-shot
 * timer. The constructor lays out the boxes and buttons, binds the handlers, and arms the timer
 * with the delay that Initialise returns. Each tick asks the model for the next delay and whether
 * its texts changed, refreshes every box when they did, and re-arms only for a non-zero delay.
 * Start/Stop takes its new caption from the model. OK, closing and destruction all pass through
 * Shutdown.
 */
#include "CDocuvaneInterfaceDlg.h"

#include "CAboutDlg.h"

#include <wx/sizer.h>

#include "DocuvaneInterfaceIcon.xpm"

namespace {

using Model = CDocuvaneInterfaceDlgModel;

// Dialog units.
const wxSize kDialogSize(479, 320);
// The box size is in dialog units and is converted through wxDLG_UNIT where the boxes are made.
const wxSize kBoxSize(465, 51);
constexpr int kMargin = 7;
constexpr int kGap = 2;

} // namespace

wxIcon CDocuvaneInterfaceDlg::ProgramIcon()
{
    return wxIcon(kDocuvaneInterfaceIcon);
}

wxString CDocuvaneInterfaceDlg::ForDisplay(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size());
    // Each "\r\n" and each lone '\r' becomes '\n'. For example, "a\r\nb\rc" becomes "a\nb\nc", and
    // a lone '\n' is kept.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            lines += text[i];
        }
    }
    // The model's texts are ASCII; anything else the engine reported shows
    // byte for byte.
    return wxString(lines.c_str(), wxConvISO8859_1);
}

CDocuvaneInterfaceDlg::CDocuvaneInterfaceDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "DocuvaneInterface", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
      m_timer(this)
{
    SetIcon(ProgramIcon());

    // The margin uses the horizontal dialog unit and the gap the vertical one, since the gap only
    // separates boxes stacked vertically.
    const int margin = wxDLG_UNIT(this, wxSize(kMargin, kMargin)).x;
    const int gap = wxDLG_UNIT(this, wxSize(kGap, kGap)).y;
    auto* boxes = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < Model::kBoxCount; ++i) {
        m_boxes[static_cast<size_t>(i)] =
            new wxTextCtrl(this, Model::kBoxIds[static_cast<size_t>(i)], wxEmptyString, wxDefaultPosition,
                           wxDLG_UNIT(this, kBoxSize), wxTE_MULTILINE | wxTE_READONLY);
        // Each box has proportion 1, so extra height is shared evenly. Only the boxes after the
        // first get a top gap.
        boxes->Add(m_boxes[static_cast<size_t>(i)], 1, wxEXPAND | (i == 0 ? 0 : wxTOP), gap);
    }
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(boxes, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    m_about = new wxButton(this, kAboutId, "&About DocuvaneInterface...");
    buttons->Add(m_about, 0, wxRIGHT, margin);
    m_startStop = new wxButton(this, Model::kStartStopId, Model::kStartCaption);
    buttons->Add(m_startStop, 0, wxRIGHT, margin);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    buttons->Add(ok, 0);
    top->Add(buttons, 0, wxEXPAND | wxALL, margin);
    top->SetMinSize(wxDLG_UNIT(this, kDialogSize));
    SetSizerAndFit(top);
    Centre();

    Bind(wxEVT_TIMER, &CDocuvaneInterfaceDlg::OnTimer, this, m_timer.GetId());
    Bind(wxEVT_BUTTON, &CDocuvaneInterfaceDlg::OnStartStop, this, Model::kStartStopId);
    Bind(wxEVT_BUTTON, &CDocuvaneInterfaceDlg::OnAbout, this, kAboutId);
    Bind(wxEVT_BUTTON, &CDocuvaneInterfaceDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, &CDocuvaneInterfaceDlg::OnClose, this);

    // StartOnce fires a single time, so each later tick must re-arm the timer itself.
    m_timer.StartOnce(static_cast<int>(m_model.Initialise()));
}

CDocuvaneInterfaceDlg::~CDocuvaneInterfaceDlg()
{
    // Stops the timer and the engine even when the dialog goes away without OK or a close event.
    Shutdown();
}

void CDocuvaneInterfaceDlg::Shutdown()
{
    m_timer.Stop();
    m_model.Close();
}

void CDocuvaneInterfaceDlg::OnTimer(wxTimerEvent&)
{
    bool changed = false;
    const uint32_t next = m_model.OnTimer(&changed);
    if (changed)
        ShowBoxes();
    // A delay of zero from the model ends the polling; the timer stays stopped.
    if (next != 0)
        m_timer.StartOnce(static_cast<int>(next));
}

void CDocuvaneInterfaceDlg::ShowBoxes()
{
    for (int i = 0; i < Model::kBoxCount; ++i)
        m_boxes[static_cast<size_t>(i)]->ChangeValue(ForDisplay(m_model.BoxText(i)));
}

void CDocuvaneInterfaceDlg::OnStartStop(wxCommandEvent&)
{
    m_startStop->SetLabel(m_model.OnStartStop());
}

void CDocuvaneInterfaceDlg::OnAbout(wxCommandEvent&)
{
    CAboutDlg about(this);
    about.ShowModal();
}

void CDocuvaneInterfaceDlg::OnOk(wxCommandEvent& event)
{
    Shutdown();
    event.Skip(); // the dialog then ends as usual
}

void CDocuvaneInterfaceDlg::OnClose(wxCloseEvent& event)
{
    Shutdown();
    // Skipping lets the default close handling end the dialog after the engine has stopped.
    event.Skip();
}
