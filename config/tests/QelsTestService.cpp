// A service program named Trevalo for the configuration program's tests:
//   run           reports running at once and stops on stop
//   slow-stop MS  takes MS milliseconds between the stop request and stopped
// Each start appends "start" and each stop request "stop" to
// <root>/service-calls.log.
#include "Root.h"
#include "scm/ServiceDispatcher.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace platform::scm;

namespace {

StatusHandle g_handle = 0;
std::atomic<bool> g_stop {false};
unsigned g_stopMs = 0;

void Append(const char* line)
{
    FILE* f = std::fopen((platform::RootDirectory() + "/service-calls.log").c_str(), "ae");
    if (f != nullptr) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

void Report(uint32_t state)
{
    ServiceStatus s;
    s.serviceType = kServiceWin32OwnProcess;
    s.currentState = state;
    s.controlsAccepted = state == kServiceRunning ? kAcceptStop : 0;
    SetServiceStatus(g_handle, s);
}

uint32_t Handler(uint32_t control, uint32_t, void*, void*)
{
    if (control == kControlStop) {
        Append("stop");
        Report(kServiceStopPending);
        g_stop = true;
    }
    return 0;
}

void Main(uint32_t, char**)
{
    g_handle = RegisterServiceCtrlHandlerEx("Trevalo", Handler, nullptr);
    Append("start");
    Report(kServiceRunning);
    while (!g_stop)
        usleep(5000);
    usleep(g_stopMs * 1000);
    Report(kServiceStopped);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "run";
    if (mode == "slow-stop" && argc > 2)
        g_stopMs = static_cast<unsigned>(std::atoi(argv[2]));
    const ServiceTableEntry table[] = {{"Trevalo", Main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcher(table) ? 0 : 1;
}
