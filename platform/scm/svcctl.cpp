// svcctl: creates, deletes, starts, stops, queries and controls services, in
// the manner of the familiar `sc` command.
//
//   svcctl create NAME binPath= PATH [DisplayName= TEXT] [start= auto|demand|disabled]
//                 [type= own|interact] [error= ignore|normal]
//   svcctl delete NAME
//   svcctl start NAME [ARG...]
//   svcctl stop NAME
//   svcctl query NAME
//   svcctl control NAME CODE [EVENTTYPE]
//
// The exit code is 0 on success, else the Win32 error code (as the shell
// keeps it, modulo 256).
#include "Root.h"
#include "scm/ServiceControl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

using namespace platform::scm;

namespace {

// Maps a Win32 error code to the text that sc prints for it. A code not in the table gets "Unknown
// error." and still prints its number through Failed.
const char* ErrorText(uint32_t error)
{
    switch (error) {
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 87: return "The parameter is incorrect.";
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 1052: return "The requested control is not valid for this service.";
    case 1053: return "The service did not respond to the start or control request in a timely fashion.";
    case 1055: return "The service database is locked.";
    case 1056: return "An instance of the service is already running.";
    case 1058: return "The service cannot be started, either because it is disabled or because it has no enabled "
                      "devices associated with it.";
    case 1060: return "The specified service does not exist as an installed service.";
    case 1061: return "The service cannot accept control messages at this time.";
    case 1062: return "The service has not been started.";
    case 1063: return "The service process could not connect to the service controller.";
    case 1065: return "The database specified does not exist.";
    case 1067: return "The process terminated unexpectedly.";
    case 1072: return "The specified service has been marked for deletion.";
    case 1073: return "The specified service already exists.";
    case 1077: return "No attempts to start the service have been made since the last boot.";
    case 1078: return "The name is already in use as either a service name or a service display name.";
    case 1083: return "The executable program that this service is configured to run in does not implement the "
                      "service.";
    case 1722: return "The RPC server is unavailable.";
    default: return "Unknown error.";
    }
}

// Prints the failure in sc's layout and returns the code as the exit status; 1060, for example,
// exits as 36.
int Failed(const char* call)
{
    const uint32_t error = LastError();
    std::printf("[SC] %s FAILED %u:\n\n%s\n\n", call, error, ErrorText(error));
    return static_cast<int>(error);
}

// Names a state as sc does; an unknown value prints UNKNOWN next to its number.
const char* StateWord(uint32_t state)
{
    switch (state) {
    case kServiceStopped: return "STOPPED";
    case kServiceStartPending: return "START_PENDING";
    case kServiceStopPending: return "STOP_PENDING";
    case kServiceRunning: return "RUNNING";
    case kServiceContinuePending: return "CONTINUE_PENDING";
    case kServicePausePending: return "PAUSE_PENDING";
    case kServicePaused: return "PAUSED";
    default: return "UNKNOWN";
    }
}

void PrintStatus(const std::string& name, const ServiceStatus& s)
{
    std::printf("\nSERVICE_NAME: %s\n", name.c_str());
    // serviceType prints in hex, so the own-process type shows as 10. Without that bit the word is
    // plain WIN32, and the interactive bit adds "(interactive)".
    std::printf("        TYPE               : %x  %s%s\n", s.serviceType,
                (s.serviceType & kServiceWin32OwnProcess) != 0 ? "WIN32_OWN_PROCESS" : "WIN32",
                (s.serviceType & kServiceInteractiveProcess) != 0 ? "  (interactive)" : "");
    std::printf("        STATE              : %u  %s\n", s.currentState, StateWord(s.currentState));
    // The accepted-controls line appears only for a service that is not stopped. Each word tests
    // its own bit.
    if (s.currentState != kServiceStopped)
        std::printf("                                (%s, %s, %s)\n",
                    (s.controlsAccepted & kAcceptStop) != 0 ? "STOPPABLE" : "NOT_STOPPABLE",
                    (s.controlsAccepted & kAcceptPauseContinue) != 0 ? "PAUSABLE" : "NOT_PAUSABLE",
                    (s.controlsAccepted & kAcceptShutdown) != 0 ? "ACCEPTS_SHUTDOWN" : "IGNORES_SHUTDOWN");
    std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", s.win32ExitCode, s.win32ExitCode);
    std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.serviceSpecificExitCode, s.serviceSpecificExitCode);
    std::printf("        CHECKPOINT         : 0x%x\n", s.checkPoint);
    std::printf("        WAIT_HINT          : 0x%x\n", s.waitHint);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: svcctl create NAME binPath= PATH [DisplayName= TEXT] [start= auto|demand|disabled]\n"
                 "                     [type= own|interact] [error= ignore|normal]\n"
                 "       svcctl delete|start|stop|query NAME\n"
                 "       svcctl control NAME CODE [EVENTTYPE]\n");
    // 87 is the invalid-parameter code in ErrorText, so every usage error exits with it.
    return 87;
}

