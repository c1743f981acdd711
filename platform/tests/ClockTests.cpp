/*
 * Checks the 32-bit tick helpers: TickReached stays right across the counter's wrap and treats 0
 * as no deadline, and TickDeadline never yields 0. SetClock installs a ManualClock that drives
 * NowMs, GetTickCount and SleepMs.
 */
#include "Clock.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Clock, tick_deadlines_compare_across_the_wrap)
{
    struct Case {
        uint32_t now;
        uint32_t deadline;
        bool reached;
    } cases[] = {
        {100, 0, false},                    // no deadline
        {0, 0, false},
        {99, 100, false},
        {100, 100, true},
        {101, 100, true},
        {0xFFFFFFF0u, 0x00000010u, false},  // deadline past the wrap, not yet
        {0x00000010u, 0x00000010u, true},   // reached after the wrap
        {0x00000005u, 0xFFFFFFF0u, true},   // deadline before the wrap, now after it
        {0x7FFFFFFFu, 0xFFFFFFFFu, false},
    };
    // The last case is half the range apart: 0x7FFFFFFF − 0xFFFFFFFF wraps to 0x80000000, which
    // counts as not yet reached.
    for (const auto& c : cases)
        EXPECT_EQ(TickReached(c.now, c.deadline), c.reached) << c.now << " " << c.deadline;
}

TEST(Clock, deadlines_are_never_zero)
{
    // 0xFFFFFFFF + 1 wraps to 0, the no-deadline value, so 1 is given instead; 0xFFFFFF00 + 0x200
    // wraps to 0x100, which is kept.
    EXPECT_EQ(TickDeadline(0xFFFFFFFFu, 1), 1u);
    EXPECT_EQ(TickDeadline(0xFFFFFF00u, 0x200), 0x100u);
    EXPECT_EQ(TickDeadline(10, 500), 510u);
}

TEST(Clock, manual_clock_drives_time_and_tick_count)
{
    // The clock starts 5 ms short of the wrap, so the deadline lands at tick 4. After 6 ms the
    // tick reads 0, and 4 ms more reach the deadline.
    ManualClock manual(0xFFFFFFFFull - 5);
    SetClock(&manual);
    const uint32_t deadline = TickDeadline(GetTickCount(), 10);
    EXPECT_FALSE(TickReached(GetTickCount(), deadline));
    SleepMs(6); // wraps the 32-bit view
    EXPECT_EQ(NowMs(), 0x100000000ull);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_FALSE(TickReached(GetTickCount(), deadline));
    manual.Advance(4);
    EXPECT_TRUE(TickReached(GetTickCount(), deadline));
    // With no manual clock, the real time source is back, and it never runs backwards between two
    // reads.
    SetClock(nullptr);
    const uint64_t a = NowMs();
    const uint64_t b = NowMs();
    EXPECT_LE(a, b);
}
