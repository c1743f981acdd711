// The service control manager: service records, starting services, passing
// them controls and reading their status, with the Win32 values and error
// codes the system logs and tests.
//
// A service record is the registry key
//   HKLM\SYSTEM\CurrentControlSet\Services\<name>
// with the values ImagePath, Type, Start, ErrorControl, DisplayName, ObjectName
// (and Description, FailureActions, DeleteFlag when set). A key without Type is
// no service (the service's own Parameters key may exist before it is
// installed).
//
// Starting a service starts a service host (the program `servicehost` of the
// program directory) that outlives the caller. It runs the record's ImagePath,
// lets the program's dispatcher connect back over run/scm/<name>.sock, passes
// it controls, records every status report in run/scm/<name>.status, and
// carries out the failure actions when the program ends without reporting
// stopped. See ServiceDispatcher.h for the program's side.
//
// Handles are ids in a process-wide table (0 for none). Every call that fails
// leaves its Win32 error code for LastError() on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::scm {

// Error codes.
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorDependentServicesRunning = 1051;
constexpr uint32_t kErrorInvalidServiceControl = 1052;
constexpr uint32_t kErrorServiceRequestTimeout = 1053;
constexpr uint32_t kErrorServiceNoThread = 1054;
constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
constexpr uint32_t kErrorServiceDisabled = 1058;
constexpr uint32_t kErrorServiceDoesNotExist = 1060;
constexpr uint32_t kErrorServiceCannotAcceptCtrl = 1061;
constexpr uint32_t kErrorServiceNotActive = 1062;
constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;
constexpr uint32_t kErrorDatabaseDoesNotExist = 1065;
constexpr uint32_t kErrorProcessAborted = 1067;
constexpr uint32_t kErrorServiceMarkedForDelete = 1072;
constexpr uint32_t kErrorServiceExists = 1073;
constexpr uint32_t kErrorServiceNeverStarted = 1077;
constexpr uint32_t kErrorDuplicateServiceName = 1078;
constexpr uint32_t kErrorServiceNotInExe = 1083;
constexpr uint32_t kErrorRemoteUnavailable = 1722;

// Access rights of the manager.
constexpr uint32_t kScManagerConnect = 0x0001;
constexpr uint32_t kScManagerCreateService = 0x0002;
constexpr uint32_t kScManagerEnumerateService = 0x0004;
constexpr uint32_t kScManagerLock = 0x0008;
constexpr uint32_t kScManagerAllAccess = 0xF003F;

// Access rights of a service.
constexpr uint32_t kServiceQueryConfig = 0x0001;
constexpr uint32_t kServiceChangeConfig = 0x0002;
constexpr uint32_t kServiceQueryStatus = 0x0004;
constexpr uint32_t kServiceStart = 0x0010;
constexpr uint32_t kServiceStop = 0x0020;
constexpr uint32_t kServicePauseContinue = 0x0040;
constexpr uint32_t kServiceInterrogate = 0x0080;
constexpr uint32_t kServiceUserDefinedControl = 0x0100;
constexpr uint32_t kDelete = 0x10000;
constexpr uint32_t kServiceAllAccess = 0xF01FF;

// Service types, start types, error controls.
constexpr uint32_t kServiceWin32OwnProcess = 0x10;
constexpr uint32_t kServiceInteractiveProcess = 0x100;
constexpr uint32_t kServiceBootStart = 0;
constexpr uint32_t kServiceSystemStart = 1;
constexpr uint32_t kServiceAutoStart = 2;
constexpr uint32_t kServiceDemandStart = 3;
constexpr uint32_t kServiceDisabled = 4;
constexpr uint32_t kServiceErrorIgnore = 0;
constexpr uint32_t kServiceErrorNormal = 1;

// States.
constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStartPending = 2;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;
constexpr uint32_t kServiceContinuePending = 5;
constexpr uint32_t kServicePausePending = 6;
constexpr uint32_t kServicePaused = 7;

// Controls and the accept bits that let them through.
constexpr uint32_t kControlStop = 1;
constexpr uint32_t kControlPause = 2;
constexpr uint32_t kControlContinue = 3;
constexpr uint32_t kControlInterrogate = 4;
constexpr uint32_t kControlShutdown = 5;
constexpr uint32_t kControlDeviceEvent = 11;
constexpr uint32_t kControlPowerEvent = 13;
constexpr uint32_t kAcceptStop = 0x01;
constexpr uint32_t kAcceptPauseContinue = 0x02;
constexpr uint32_t kAcceptShutdown = 0x04;
constexpr uint32_t kAcceptPowerEvent = 0x40;

// Device event types (control 11) and power event types (control 13).
constexpr uint32_t kDbtDeviceArrival = 0x8000;
constexpr uint32_t kDbtDeviceRemoveComplete = 0x8004;
constexpr uint32_t kPbtApmResumeAutomatic = 18;

// Failure action types.
constexpr uint32_t kScActionNone = 0;
constexpr uint32_t kScActionRestart = 1;

// The largest event data a control carries.
constexpr size_t kMaxEventData = 1024;

