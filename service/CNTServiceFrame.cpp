// CNTService: the frame's connection to the service manager, its control
// dispatch, install, uninstall and command line. (The settings readers are in
// CNTService.cpp.)
#include "CNTService.h"

#include "CSCManager.h"
#include "CServiceHandle.h"
#include "EventSourceKey.h"
#include "TrevaloMessages.h"

#include "Clock.h"
#include "Root.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <strings.h>
#include <thread>
#include <unistd.h>

using namespace platform::scm;
namespace evlog = platform::evlog;

namespace {

// The program's own path, quoted when it holds a blank so that the service
// manager cannot take a part of it for the program.
std::string ProgramImagePath(std::string& path)
{
    char buf[4096];
    // readlink adds no terminating zero; one byte is held back and n bounds the copy. On failure n
    // is -1 and path is left empty, which Install treats as failure.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    // For example, a program at /opt/my app/svc is returned as "/opt/my app/svc" with quotes,
    // while path itself stays unquoted for the event-source key.
    if (path.find_first_of(" \t") != std::string::npos)
        return "\"" + path + "\"";
    return path;
}

} // namespace

bool CNTService::ReportInformation(uint32_t eventId)
{
    return m_eventLogSource.ReportText(evlog::kInformation, eventId, m_displayName.c_str());
}

// A device event reaches OnDeviceArrival only for an arrival, and a power event other than
// automatic resume goes to OnPowerLogEvent with its type. Every code not listed, user codes
// included, goes to OnUserControl.
void CNTService::OnControl(uint32_t code, uint32_t eventType, void* /*eventData*/)
{
    switch (code) {
    case kControlStop: OnStop(); break;
    case kControlPause: OnPause(); break;
    case kControlContinue: OnContinue(); break;
    case kControlInterrogate: ReportStatus(); break;
    case kControlShutdown: OnShutdown(); break;
    case kControlDeviceEvent:
        if (eventType == kDbtDeviceArrival)
            OnDeviceArrival();
        break;
    case kControlPowerEvent:
        if (eventType == kPbtApmResumeAutomatic)
            OnPowerResumeAutomatic();
        else
            OnPowerLogEvent(eventType);
        break;
    default: OnUserControl(code); break;
    }
    // The manager sees the state the handler left.
    ReportStatus();
}

// The base run does nothing, so ServiceMain returns at once for a class that does not override it.
void CNTService::Main(uint32_t, char**) {}
void CNTService::OnStop() { ReportInformation(TrevaloMessages::kServiceStopped); }
void CNTService::OnPause() { ReportInformation(TrevaloMessages::kServicePaused); }
void CNTService::OnContinue() { ReportInformation(TrevaloMessages::kServiceContinued); }
void CNTService::OnShutdown() { ReportInformation(TrevaloMessages::kServiceShutdown); }
void CNTService::OnUserControl(uint32_t) {}
void CNTService::OnPowerResumeAutomatic() {}
void CNTService::OnPowerLogEvent(uint32_t) {}
void CNTService::ShowUsage() {}
void CNTService::ShowStatus() {}
void CNTService::OnDeviceArrival() {}

uint32_t CNTService::CurrentState() const
{
    std::lock_guard<std::recursive_mutex> lock(m_statusLock);
    return m_currentState;
}

ServiceStatus CNTService::MakeStatus(uint32_t state, uint32_t win32ExitCode, uint32_t serviceExitCode,
                                     uint32_t checkPoint, uint32_t waitHint) const
{
    ServiceStatus s;
    s.serviceType = kServiceWin32OwnProcess;
    s.currentState = state;
    // Reports no accepted controls while start is pending; every other state, stopped included,
    // carries the stored mask.
    s.controlsAccepted = state == kServiceStartPending ? 0 : m_controlsAccepted;
    s.win32ExitCode = win32ExitCode;
    s.serviceSpecificExitCode = serviceExitCode;
    s.checkPoint = checkPoint;
    s.waitHint = waitHint;
    return s;
}

