// The service program's side of the service control manager: the dispatcher
// that connects the program to its service host, the control handler it
// calls, and the status reports the program makes.
//
// The program's main thread calls StartServiceCtrlDispatcher, which connects
// to the host named by $TARSEL_SERVICE_SOCKET (set by the service host), runs
// the service's main function on a thread of its own, and then serves controls
// on the calling thread (the dispatcher thread) until the service reports
// stopped. Started without a service host it fails with 1063, unless systemd
// started it (NOTIFY_SOCKET set): then it runs the service the same way, takes
// SIGTERM as stop, and controls come only from inside the process.
//
// With NOTIFY_SOCKET set every status report also goes to systemd (READY=1,
// STOPPING=1, STATUS=...).
#pragma once

#include "ServiceControl.h"

#include <cstddef>
#include <cstdint>

namespace platform::scm {

using ServiceMainFunction = void (*)(uint32_t argc, char** argv);
using HandlerExFunction = uint32_t (*)(uint32_t control, uint32_t eventType, void* eventData, void* context);
using StatusHandle = uint32_t;

struct ServiceTableEntry {
    const char* serviceName;
    ServiceMainFunction serviceProc;
};

// Runs the dispatcher; `table` ends with an entry whose name is null. True
// when the service ran and has reported stopped (its main function has
// returned, or 10 s have passed since the report). False with LastError():
// 1063 without a host or systemd, 1083 when the table lacks the service the
// host runs, 1056 when a dispatcher already runs in this process.
bool StartServiceCtrlDispatcher(const ServiceTableEntry* table);

// Registers the handler of the dispatched service; 0 with LastError() 1063
// when no dispatcher runs, 1083 for another service's name.
StatusHandle RegisterServiceCtrlHandlerEx(const char* serviceName, HandlerExFunction handler, void* context);

// Reports the service's status to its host (and to systemd). Safe from any
// thread. False with LastError() 6 for a handle that is not the registered one.
bool SetServiceStatus(StatusHandle handle, const ServiceStatus& status);

// The entry for event sources inside the service process (device arrival and
// removal, power events): queues a control with its event type and a copy of
// up to kMaxEventData bytes of event data for the dispatcher thread, which
// hands it to the service's handler as if the host had sent it, in the order
// posted. Safe from any thread; it does not wait for the handler. The data
// pointer the handler gets is valid only during the call. A control posted
// before the service has registered its handler waits for it.
// False with LastError() 1062 when no dispatcher runs in this process, 87 for
// data that is too long.
bool PostServiceControl(uint32_t control, uint32_t eventType, const void* eventData = nullptr,
                        size_t eventDataSize = 0);

} // namespace platform::scm
