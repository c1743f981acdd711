/*
 * Sets up the stop flag that SIGTERM and SIGINT raise, and opens the optional append-mode log.
 */
#include "ProgramSupport.h"

#include <csignal>

namespace hidsim {

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int)
{
    g_stop = true;
}

} // namespace

void StopOnSignals()
{
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool>& StopRequested()
{
    return g_stop;
}

bool OpenLog(const std::string& path, LogFile& out)
{
    // Reset first, so an empty path or a failed open leaves out null, never an earlier file.
    out.reset();
    if (path.empty())
        return true;
    out.reset(std::fopen(path.c_str(), "a"));
    return out != nullptr;
}

} // namespace hidsim
