// One injectable clock for the whole process: 64-bit monotonic milliseconds.
// Where the system keeps a 32-bit tick count, deadlines are compared by signed
// difference so nothing freezes when the count wraps after 49.7 days.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// Monotonic time (CLOCK_MONOTONIC) and real sleeps.
class SystemClock : public Clock {
public:
    uint64_t NowMs() override;
    void SleepMs(uint32_t ms) override;
};

// A clock that tests drive: time moves only by Set and Advance; a sleep
// advances the clock by its length and yields the processor.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t startMs = 0) : m_now(startMs) {}
    uint64_t NowMs() override { return m_now.load(); }
    void SleepMs(uint32_t ms) override;
    void Set(uint64_t ms) { m_now.store(ms); }
    void Advance(uint64_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<uint64_t> m_now;
};

// The process's clock; SetClock(nullptr) returns to the system clock. The
// caller keeps a clock it sets alive until it is replaced.
Clock& CurrentClock();
void SetClock(Clock* clock);

uint64_t NowMs();
void SleepMs(uint32_t ms);

// The low 32 bits of NowMs(): the tick count the system stores in deadlines.
uint32_t GetTickCount();

// True when the 32-bit deadline has been reached at tick `now`. A deadline of
// 0 means none and is never reached. Correct across the wrap as long as the
// deadline lies less than 2^31 ms from now.
inline bool TickReached(uint32_t now, uint32_t deadline)
{
    return deadline != 0 && static_cast<int32_t>(now - deadline) >= 0;
}

// A deadline `ms` from `now`; never 0, so it is never taken for "none".
inline uint32_t TickDeadline(uint32_t now, uint32_t ms)
{
    const uint32_t d = now + ms;
    return d == 0 ? 1 : d;
}

} // namespace platform
