// Discovery's walk: deferral of a second run, the boarding-gate-reader rule
// and interfaces that no rule takes.
#include "CDeviceDiscovery.h"
#include "FakeManagerHost.h"
#include "InputManagerTestSupport.h"

#include "Clock.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using hidsim::AtbOcrReaderModel;
using managers_testing::ServeUntil;

// Discovery with the managers' fixture, without the 0744 device managed.
class DeviceDiscoveryTest : public managers_testing::ManagerDiscoveryTest {
protected:
    // Every test here counts log lines, so it stops at once if the service log at level 1 cannot
    // be set up.
    void SetUp() override { ASSERT_TRUE(common::testing::SetUpServiceLog(1)); }
};

TEST_F(DeviceDiscoveryTest, a_run_while_another_runs_only_marks_a_deferred_run)
{
    // The fake host holds the first run at its settings read. The test waits for settingsRead
    // under host.lock, so the second arrival surely lands while the first run is still inside.
    host.holdSettings = true;
    std::thread first([&] { discovery.OnDeviceArrival(); });
    {
        std::unique_lock<std::mutex> g(host.lock);
        host.settingsSignal.wait(g, [&] { return host.settingsRead; });
    }
    // A nonzero deadline is what marks a run in progress.
    EXPECT_NE(host.deadline.load(), 0u);
    discovery.OnDeviceArrival();  // the second arrival, from another thread
    // The second arrival only raises the deferred flag. DeferredDue stays false as long as the
    // deadline is nonzero.
    EXPECT_TRUE((host.deferred.load() != 0));
    EXPECT_FALSE(CDeviceDiscovery::DeferredDue(host.deadline, host.deferred, platform::GetTickCount()));
    host.Release();
    first.join();

    // The finished run clears the deadline to 0, and only then does the deferred run become due.
    EXPECT_EQ(host.deadline.load(), 0u);
    EXPECT_TRUE(CDeviceDiscovery::DeferredDue(host.deadline, host.deferred, platform::GetTickCount()));
    discovery.OnDeviceArrival();  // the main loop's deferred run
    // Running the deferred run clears the flag, so the same run cannot be due twice.
    EXPECT_FALSE((host.deferred.load() != 0));
    const std::string log = ServiceLogText();
    // All three calls log a start. Only the two full runs log an end and the no-device-path line,
    // because nothing is plugged in.
    EXPECT_EQ(CountOf(log, "DeviceArrival::Starts"), 3u);
    EXPECT_EQ(CountOf(log, "DeviceArrival::Ends\n"), 2u);
    EXPECT_EQ(CountOf(log, "DeviceArrival::No device path\n"), 2u);
}

TEST_F(DeviceDiscoveryTest, interfaces_no_rule_takes_are_closed_and_free_for_the_next_run)
{
    // With ATBOCR off, none of the rules takes either interface of the plugged reader.
    host.settings["ATBOCR"] = 0;
    AtbOcrReaderModel model(0x0120, 0x0100, "");
    hidsim::Player player(model, 21, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    EXPECT_EQ(host.Running(), 0u);
    // Each run logs one closing line per interface: 2 after the first run, 4 after the second.
    EXPECT_EQ(CountOf(ServiceLogText(), "DeviceArrival - Unhandled Device, ClosingDevice\n"), 2u);
    // Closed, so the next run opens them again.
    discovery.OnDeviceArrival();
    EXPECT_EQ(CountOf(ServiceLogText(), "DeviceArrival - Unhandled Device, ClosingDevice\n"), 4u);
    EXPECT_EQ(CountOf(ServiceLogText(), "Could not write value"), 0u);
    // No manager ran, so the fake host's count stays 0.
    EXPECT_EQ(host.count.load(), 0);
}

TEST_F(DeviceDiscoveryTest, interface_the_bgr_module_takes_gets_no_manager)
{
    // The module is given the input interface's path text. That interface is attached and logged,
    // and only the output interface is left for a manager.
    host.bgrPathText = "hid#vid_0db5&pid_0120&mi_00";
    AtbOcrReaderModel model(0x0120, 0x0100, "");
    hidsim::Player player(model, 22, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    // Only the output interface gets its manager.
    EXPECT_EQ(host.Running(), 1u);
    // ServeUntil keeps the player serving until the output manager's attachment shows in
    // host.count.
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
    ASSERT_EQ(host.attached.size(), 1u);
    EXPECT_NE(host.attached[0].find("hid#vid_0db5&pid_0120&mi_00"), std::string::npos);
    ASSERT_TRUE(host.bgrHandles[0]);
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "DeviceArrival::Found BGRS\n"), 1u);
    EXPECT_EQ(CountOf(log, "DeviceArrival::BGRS Attached\n"), 1u);
    EXPECT_EQ(CountOf(log, "ATBOCRHidManager - Starting"), 0u);
    EXPECT_EQ(CountOf(log, "ATBOCROutputHidManager - Starting"), 1u);
}

} // namespace
