/*
 * Tests the stopwatch and timeout tables against a manual clock, so every elapsed time is exact.
 * Each test gets a fixture that installs the clock at 1000 ms and clears the tables first, then
 * unhooks the clock when the test ends.
 */
#include "EngineTiming.h"

#include "Clock.h"

#include <gtest/gtest.h>

namespace {

struct EngineTiming : ::testing::Test {
    platform::ManualClock clock {1000};
    EngineTiming()
    {
        platform::SetClock(&clock);
        ResetTimingTables();
    }
    ~EngineTiming() override { platform::SetClock(nullptr); }
};

} // namespace

TEST_F(EngineTiming, stopwatch_spans_in_seconds_and_milliseconds)
{
    StopwatchStart(47);
    // 250 ms on the clock reads 0.25 in unit 0 and 250.0 in unit 1.
    clock.Advance(250);
    StopwatchStop(47);
    EXPECT_DOUBLE_EQ(StopwatchElapsed(47, 0), 0.25);
    EXPECT_DOUBLE_EQ(StopwatchElapsed(47, 1), 250.0);
    clock.Advance(100);
    StopwatchStop(47); // no longer running: the stop stays
    EXPECT_DOUBLE_EQ(StopwatchElapsed(47, 1), 250.0);
}

TEST_F(EngineTiming, start_once_keeps_the_first_start_until_the_latch_clears)
{
    StopwatchStartOnce(51);
    // Five frames of 40 ms each: the later starts are ignored, so the stop measures 200 ms from
    // the first start.
    for (int frame = 0; frame < 5; ++frame) {
        clock.Advance(40);
        StopwatchStartOnce(51);
    }
    StopwatchStop(51);
    EXPECT_DOUBLE_EQ(StopwatchElapsed(51, 1), 200.0);
    StopwatchStart(51); // latched: ignored
    clock.Advance(10);
    StopwatchStop(51);
    EXPECT_DOUBLE_EQ(StopwatchElapsed(51, 1), 200.0);
    StopwatchClearLatch(51);
    StopwatchStartOnce(51);
    clock.Advance(30);
    StopwatchStop(51);
    EXPECT_DOUBLE_EQ(StopwatchElapsed(51, 1), 30.0);
}

TEST_F(EngineTiming, ids_out_of_range_do_nothing)
{
    // These ids and slots lie outside the tables, so each call does nothing and every read gives
    // 0.
    for (int id : {-1, 70, 1000}) {
        StopwatchStart(id);
        StopwatchStartOnce(id);
        StopwatchSetLatch(id);
        StopwatchClearLatch(id);
        StopwatchStop(id);
        EXPECT_EQ(StopwatchElapsed(id, 1), 0.0);
    }
    for (int slot : {-1, 50}) {
        TimeoutSet(slot, 10);
        TimeoutStart(slot);
        EXPECT_EQ(TimeoutExpired(slot), 0);
    }
}

TEST_F(EngineTiming, timeouts_expire_strictly_after_their_limit)
{
    TimeoutSet(1, 2000);
    TimeoutStart(1);
    clock.Advance(1999);
    EXPECT_EQ(TimeoutExpired(1), 0);
    clock.Advance(1);
    // Exactly 2000 ms is not yet past the limit; only 2001 ms expires.
    EXPECT_EQ(TimeoutExpired(1), 0);
    clock.Advance(1);
    EXPECT_EQ(TimeoutExpired(1), 1);
    // A slot never started counts from 0, so it reads as expired.
    TimeoutSet(2, 500);
    // The clock reads 1000 and the start is 0, and 1000 > 500.
    EXPECT_EQ(TimeoutExpired(2), 1);
}
