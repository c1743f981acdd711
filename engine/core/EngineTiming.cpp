/*
 * Keeps fixed arrays of stopwatches and time-out slots indexed by id and reads them against the
 * platform's millisecond clock. A stopwatch records a start and a stop; its latch blocks restarts,
 * so StartOnce keeps the first start until ClearLatch. A time-out slot pairs a start count with a
 * limit, and expiry compares the elapsed count against that limit.
 */
#include "EngineTiming.h"

#include "Clock.h"

#include <atomic>

namespace {

// The clock counts milliseconds, so a count is a millisecond. The tables have
// no lock: each id and slot has one user thread.
constexpr double kTicksPerMs = 1.0;

struct StopwatchTable {
    // Non-zero while the stopwatch is between a start and a stop.
    uint8_t running[kStopwatchCount] = {};
    // Non-zero to make StopwatchStart ignore this id.
    uint8_t latched[kStopwatchCount] = {};
    int64_t start[kStopwatchCount] = {};
    int64_t stop[kStopwatchCount] = {};
};

struct TimeoutTable {
    int64_t start[kTimeoutCount] = {};
    int64_t limit[kTimeoutCount] = {};
};

StopwatchTable g_stopwatches;
TimeoutTable g_timeouts;

int64_t Count() { return static_cast<int64_t>(platform::NowMs()); }
bool ValidStopwatch(int id) { return id >= 0 && id < kStopwatchCount; }
bool ValidSlot(int slot) { return slot >= 0 && slot < kTimeoutCount; }

} // namespace

void StopwatchStart(int id)
{
    if (!ValidStopwatch(id) || g_stopwatches.latched[id])
        return;
    g_stopwatches.start[id] = Count();
    g_stopwatches.running[id] = 1;
}

void StopwatchStartOnce(int id)
{
    if (!ValidStopwatch(id))
        return;
    if (!g_stopwatches.latched[id])
        StopwatchStart(id);
    // The latch is set whether or not a start happened, so later StartOnce and Start calls leave
    // the first start in place.
    g_stopwatches.latched[id] = 1;
}

void StopwatchClearLatch(int id)
{
    if (ValidStopwatch(id))
        g_stopwatches.latched[id] = 0;
}

void StopwatchSetLatch(int id)
{
    if (ValidStopwatch(id))
        g_stopwatches.latched[id] = 1;
}

void StopwatchStop(int id)
{
    // The clock is read before any checks, so the recorded stop is as close to the call as
    // possible.
    const int64_t now = Count();
    if (!ValidStopwatch(id) || !g_stopwatches.running[id])
        return;
    g_stopwatches.stop[id] = now;
    g_stopwatches.running[id] = 0;
}

double StopwatchElapsed(int id, uint8_t inMilliseconds)
{
    if (!ValidStopwatch(id))
        return 0;
    // Example: start 1000 and stop 1250 give 250 ms, or 0.25 s when inMilliseconds is 0.
    const double ms = static_cast<double>(g_stopwatches.stop[id] - g_stopwatches.start[id]) / kTicksPerMs;
    return inMilliseconds ? ms : ms / 1000.0;
}

void TimeoutSet(int slot, double milliseconds)
{
    if (ValidSlot(slot))
        g_timeouts.limit[slot] = static_cast<int64_t>(kTicksPerMs * milliseconds);
}

void TimeoutStart(int slot)
{
    if (ValidSlot(slot))
        g_timeouts.start[slot] = Count();
}

uint8_t TimeoutExpired(int slot)
{
    if (!ValidSlot(slot))
        return 0;
    // The comparison is strict: with a limit of 100, a slot started at 5000 expires from count
    // 5101 onward.
    return Count() - g_timeouts.start[slot] > g_timeouts.limit[slot] ? 1 : 0;
}

void ResetTimingTables()
{
    // Assigning freshly value-initialised tables zeroes every start, stop, limit and flag.
    g_stopwatches = StopwatchTable {};
    g_timeouts = TimeoutTable {};
}
