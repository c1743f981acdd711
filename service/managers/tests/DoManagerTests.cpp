// The 0x0744 device's manager, started by discovery when Manage0744 is set,
// against the device model on the virtual bus.
#include "InputManagerTestSupport.h"
#include "Vendor0744Model.h"

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using hidsim::Player;
using hidsim::Vendor0744Model;
using managers_testing::ManagerDiscoveryTest;
using managers_testing::Report;
using managers_testing::ReportOf;
using managers_testing::Send;
using managers_testing::ServeUntil;

using DoManagerTest = ManagerDiscoveryTest;

TEST_F(DoManagerTest, reads_reach_the_queue_and_a_count_past_the_report_stops_at_its_end)
{
    Vendor0744Model model;
    Player player(model, 71, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
    EXPECT_EQ(host.store.Count(), 0);  // not identified
    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectReadinessFollowsHost(player, model, host));
    EXPECT_EQ(model.HostReadyReports(), 2u);

    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectPassportQueued(player, host, 1));
    const std::string read = managers_testing::Td3Read();

    // The same read again with hostile counts (255 and 127 in reports of 30
    // bytes), after reports that are not the device's (another report id,
    // another marker): were they taken, each would queue a message of its own.
    const std::string stray = "\x0E\x02" "C1\r\x03\x0F";
    ASSERT_TRUE(player.Run({Report(ReportOf(33, {0x01, '0', static_cast<uint8_t>(stray.size())}, stray)),
                            Report(ReportOf(33, {0x00, '1', static_cast<uint8_t>(stray.size())}, stray)),
                            Report(ReportOf(33, {0x00, '0', 0xFF}, read.substr(0, 30))),
                            Report(ReportOf(33, {0x00, '0', 0xFF}, read.substr(30, 30))),
                            Report(ReportOf(33, {0x00, '0', 0x7F}, read.substr(60, 30))),
                            Report(ReportOf(33, {0x00, '0', static_cast<uint8_t>(read.size() - 90)}, read.substr(90))),
                           }));
    ASSERT_TRUE(ServeUntil(player, [&] { return host.QueueSize() >= 2; }));
    {
        std::lock_guard<std::mutex> g(host.lock);
        ASSERT_EQ(host.queue.size(), 2u);
        for (const auto& m : host.queue) {
            EXPECT_EQ(m->GetDataKind(), 2);
            EXPECT_EQ(m->GetSita(), ByteText(read));
        }
    }

    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectUnplugEndsManagers(player, host));
    EXPECT_EQ(host.removed.load(), 0);  // this manager does not ask for a new discovery
    const std::string log = ServiceLogText();
    for (const char* line : {"DoHidManager - Starting 744 Input Interface\n", "DoHidManager - Found Hid Device\n",
                             "DoHidManager - Closing ATBOCR Input Interface (want stop = "})
        EXPECT_EQ(CountOf(log, line), 1u) << line;
}

} // namespace
