// Back-off of a device whose manager ends at once.
#include "CRestartBackoff.h"

#include <gtest/gtest.h>

TEST(RestartBackoff, quick_ends_double_the_hold_up_to_thirty_seconds_and_a_long_run_resets)
{
    CRestartBackoff b;
    const std::string p = "\\\\?\\hid#vid_0db5&pid_0120&mi_01#x";
    const uint32_t expected[] = {0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (uint32_t e : expected)
        EXPECT_EQ(b.Ended(p, 0), e);
    // Another path counts on its own.
    EXPECT_EQ(b.Ended(p + "2", 10), 0u);
    EXPECT_EQ(b.Ended(p + "2", 10), 1000u);
    // A manager that ran its loop a while: back to the start.
    EXPECT_EQ(b.Ended(p, CRestartBackoff::kQuickEndMs), 0u);
    EXPECT_EQ(b.Ended(p, 0), 0u);
    EXPECT_EQ(b.Ended(p, 0), 1000u);
}
