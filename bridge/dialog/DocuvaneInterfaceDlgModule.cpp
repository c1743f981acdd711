// The test dialog's module: a framework application of its own around the
// modal dialog. SIGTERM and SIGINT close the dialog as OK does, so the engine
// is stopped before the program ends.
#include "CDocuvaneInterfaceDlg.h"
#include "DocuvaneInterfaceDlgModule.h"
#include "WxAssert.h"

#include <wx/app.h>
#include <wx/init.h>

#include <csignal>

namespace {

class CDocuvaneInterfaceDlgApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

CDocuvaneInterfaceDlg* g_dialog = nullptr; // the dialog on screen, on the UI thread

// Called by the framework on the UI thread, not in the signal's context.
void CloseOnSignal(int)
{
    if (g_dialog != nullptr && g_dialog->IsModal()) {
        g_dialog->Shutdown();
        g_dialog->EndModal(wxID_CANCEL);
    }
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(CDocuvaneInterfaceDlgApp);

extern "C" int DocuvaneInterfaceDlg_Run(int argc, char** argv)
{
    if (!wxEntryStart(argc, argv))
        return kDocuvaneInterfaceDlgNoDisplay;
    tarselwx::LogAssertions("DocuvaneInterface");
    wxTheApp->SetSignalHandler(SIGTERM, CloseOnSignal);
    wxTheApp->SetSignalHandler(SIGINT, CloseOnSignal);
    {
        CDocuvaneInterfaceDlg dialog(nullptr);
        g_dialog = &dialog;
        dialog.ShowModal();
        g_dialog = nullptr;
    }
    wxEntryCleanup();
    return 0;
}
