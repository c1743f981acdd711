// A stand-in for the boarding-gate-reader module: records the calls the
// service makes, and lets a test report a reader as gone (HasABGRStopped).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace {
// Guards g_calls. The counters and flags are atomics and need no lock.
std::mutex g_lock;
std::string g_calls;
std::atomic<int32_t> g_stopped {0};
std::atomic<int32_t> g_stopResult {1};
std::atomic<int32_t> g_polls {0};

void Record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Calls are kept as one text, each followed by ';'.
    g_calls += call + ";";
}
} // namespace

extern "C" {
int32_t RunBGR(const char* arguments)
{
    Record(std::string("RunBGR(") + (arguments != nullptr ? arguments : "null") + ")");
    return 1;
}
int32_t StopBGR(void)
{
    Record("StopBGR");
    return g_stopResult.load();
}
int32_t DisconnectBGR(void)
{
    Record("DisconnectBGR");
    return 1;
}
int32_t HasABGRStopped(void)
{
    ++g_polls;
    // exchange(0) reports a stop once for each BgrStubRaiseStopped: the next poll after a raise
    // returns 1 and later polls return 0.
    return g_stopped.exchange(0);
}
int32_t IsBGRS(const char* devicePath)
{
    Record(std::string("IsBGRS(") + (devicePath != nullptr ? devicePath : "null") + ")");
    return 0;
}
int32_t AttachBGR(const char* devicePath, int32_t deviceDescriptor)
{
    Record(std::string("AttachBGR(") + (devicePath != nullptr ? devicePath : "null") + "," +
           std::to_string(deviceDescriptor) + ")");
    return 1;
}

// For the tests.
void BgrStubCalls(char* out, size_t size)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (size == 0)
        return;
    // Copies at most size-1 characters, so out always ends with a zero. A longer record is cut
    // short, and size 0 writes nothing.
    const size_t n = g_calls.size() < size - 1 ? g_calls.size() : size - 1;
    g_calls.copy(out, n);
    out[n] = '\0';
}
void BgrStubReset(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.clear();
    g_stopped = 0;
    // StopBGR goes back to returning 1 after a reset.
    g_stopResult = 1;
    g_polls = 0;
}
void BgrStubRaiseStopped(void) { g_stopped = 1; }
void BgrStubSetStopResult(int32_t result) { g_stopResult = result; }
int32_t BgrStubPolls(void) { return g_polls.load(); }
}
