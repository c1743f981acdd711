#include "CApp.h"

#include "CNTServiceCommandLineInfo.h"
#include "CTrevalo.h"

#include <memory>

int CApp::InitInstance(int argc, char** argv)
{
    CNTServiceCommandLineInfo info;
    auto service = std::make_unique<CTrevalo>();
    service->ParseCommandLine(argc, argv, info);
    const bool ok = service->ProcessCommand(info);
    // A manager thread that did not end within the service's bound still uses
    // the service object: the object is left to the end of the process.
    if (service->ManagerThreadsRunning() != 0)
        static_cast<void>(service.release());
    return ok ? 0 : 1;
}
