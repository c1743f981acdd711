// The service frame's object: one per process, named after the service. It
// connects the program to the service control manager, reports the service's
// status, turns controls into calls of its virtual operations, installs and
// uninstalls the service and reports its event-log entries. It also owns the
// readers of the service's settings, because the settings key's path holds the
// service name.
//
// The virtual operations, in the order of the class's table (the base's
// behaviour in brackets):
//   0 OnControl (dispatch)            9 OnPowerLogEvent (nothing)
//   1 Main, the run operation (nothing) 10 StartDispatcher
//   2 OnStop (event 0x40000004)       11 Install
//   3 OnPause (event 0x40000005)      12 Uninstall
//   4 OnContinue (event 0x40000006)   13 DebugRun
//   5 ReportStatus                    14 ShowUsage (nothing)
//   6 OnShutdown (event 0x4000000B)   15 ShowStatus (nothing)
//   7 OnUserControl (nothing)         16 OnDeviceArrival (nothing)
//   8 OnPowerResumeAutomatic (nothing)
#pragma once

#include "CEventLogSource.h"
#include "CNTServiceCommandLineInfo.h"
#include "ServiceSettings.h"

#include "registry/Registry.h"
#include "scm/ServiceDispatcher.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CNTService {
public:
    // Stores the names and the accept mask, sets the state to stopped, makes
    // this the process's service object and registers the event-log source
    // under the display name.
    CNTService(const char* serviceName, const char* displayName, uint32_t controlsAccepted,
               const char* description);
    virtual ~CNTService();
    CNTService(const CNTService&) = delete;
    CNTService& operator=(const CNTService&) = delete;

    // The process's service object, null when there is none.
    static CNTService* Instance();

    // Table of virtual operations.
    virtual void OnControl(uint32_t code, uint32_t eventType, void* eventData);
    virtual void Main(uint32_t argc, char** argv);
    virtual void OnStop();
    virtual void OnPause();
    virtual void OnContinue();
    virtual bool ReportStatus();
    virtual void OnShutdown();
    virtual void OnUserControl(uint32_t code);
    virtual void OnPowerResumeAutomatic();
    virtual void OnPowerLogEvent(uint32_t powerEvent);
    virtual bool StartDispatcher();
    virtual bool Install();
    virtual bool Uninstall();
    virtual void DebugRun();
    virtual void ShowUsage();
    virtual void ShowStatus();
    virtual void OnDeviceArrival();

    // Walks the arguments after the program name: one that begins with '-' or
    // '/' is compared, in any case and without that character, with install,
    // remove or uninstall, debug, status, help or ?; the last match decides.
    void ParseCommandLine(int argc, const char* const* argv, CNTServiceCommandLineInfo& info) const;
    // Acts on the kind; the result of the action.
    bool ProcessCommand(const CNTServiceCommandLineInfo& info);

    // Registers HandlerEx for the service and keeps the status handle.
    bool RegisterHandler();
    // Stores the state and reports it: own process, accept mask 0 while start
    // pending and the stored mask otherwise.
    bool SetStatus(uint32_t state, uint32_t win32ExitCode, uint32_t serviceExitCode, uint32_t checkPoint,
                   uint32_t waitHint);
    // The report SetStatus makes for these values.
    platform::scm::ServiceStatus MakeStatus(uint32_t state, uint32_t win32ExitCode, uint32_t serviceExitCode,
                                            uint32_t checkPoint, uint32_t waitHint) const;

    // Entry points the service manager calls: the service's thread, and the
    // control handler on the dispatcher thread (always answers 0).
    static void ServiceMain(uint32_t argc, char** argv);
    static uint32_t HandlerEx(uint32_t control, uint32_t eventType, void* eventData, void* context);

    // Asks the service manager to stop the installed service when it runs and
    // waits (at most 20 s) until it has stopped. True when it is not running
    // afterwards.
    bool StopInstalledService();

    uint32_t CurrentState() const;
    platform::scm::StatusHandle StatusHandle() const { return m_statusHandle; }
    // The frame's lock over the state and its reports (recursive).
    std::recursive_mutex& StatusLock() { return m_statusLock; }
    CEventLogSource& EventLog() { return m_eventLogSource; }
    // Reports an information entry with the display name as its text.
    bool ReportInformation(uint32_t eventId);

    const std::string& ServiceName() const { return m_serviceName; }
    const std::string& DisplayName() const { return m_displayName; }
    const std::string& Description() const { return m_description; }
    uint32_t ControlsAccepted() const { return m_controlsAccepted; }

    // HKLM\SYSTEM\CurrentControlSet\Services\<name>\Parameters, made when missing.
    bool OpenParametersKey(platform::reg::Key& out) const;
    // A section of Parameters (one or two levels, "Settings\3"), made when missing.
    bool OpenParameterSection(const std::string& section, platform::reg::Key& out) const;

    // Each reader opens and closes its keys on every call, so a value changed by
    // the configuration program counts at the next read. A read that fails in
    // any way yields the default.
    uint32_t GetParameterDword(const std::string& section, const std::string& name, uint32_t defaultValue) const;
    std::string GetParameterString(const std::string& section, const std::string& name,
                                   const std::string& defaultValue) const;
    bool GetParameterBinary(const std::string& section, const std::string& name, std::vector<uint8_t>& out) const;

    uint32_t GetParameter(const DwordSetting& s) const { return GetParameterDword(s.section, s.name, s.defaultValue); }
    std::string GetParameter(const StringSetting& s) const
    {
        return GetParameterString(s.section, s.name, s.defaultValue);
    }

protected:
    platform::scm::StatusHandle m_statusHandle = 0;
    uint32_t m_controlsAccepted;
    uint32_t m_currentState = 1;
    std::string m_serviceName;
    std::string m_displayName;
    std::string m_description;
    CEventLogSource m_eventLogSource;
    mutable std::recursive_mutex m_statusLock;
};