struct ServiceStatus {
    uint32_t serviceType = 0;
    uint32_t currentState = 0;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

struct FailureAction {
    uint32_t type = kScActionNone;
    uint32_t delayMs = 0;
};

struct FailureActions {
    uint32_t resetPeriodSec = 0;
    std::vector<FailureAction> actions;
};

using ScHandle = uint32_t;

// The error code of the last failed call on this thread.
uint32_t LastError();
void SetLastError(uint32_t error);

// Opens the manager of the local machine (machine null, empty, "." or
// "localhost"; others fail with 1722). The database must be null or
// "ServicesActive" (1065 otherwise).
ScHandle OpenSCManager(const char* machine, const char* database, uint32_t rights);

// Creates the record; the handle is opened with `rights`. Fails with 1073 when
// the service exists, 1072 when a service of that name is marked for deletion,
// 1078 when another service has that display name, 123 for a name that cannot
// be a service name, 5 without kScManagerCreateService. Where systemd runs the
// service's unit is written too (SystemdUnit.h).
ScHandle CreateService(ScHandle manager, const char* name, const char* displayName, uint32_t rights,
                       uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                       const char* binaryPath, const char* loadOrderGroup, uint32_t* tagId,
                       const char* dependencies, const char* account, const char* password);

// 1060 when there is no such service.
ScHandle OpenService(ScHandle manager, const char* name, uint32_t rights);

// Marks the service for deletion. A stopped service's record goes at once; a
// running one keeps it (with DeleteFlag = 1) until it stops. 1072 when it is
// already marked.
bool DeleteService(ScHandle service);

// Starts the service host with the service's program and returns once the
// program's dispatcher has connected (state start pending). 1056 when it runs,
// 1058 when disabled, 1072 when marked for deletion, 1053 when the program
// did not connect (it ended first, or 30 s passed), 2 when the program or the
// service host cannot be found.
bool StartService(ScHandle service, uint32_t argc, const char* const* argv);

// Sends a control (with an event type, and event data of up to kMaxEventData
// bytes) and waits for the service's handler; `status` gets the status after
// it. 1062 when the service is not running, 1061 while it is starting or
// stopping, 1052 when it does not accept the control now, 87 for code 0 or
// above 255, 5 without the right the control needs, 1053 when the handler
// does not answer within 30 s.
bool ControlService(ScHandle service, uint32_t control, ServiceStatus& status, uint32_t eventType = 0,
                    const void* eventData = nullptr, size_t eventDataSize = 0);

// The last status the service reported. A service that never ran is stopped
// with exit code 1077; one whose host is gone without a final report is
// stopped with 1067.
bool QueryServiceStatus(ScHandle service, ServiceStatus& status);

// Writes the failure actions (FailureActions value of the record).
bool ChangeServiceFailureActions(ScHandle service, const FailureActions& actions);
bool QueryServiceFailureActions(ScHandle service, FailureActions& actions);

// The record's configuration.
struct ServiceConfig {
    uint32_t serviceType = 0;
    uint32_t startType = 0;
    uint32_t errorControl = 0;
    std::string binaryPath;
    std::string displayName;
};
bool QueryServiceConfig(ScHandle service, ServiceConfig& config);

// The database lock: one holder at a time across processes (1055,
// ERROR_SERVICE_DATABASE_LOCKED, when another holds it). Returns a lock handle.
ScHandle LockServiceDatabase(ScHandle manager);
bool UnlockServiceDatabase(ScHandle lock);

bool CloseServiceHandle(ScHandle handle);

// The name a service is known by (the record's key name), empty when the
// handle is no service handle.
std::string ServiceNameOf(ScHandle service);

// Internals shared by the tool, the host and the tests.
// The registry path of a service record below HKLM.
std::string ServiceKeyPath(const std::string& name);
// True for a name a service may have: 1 to 80 characters, no '/', '\\',
// control characters, and not "." or "..".
bool ValidServiceName(const std::string& name);
// run/scm/<name in lower case> + suffix (".sock", ".lock", ".status").
std::string RuntimePath(const std::string& name, const char* suffix);
// Splits an ImagePath into an argument vector: a leading quoted part is the
// program (quotes removed); otherwise words are split at blanks. Quoted words
// keep their blanks. Empty when the text holds no program.
std::vector<std::string> SplitCommandLine(const std::string& line);
// The FailureActions value's bytes and back: reset period, reboot message,
// command, action count, action pointer (32-bit each), then the actions as
// (type, delay) pairs. False for data that does not hold what it claims.
std::vector<uint8_t> EncodeFailureActions(const FailureActions& actions);
bool DecodeFailureActions(const std::vector<uint8_t>& data, FailureActions& out);
// Reads and writes the status file of a service.
bool ReadStatusFile(const std::string& name, ServiceStatus& status);
bool WriteStatusFile(const std::string& name, const ServiceStatus& status);
// Every report of the service's latest run, oldest first, one line each in
// run/scm/<name>.history (emptied when it passes 256 KiB).
bool AppendStatusHistory(const std::string& name, const ServiceStatus& status);
std::vector<ServiceStatus> ReadStatusHistory(const std::string& name);
// Removes a record with everything below it, its unit and its status file.
void RemoveServiceRecord(const std::string& name);
// True while a service host holds the service's lock.
bool HostRunning(const std::string& name);

} // namespace platform::scm
