// The test dialog's module: the window system started for the modal
// dialog. SIGTERM and SIGINT close the dialog as OK does, so the engine
// is stopped before the program ends.
#include "CDocuvaneInterfaceDlg.h"
#include "DocuvaneInterfaceDlgModule.h"
#include "WxProgram.h"

namespace {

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

extern "C" int DocuvaneInterfaceDlg_Run(int argc, char** argv)
{
    if (!tarselwx::StartWindowSystem(argc, argv, "DocuvaneInterface", CloseOnSignal))
        return kDocuvaneInterfaceDlgNoDisplay;
    {
        CDocuvaneInterfaceDlg dialog(nullptr);
        g_dialog = &dialog;
        dialog.ShowModal();
        g_dialog = nullptr;
    }
    tarselwx::EndWindowSystem();
    return 0;
}
