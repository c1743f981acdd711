#include "QelsSheet.h"

#include "CSetupApp.h"
#include "SetupPages.h"
#include "WxProgram.h"
#include "WxUserInterface.h"

#include <wx/timer.h>

namespace {

// A stop signal came (SIGTERM, SIGINT): the sheet closes as Cancel does, and
// so does every dialog over it or before it (a message box, a file dialog);
// a sheet not yet shown is not shown.
bool g_cancelled = false;
wxTimer* g_closer = nullptr; // ends the modal dialogs left, innermost first

// The modal dialog whose loop runs: a file dialog (nothing opens over it),
// else the last one made (a dialog over another is made after it).
void EndInnermostModal()
{
    if (wxDialog* chooser = WxUserInterface::ShownFileDialog(); chooser != nullptr) {
        chooser->EndModal(wxID_CANCEL);
        return;
    }
    for (auto* node = wxTopLevelWindows.GetLast(); node != nullptr; node = node->GetPrevious()) {
        auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog != nullptr && dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
    }
}

// Called by the framework on the UI thread, not in the signal's context.
// The dialog under the one ended runs its own loop again only once that one
// has returned, so the rest are ended from a timer, one a tick.
void CancelOnSignal(int)
{
    g_cancelled = true;
    EndInnermostModal();
    if (g_closer == nullptr) {
        g_closer = new wxTimer;
        g_closer->Bind(wxEVT_TIMER, [](wxTimerEvent&) { EndInnermostModal(); });
        g_closer->Start(50);
    }
}

} // namespace

bool QelsSheet::Start()
{
    return tarselwx::StartWindowSystem(m_argc, m_argv, CSetupApp::kAppTitle, CancelOnSignal);
}

void QelsSheet::Show(CSetupApp& app)
{
    if (g_cancelled)
        return;
    PageContext context {m_service, m_ports, m_ui, app};
    SheetModel model(context);
    SetupPages sheet(nullptr, model);
    sheet.ShowModal();
}

void QelsSheet::End()
{
    delete g_closer;
    g_closer = nullptr;
    tarselwx::EndWindowSystem();
}
