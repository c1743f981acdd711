// The service control of the running system over the service manager, with a
// test service in the service's place: event-log reports, the page protocol
// and the restart of a service that is slow to stop.
#include "TrevaloServiceControl.h"

#include "QelsFakes.h"
#include "TestServiceRoot.h"

#include "Clock.h"

#include <gtest/gtest.h>

using platform::testing::TempRoot;

using namespace qels::testing;

TEST(TrevaloServiceControl, without_the_service_stop_and_start_each_report_one_open_failure)
{
    // Without the service, each of the three calls fails and writes one error line, so the log
    // holds exactly three; StoppedByUs stays false because nothing was stopped.
    TempRoot root;
    TrevaloServiceControl control;
    EXPECT_FALSE(control.StopTrevaloService());
    EXPECT_FALSE(control.StartTrevaloService());
    EXPECT_FALSE(control.DeleteTrevaloService());
    EXPECT_FALSE(control.StoppedByUs());
    const auto lines = Lines(platform::EventLogPath());
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_NE(line.find("\tError\t0xC0000008\tTrevalo\t"), std::string::npos) << line;
        EXPECT_NE(line.find("\tFailed to open the service, ErrorCode:1060."), std::string::npos) << line;
    }
}

TEST(TrevaloServiceControl, two_applies_stop_the_service_once_and_activation_starts_it)
{
    TestServiceRoot service("run");
    ASSERT_TRUE(service.Installed());
    ASSERT_TRUE(service.Start()) << scm::LastError();
    ASSERT_TRUE(service.WaitForState(scm::kServiceRunning));
    // The injected clock measures the control's waits: after both StopBeforeApply calls it reads
    // 1000 ms, and the service log shows a single stop, so the second call does not stop again.
    InjectedClock clock;
    TrevaloServiceControl control;
    control.StopBeforeApply();
    EXPECT_TRUE(control.StoppedByUs());
    control.StopBeforeApply();
    EXPECT_EQ(clock.clock.NowMs(), 1000u);
    ASSERT_TRUE(service.WaitForState(scm::kServiceStopped));
    EXPECT_EQ(service.Calls(), (std::vector<std::string> {"start", "stop"}));
    // The clock moves from 1000 to 2500, the 1500 passed here, and StoppedByUs is cleared once the
    // service is started.
    control.StartOnActivation(1500);
    EXPECT_FALSE(control.StoppedByUs());
    EXPECT_EQ(clock.clock.NowMs(), 2500u);
    EXPECT_TRUE(service.WaitForState(scm::kServiceRunning));
    EXPECT_EQ(service.Calls(), (std::vector<std::string> {"start", "stop", "start"}));
    // A successful stop and start write nothing to the event log.
    EXPECT_EQ(Lines(platform::EventLogPath()), std::vector<std::string> {});
}

TEST(TrevaloServiceControl, a_service_slower_to_stop_than_the_pause_runs_again_after_a_restart)
{
    // Stopping takes 2500 ms, more than the 2000 ms pause of a restart.
    TestServiceRoot service("slow-stop 2500");
    ASSERT_TRUE(service.Installed());
    ASSERT_TRUE(service.Start()) << scm::LastError();
    ASSERT_TRUE(service.WaitForState(scm::kServiceRunning));
    TrevaloServiceControl control;
    // Restart still ends with the service running although its stop outlasts the pause; the calls
    // show one stop and one new start.
    control.Restart();
    EXPECT_FALSE(control.StoppedByUs());
    EXPECT_TRUE(service.WaitForState(scm::kServiceRunning));
    EXPECT_EQ(service.Calls(), (std::vector<std::string> {"start", "stop", "start"}));
}