bool CNTService::SetStatus(uint32_t state, uint32_t win32ExitCode, uint32_t serviceExitCode, uint32_t checkPoint,
                           uint32_t waitHint)
{
    std::lock_guard<std::recursive_mutex> lock(m_statusLock);
    // The state is stored before the report, under the lock, so a later ReportStatus from the
    // handler thread repeats the latest state.
    m_currentState = state;
    return SetServiceStatus(m_statusHandle, MakeStatus(state, win32ExitCode, serviceExitCode, checkPoint, waitHint));
}

bool CNTService::ReportStatus()
{
    std::lock_guard<std::recursive_mutex> lock(m_statusLock);
    // Only the state is repeated; exit codes, checkpoint and wait hint go out as zero.
    return SetServiceStatus(m_statusHandle, MakeStatus(m_currentState, 0, 0, 0, 0));
}

bool CNTService::RegisterHandler()
{
    std::lock_guard<std::recursive_mutex> lock(m_statusLock);
    // No context is passed: HandlerEx finds the object through Instance instead.
    m_statusHandle = RegisterServiceCtrlHandlerEx(m_serviceName.c_str(), &CNTService::HandlerEx, nullptr);
    return m_statusHandle != 0;
}

// Runs on the thread the dispatcher gives the service; with no object registered it returns
// without doing anything.
void CNTService::ServiceMain(uint32_t argc, char** argv)
{
    CNTService* service = Instance();
    if (service != nullptr)
        service->Main(argc, argv);
}

uint32_t CNTService::HandlerEx(uint32_t control, uint32_t eventType, void* eventData, void*)
{
    CNTService* service = Instance();
    if (service != nullptr)
        service->OnControl(control, eventType, eventData);
    // Answers 0 whether or not an object handled the control.
    return 0;
}

