// What the service program was asked to do on its command line.
#pragma once

#include <cstdint>

class CNTServiceCommandLineInfo {
public:
    enum Kind : uint32_t {
        kRunService = 0, // no recognised argument: hand the process to the service manager
        kInstall = 1,
        kUninstall = 2,
        kDebug = 3,
        kHelp = 4,
        kStatus = 5,
    };
    uint32_t m_kind = kRunService;
};