// Base 0 takes decimal, 0x hex and leading-0 octal, so "0x8000" gives 32768. Empty text, trailing
// characters, overflow, values above 32 bits and a '-' as first character are all refused. out is
// left untouched on failure.
bool ParseNumber(const char* text, uint32_t& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul || text[0] == '-')
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Holds a handle and closes it.
struct Handle {
    ScHandle h = 0;
    explicit Handle(ScHandle handle) : h(handle) {}
    // A zero handle, as a failed open returns, is not closed.
    ~Handle()
    {
        if (h != 0)
            CloseServiceHandle(h);
    }
    // Copying is deleted so no two holders close the same handle.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// Parses the options after NAME and creates the service with them. The defaults are demand start,
// own-process type and normal error control.
int Create(const std::string& name, int argc, char** argv)
{
    std::string binPath, displayName;
    uint32_t start = kServiceDemandStart, type = kServiceWin32OwnProcess, error = kServiceErrorNormal;
    // Each option is either one word "key=value" or the word "key=" followed by the value, as in
    // "start=" "auto". A word without '=' or a trailing "key=" is a usage error. Keys and values
    // match without regard to case, and a later binPath, DisplayName, start or error overrides an
    // earlier one.
    for (int i = 0; i < argc; ++i) {
        std::string key = argv[i];
        std::string value;
        const auto eq = key.find('=');
        if (eq == std::string::npos)
            return Usage();
        if (eq + 1 < key.size()) {
            value = key.substr(eq + 1);
        } else {
            if (i + 1 >= argc)
                return Usage();
            value = argv[++i];
        }
        key = key.substr(0, eq);
        if (strcasecmp(key.c_str(), "binPath") == 0) {
            binPath = value;
        } else if (strcasecmp(key.c_str(), "DisplayName") == 0) {
            displayName = value;
        } else if (strcasecmp(key.c_str(), "start") == 0) {
            // boot and system are accepted too, though the usage text lists only auto, demand and
            // disabled.
            if (strcasecmp(value.c_str(), "boot") == 0) start = kServiceBootStart;
            else if (strcasecmp(value.c_str(), "system") == 0) start = kServiceSystemStart;
            else if (strcasecmp(value.c_str(), "auto") == 0) start = kServiceAutoStart;
            else if (strcasecmp(value.c_str(), "demand") == 0) start = kServiceDemandStart;
            else if (strcasecmp(value.c_str(), "disabled") == 0) start = kServiceDisabled;
            else return Usage();
        } else if (strcasecmp(key.c_str(), "type") == 0) {
            // own resets the type but keeps any interactive bit, and interact adds that bit, so
            // "type= interact type= own" still gives an interactive own-process service.
            if (strcasecmp(value.c_str(), "own") == 0) type = kServiceWin32OwnProcess | (type & kServiceInteractiveProcess);
            else if (strcasecmp(value.c_str(), "interact") == 0) type |= kServiceInteractiveProcess;
            else return Usage();
        } else if (strcasecmp(key.c_str(), "error") == 0) {
            if (strcasecmp(value.c_str(), "ignore") == 0) error = kServiceErrorIgnore;
            else if (strcasecmp(value.c_str(), "normal") == 0) error = kServiceErrorNormal;
            else return Usage();
        } else {
            return Usage();
        }
    }
    // binPath is the one required option.
    if (binPath.empty())
        return Usage();
    // Creating needs the create right on the manager; Handle closes the manager handle on every
    // return path.
    Handle scm(OpenSCManager(nullptr, nullptr, kScManagerCreateService | kScManagerConnect));
    if (scm.h == 0)
        return Failed("OpenSCManager");
    // An empty DisplayName is passed as null, leaving the display name to CreateService. The new
    // service handle is closed by Handle as the function returns.
    Handle service(CreateService(scm.h, name.c_str(), displayName.empty() ? nullptr : displayName.c_str(),
                                 kServiceAllAccess, type, start, error, binPath.c_str(), nullptr, nullptr, nullptr,
                                 nullptr, nullptr));
    if (service.h == 0)
        return Failed("CreateService");
    std::printf("[SC] CreateService SUCCESS\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Every command needs at least a command word and a service name.
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    const std::string name = argv[2];
    // The root layout is prepared before any command touches the service records.
    platform::EnsureRootLayout();
    if (command == "create")
        return Create(name, argc - 3, argv + 3);

    // Each command opens the service with only the rights it uses; control asks for all access,
    // since its code can be any control.
    uint32_t rights = 0;
    if (command == "delete") rights = kDelete;
    else if (command == "start") rights = kServiceStart | kServiceQueryStatus;
    else if (command == "stop") rights = kServiceStop | kServiceQueryStatus;
    else if (command == "query") rights = kServiceQueryStatus;
    else if (command == "control") rights = kServiceAllAccess;
    else return Usage();

    Handle scm(OpenSCManager(nullptr, nullptr, kScManagerConnect));
    if (scm.h == 0)
        return Failed("OpenSCManager");
    Handle service(OpenService(scm.h, name.c_str(), rights));
    if (service.h == 0)
        return Failed("OpenService");
    // This is the record's own spelling, so "query TESTSVC" still prints SERVICE_NAME: TestSvc.
    const std::string serviceName = ServiceNameOf(service.h);
    ServiceStatus status;

    if (command == "delete") {
        // Extra words are checked only after the service is opened, so a missing service is
        // reported before a usage error.
        if (argc != 3)
            return Usage();
        if (!DeleteService(service.h))
            return Failed("DeleteService");
        std::printf("[SC] DeleteService SUCCESS\n");
        return 0;
    }
    if (command == "start") {
        std::vector<const char*> args;
        for (int i = 3; i < argc; ++i)
            args.push_back(argv[i]);
        // Any words after NAME become the start arguments, in order.
        if (!StartService(service.h, static_cast<uint32_t>(args.size()), args.data()))
            return Failed("StartService");
        // Status is read right after the start request, so it may still show START_PENDING.
        if (!QueryServiceStatus(service.h, status))
            return Failed("QueryServiceStatus");
        PrintStatus(serviceName, status);
        return 0;
    }
    if (command == "query") {
        if (argc != 3)
            return Usage();
        if (!QueryServiceStatus(service.h, status))
            return Failed("EnumQueryServicesStatus:OpenService");
        PrintStatus(serviceName, status);
        return 0;
    }
    // stop arrives here with kControlStop and event type 0. control replaces both with its parsed
    // numbers, so "control NAME 11 0x8000" sends 11 with event type 32768.
    uint32_t control = kControlStop;
    uint32_t eventType = 0;
    if (command == "control") {
        if (argc < 4 || argc > 5 || !ParseNumber(argv[3], control) || (argc == 5 && !ParseNumber(argv[4], eventType)))
            return Usage();
    } else if (argc != 3) {
        return Usage();
    }
    if (!ControlService(service.h, control, status, eventType))
        return Failed("ControlService");
    PrintStatus(serviceName, status);
    return 0;
}
