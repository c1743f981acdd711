// The configuration program Qels.
#include "CSetupApp.h"
#include "ConsoleUserInterface.h"
#include "HidBgrLink.h"
#include "TrevaloServiceControl.h"
#include "VirtualPortSystem.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    TrevaloServiceControl service;
    ConsoleUserInterface ui;
    VirtualPortSystem ports(ui);
    HidBgrLink bgr;
    CSetupApp app(service, ports, bgr, ui);
    app.InitInstance(args);
    return CSetupApp::ExitStatus(app.ExitInstance());
}
