// The configuration program Qels.
#include "CSetupApp.h"
#include "HidBgrLink.h"
#include "QelsSheet.h"
#include "TrevaloServiceControl.h"
#include "VirtualPortSystem.h"
#include "WxUserInterface.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    TrevaloServiceControl service;
    // The console's answers until the sheet starts the window system.
    WxUserInterface ui;
    VirtualPortSystem ports(ui);
    HidBgrLink bgr;
    CSetupApp app(service, ports, bgr, ui);
    QelsSheet sheet(argc, argv, service, ports, ui);
    app.SetSheet(&sheet);
    app.InitInstance(args);
    return CSetupApp::ExitStatus(app.ExitInstance());
}
