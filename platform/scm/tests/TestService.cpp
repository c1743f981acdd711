// A service program for the service manager's tests. Its first argument
// chooses how it behaves:
//   run          reports running at once, stops on stop
//   slow-start   stays start pending until <root>/proceed exists
//   crash-once   the first run ends without reporting stopped; later runs run
//   crash-always every run ends without reporting stopped
//   post         once running, posts device arrival (with data) from another thread
//   post-early   posts control 200 before it registers its handler
// Each start appends "start" to <root>/starts.log; each control the handler
// gets appends "CODE EVENTTYPE DATA" to <root>/controls.log. The handler takes
// 300 ms over control 250 and answers it with 1234; it answers the others with 0.
#include "Root.h"
#include "scm/ServiceDispatcher.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform::scm;

namespace {

std::string g_mode;
StatusHandle g_handle = 0;
std::atomic<bool> g_stop {false};

void Append(const char* file, const std::string& line)
{
    FILE* f = std::fopen((platform::RootDirectory() + "/" + file).c_str(), "ae");
    if (f != nullptr) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

void Report(uint32_t state, uint32_t accepted)
{
    ServiceStatus s;
    s.serviceType = kServiceWin32OwnProcess;
    s.currentState = state;
    s.controlsAccepted = state == kServiceStartPending ? 0 : accepted;
    SetServiceStatus(g_handle, s);
}

uint32_t Handler(uint32_t control, uint32_t eventType, void* data, void*)
{
    char line[1200];
    std::snprintf(line, sizeof line, "%u %u %s", control, eventType,
                  data != nullptr ? static_cast<const char*>(data) : "-");
    Append("controls.log", line);
    if (control == kControlStop) {
        Report(kServiceStopPending, 0);
        g_stop = true;
    }
    if (control == 250) {
        usleep(300000);
        return 1234;
    }
    return 0;
}

void Main(uint32_t, char**)
{
    if (g_mode == "post-early")
        PostServiceControl(200, 7);
    g_handle = RegisterServiceCtrlHandlerEx("TestSvc", Handler, nullptr);
    Append("starts.log", "start");
    Report(kServiceStartPending, 0);
    const std::string marker = platform::RootDirectory() + "/crashed";
    struct stat st {};
    if (g_mode == "crash-always" || (g_mode == "crash-once" && stat(marker.c_str(), &st) != 0)) {
        Append("crashed", "x");
        _exit(3);
    }
    if (g_mode == "slow-start")
        while (stat((platform::RootDirectory() + "/proceed").c_str(), &st) != 0)
            usleep(10000);
    Report(kServiceRunning, kAcceptStop | kAcceptShutdown | kAcceptPowerEvent);
    if (g_mode == "post") {
        std::thread([] {
            const char path[] = "\\\\?\\hid#vid_0db5&pid_0139";
            PostServiceControl(kControlDeviceEvent, kDbtDeviceArrival, path, sizeof path);
        }).join();
    }
    while (!g_stop)
        usleep(5000);
    Report(kServiceStopped, 0);
}

} // namespace

int main(int argc, char** argv)
{
    g_mode = argc > 1 ? argv[1] : "run";
    const ServiceTableEntry table[] = {{"TestSvc", Main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcher(table)) {
        std::printf("dispatcher failed %u\n", LastError());
        return static_cast<int>(LastError() & 0xff);
    }
    return 0;
}
