#include "QelsSheet.h"

#include "CSetupApp.h"
#include "SetupPages.h"
#include "WxProgram.h"

namespace {

SetupPages* g_sheet = nullptr; // the sheet on screen, on the UI thread

// Called by the framework on the UI thread, not in the signal's context:
// SIGTERM and SIGINT close the sheet as Cancel does.
void CancelOnSignal(int)
{
    if (g_sheet != nullptr && g_sheet->IsModal())
        g_sheet->EndModal(wxID_CANCEL);
}

} // namespace

bool QelsSheet::Start()
{
    return tarselwx::StartWindowSystem(m_argc, m_argv, CSetupApp::kAppTitle, CancelOnSignal);
}

void QelsSheet::Show(CSetupApp& app)
{
    PageContext context {m_service, m_ports, m_ui, app};
    SheetModel model(context);
    SetupPages sheet(nullptr, model);
    g_sheet = &sheet;
    sheet.ShowModal();
    g_sheet = nullptr;
}

void QelsSheet::End() { tarselwx::EndWindowSystem(); }
