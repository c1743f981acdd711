#include "CApp.h"

#include "CNTServiceCommandLineInfo.h"
#include "CTrevalo.h"

int CApp::InitInstance(int argc, char** argv)
{
    CNTServiceCommandLineInfo info;
    CTrevalo service;
    service.ParseCommandLine(argc, argv, info);
    return service.ProcessCommand(info) ? 0 : 1;
}
