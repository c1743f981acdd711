#include "CDocuvaneInterfaceApp.h"

#include "CDataPipe.h"
#include "Clock.h"

#include <cctype>
#include <cstdio>

bool ParseBridgeCommandLine(const std::vector<std::string>& args)
{
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        if (!arg.empty() && (arg[0] == '-' || arg[0] == '/'))
            arg.erase(0, 1);
        for (char& c : arg)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (arg.compare(0, 4, "pipe") == 0)
            return true;
    }
    return false;
}

bool CDocuvaneInterfaceApp::InitInstance(const std::vector<std::string>& args)
{
    if (!ParseBridgeCommandLine(args)) {
        std::fprintf(stderr, "DocuvaneInterface: the test dialog is not available; start with /pipe\n");
        m_exitCode = kNoDialogExitCode;
        return false;
    }

    CDataPipe pipe;
    std::string pipeName;
    if (!pipe.CreatePipe(pipeName)) {
        m_exitCode = -1;
        return false;
    }
    // After a watchdog expiry the threads are gone but the close flag stays
    // clear: the process then idles here until the service ends it.
    while (!pipe.IsClosing())
        platform::SleepMs(kMainLoopSleepMs);
    platform::SleepMs(kCloseDelayMs);
    pipe.ClosePipe();
    return false;
}
