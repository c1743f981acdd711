/*
 * The process clock: the system clock reads CLOCK_MONOTONIC in whole milliseconds, and every free
 * function reads or sleeps through whichever clock SetClock last installed.
 */
#include "Clock.h"

#include <thread>
#include <time.h>

namespace platform {

uint64_t SystemClock::NowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SystemClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ManualClock::SleepMs(uint32_t ms)
{
    // Sleeping only moves the manual clock forward, so a loop that waits on a deadline reaches it
    // at once instead of stalling the test.
    m_now.fetch_add(ms);
    std::this_thread::yield();
}

namespace {
SystemClock g_systemClock;
// Starts on the system clock, so the time is valid before any SetClock.
std::atomic<Clock*> g_clock {&g_systemClock};
} // namespace

Clock& CurrentClock() { return *g_clock.load(); }
void SetClock(Clock* clock) { g_clock.store(clock != nullptr ? clock : &g_systemClock); }
uint64_t NowMs() { return CurrentClock().NowMs(); }
void SleepMs(uint32_t ms) { CurrentClock().SleepMs(ms); }
uint32_t GetTickCount() { return static_cast<uint32_t>(NowMs()); }

} // namespace platform