bool CNTService::StartDispatcher()
{
    char name[256];
    // The table needs a mutable char array, so the name is copied and cut at 255 characters; the
    // entry after it ends the table.
    std::snprintf(name, sizeof name, "%s", m_serviceName.c_str());
    const ServiceTableEntry table[] = {{name, &CNTService::ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcher(table);
}

void CNTService::DebugRun()
{
    // In the foreground SIGINT and SIGTERM are the stop control: a thread of
    // its own takes them and calls OnStop, as the dispatcher would.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t previous;
    // Blocking the signals on this thread before the stopper starts means the new thread inherits
    // the mask, so the signals stay pending for sigtimedwait instead of taking their default
    // action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    std::atomic<bool> done {false};
    std::thread stopper([this, &done, &stopSignals] {
        // The 100 ms wait lets the stopper notice done soon after Main returns; each signal taken
        // calls OnStop again.
        const timespec pass {0, 100 * 1000 * 1000};
        while (!done.load())
            if (sigtimedwait(&stopSignals, nullptr, &pass) > 0)
                OnStop();
    });
    Main(0, nullptr);
    done = true;
    stopper.join();
    // Restores the mask from before the run; a signal still pending is delivered once it is
    // unblocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void CNTService::ParseCommandLine(int argc, const char* const* argv, CNTServiceCommandLineInfo& info) const
{
    static const struct {
        const char* word;
        uint32_t kind;
    } kWords[] = {
        {"install", CNTServiceCommandLineInfo::kInstall},  {"remove", CNTServiceCommandLineInfo::kUninstall},
        {"uninstall", CNTServiceCommandLineInfo::kUninstall}, {"debug", CNTServiceCommandLineInfo::kDebug},
        {"status", CNTServiceCommandLineInfo::kStatus},    {"help", CNTServiceCommandLineInfo::kHelp},
        {"?", CNTServiceCommandLineInfo::kHelp},
    };
    // Starts at 1 to skip the program name, and a null argv means no arguments. For example,
    // "-debug /INSTALL" gives kInstall because the later match overwrites, and an argument that
    // matches nothing leaves the kind unchanged.
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || (arg[0] != '-' && arg[0] != '/'))
            continue;
        for (const auto& w : kWords)
            if (strcasecmp(arg + 1, w.word) == 0) {
                info.m_kind = w.kind;
                break;
            }
    }
}

bool CNTService::ProcessCommand(const CNTServiceCommandLineInfo& info)
{
    switch (info.m_kind) {
    case CNTServiceCommandLineInfo::kRunService: return StartDispatcher();
    case CNTServiceCommandLineInfo::kInstall: {
        const bool installed = Install();
        // After installing, the process still starts the dispatcher, but only the install's result
        // is returned.
        StartDispatcher();
        return installed;
    }
    case CNTServiceCommandLineInfo::kUninstall:
        // The running service is another process: it is asked to stop through
        // the service manager, so that the deletion takes effect at once.
        StopInstalledService();
        return Uninstall();
    case CNTServiceCommandLineInfo::kDebug: DebugRun(); return true;
    case CNTServiceCommandLineInfo::kHelp: ShowUsage(); return true;
    case CNTServiceCommandLineInfo::kStatus: ShowStatus(); return true;
    // Any other value of m_kind yields false.
    default: return false;
    }
}

bool CNTService::StopInstalledService()
{
    CSCManager scm;
    if (!scm.Open(nullptr, kScManagerConnect))
        return false;
    CServiceHandle service;
    // An open that fails for any reason counts as nothing running.
    if (!service.Open(scm, m_serviceName.c_str(), kDelete | kServiceQueryStatus | kServiceStop))
        return true; // not installed: nothing runs
    ServiceStatus status;
    if (!service.QueryStatus(status))
        return false;
    if (status.currentState == kServiceStopped)
        return true;
    // The stop request's result is not checked; the polling below decides the result.
    service.Stop();
    // 200 polls 100 ms apart bound the wait to about 20 s; a failed query counts as not stopped
    // yet.
    for (int i = 0; i < 200; ++i) {
        if (service.QueryStatus(status) && status.currentState == kServiceStopped)
            return true;
        platform::SleepMs(100);
    }
    return false;
}

bool CNTService::Install()
{
    std::string programPath;
    const std::string imagePath = ProgramImagePath(programPath);
    // An unreadable program path ends the install before the service manager is contacted.
    if (programPath.empty())
        return false;
    CSCManager scm;
    if (!scm.Open(nullptr, kScManagerCreateService))
        return false;
    CServiceHandle service;
    // Own process and interactive, auto start, errors ignored, with the possibly quoted image
    // path; no load order, dependencies or account are given.
    if (!service.Create(scm, m_serviceName.c_str(), m_displayName.c_str(), kServiceChangeConfig,
                        kServiceWin32OwnProcess | kServiceInteractiveProcess, kServiceAutoStart, kServiceErrorIgnore,
                        imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr))
        return false;
    service.SetRestartOnFailure();
    // The service stays created in the manager when this step fails and false is returned.
    if (!RegisterEventSourceKey(m_displayName.c_str(), programPath.c_str(), 7))
        return false;
    // The description is written only when one was given; a failure to open the key is not
    // reported.
    if (!m_description.empty()) {
        platform::reg::Key key;
        if (platform::reg::Key::Open(platform::reg::Hive::LocalMachine, ServiceKeyPath(m_serviceName),
                                     platform::reg::kKeySetValue, key) == platform::reg::kSuccess)
            key.SetString("Description", m_description);
    }
    ReportInformation(TrevaloMessages::kServiceInstalled);
    return true;
}

bool CNTService::Uninstall()
{
    CSCManager scm;
    // Each failing step logs an error entry carrying that call's error number and ends the
    // uninstall with false.
    if (!scm.Open(nullptr, kScManagerConnect)) {
        m_eventLogSource.ReportNumber(evlog::kError, TrevaloMessages::kConnectFailed,
                                      static_cast<int>(scm.LastError()));
        return false;
    }
    CServiceHandle service;
    if (!service.Open(scm, m_serviceName.c_str(), kDelete | kServiceQueryStatus | kServiceStop)) {
        m_eventLogSource.ReportNumber(evlog::kError, TrevaloMessages::kOpenFailed,
                                      static_cast<int>(service.LastError()));
        return false;
    }
    if (!service.Delete()) {
        m_eventLogSource.ReportNumber(evlog::kError, TrevaloMessages::kDeleteFailed,
                                      static_cast<int>(service.LastError()));
        return false;
    }
    ReportInformation(TrevaloMessages::kServiceUninstalled);
    // The service is deleted; the uninstall has succeeded only when its event
    // source's key has gone too.
    return RemoveEventSourceKey(m_displayName.c_str());
}
