// A stand-in for the AEA print module: counts the calls of RunPrinters.
#include <atomic>
#include <cstdint>
#include <cstring>

namespace {
std::atomic<int32_t> g_runs {0};
std::atomic<int32_t> g_emptyArguments {0};
} // namespace

extern "C" {
int32_t RunPrinters(const char* arguments)
{
    ++g_runs;
    if (arguments != nullptr && std::strlen(arguments) == 0)
        ++g_emptyArguments;
    return 1;
}

// For the tests: calls so far, and how many had an empty text.
int32_t DocketryStubRuns(void) { return g_runs.load(); }
int32_t DocketryStubEmptyArguments(void) { return g_emptyArguments.load(); }
void DocketryStubReset(void)
{
    g_runs = 0;
    g_emptyArguments = 0;
}
}
