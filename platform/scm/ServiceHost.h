// The service host: the process StartService starts for one service. It runs
// the service's program, lets the program's dispatcher connect back over
// run/scm/<name>.sock (only the process it started is taken as the program;
// controllers must run as our user or root), passes controls to it one at a
// time, records every status report in run/scm/<name>.status, and carries out
// the failure actions when the program ends without reporting stopped: action
// n answers the n-th failure, so one restart action restarts the program once,
// after its delay. It ends when the program has ended, removing the record
// when the service was marked for deletion meanwhile.
#pragma once

#include "ServiceControl.h"

#include <cstdint>

namespace platform::scm {

// The program `servicehost --ready-fd FD NAME [ARG...]`: forks, the parent
// returns at once and the child serves the service. The child writes one
// 32-bit result to FD when the program's dispatcher has connected (0) or the
// start failed (an error code of StartService), and closes it.
int RunServiceHost(int argc, char** argv);

// Whether a service in `status` takes `control` now: 0, or 1062 (not
// running), 1061 (starting or stopping), 1052 (not accepted).
uint32_t CheckControl(const ServiceStatus& status, uint32_t control);

} // namespace platform::scm
