// Stopwatches and time-outs of the engine, on the process's injectable clock.
// 70 stopwatches and 50 time-out slots, each used by one thread; calls with
// ids out of range do nothing (and report 0).
#pragma once

#include <cstdint>

constexpr int kStopwatchCount = 70;
constexpr int kTimeoutCount = 50;

void StopwatchStart(int id);      // ignored while the id's latch is set
void StopwatchStartOnce(int id);  // starts unless latched, then latches
void StopwatchClearLatch(int id);
void StopwatchSetLatch(int id);
void StopwatchStop(int id);       // only a running stopwatch takes the stop
// Stop minus start, in milliseconds when inMilliseconds is non-zero, else in
// seconds.
double StopwatchElapsed(int id, uint8_t inMilliseconds);

void TimeoutSet(int slot, double milliseconds);
void TimeoutStart(int slot);
// 1 when more than the limit has passed since the start, else 0; a slot never
// started counts from 0 and so reads as expired.
uint8_t TimeoutExpired(int slot);

// Clears both tables (the library's load; tests).
void ResetTimingTables();
