// The light-swipe engine's manager, started by discovery, against the engine
// model on the virtual bus.
#include "GenericModel.h"
#include "InputManagerTestSupport.h"
#include "LightSwipeModel.h"

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using hidsim::LightSwipeModel;
using hidsim::Player;
using managers_testing::ManagerDiscoveryTest;
using managers_testing::Report;
using managers_testing::ReportOf;
using managers_testing::Send;
using managers_testing::ServeUntil;

using LightSwipeManagerTest = ManagerDiscoveryTest;

const std::string kStripe = "\x0E\x02" "C\x11" "B4111111111111111^DOE/JOHN^2512\r\x03\x0F";

TEST_F(LightSwipeManagerTest, version_is_3_and_the_revision_else_the_reply)
{
    LightSwipeModel revised(0x0102, LightSwipeModel::DefaultReply());
    LightSwipeModel unrevised(0x0000, LightSwipeModel::DefaultReply());
    Player p1(revised, 61, nullptr, playerStop);
    Player p2(unrevised, 62, nullptr, playerStop);
    ASSERT_TRUE(p1.Plug());
    ASSERT_TRUE(p2.Plug());

    discovery.OnDeviceArrival();
    ASSERT_TRUE(managers_testing::ServeAllUntil({&p1, &p2}, [&] { return host.count.load() == 2; }));
    EXPECT_EQ(revised.Queries(), 1u);
    EXPECT_EQ(unrevised.Queries(), 1u);
    for (const char* version : {"3102", "1.02"}) {
        DeviceRecord r;
        ASSERT_TRUE(managers_testing::RecordOfVersion(host.store, version, r)) << version;
        EXPECT_STREQ(r.Model, "GLR726");
        EXPECT_STREQ(r.HardwareFamily, "MFD");
        EXPECT_EQ(r.AddToQuery, 1);
    }
    EXPECT_EQ(CountOf(ServiceLogText(), "GLR726HidManager - Found Hid Device\n"), 2u);
}

TEST_F(LightSwipeManagerTest, reads_reach_the_queue_and_the_engine_hears_of_changes_only)
{
    LightSwipeModel model(0x0102, "");
    Player player(model, 63, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1 && model.HostReadyReports() == 1; }));
    EXPECT_EQ(model.HostReady(), 0);
    DeviceRecord r;
    ASSERT_TRUE(host.store.DeviceInfoStoreGet(0, r));
    EXPECT_STREQ(r.Version, "3102");

    // More than two of the input/output manager's periods: no repeat.
    player.Serve(1300);
    EXPECT_EQ(model.HostReadyReports(), 1u);
    host.hostReady = true;
    ASSERT_TRUE(ServeUntil(player, [&] { return model.HostReady() == 1; }));
    EXPECT_EQ(model.HostReadyReports(), 2u);

    // A passport read over two reports.
    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectPassportQueued(player, host, 1));
    // A report of another report id is ignored; the bits above the count in
    // byte 1 are not part of it.
    const uint8_t count = static_cast<uint8_t>(kStripe.size());
    ASSERT_TRUE(player.Run({Report(ReportOf(65, {0x01, count}, kStripe)),
                            Report(ReportOf(65, {0x00, static_cast<uint8_t>(0xC0 | count)}, kStripe))}));
    ASSERT_TRUE(ServeUntil(player, [&] { return host.QueueSize() >= 2; }));
    {
        std::lock_guard<std::mutex> g(host.lock);
        ASSERT_EQ(host.queue.size(), 2u);
        EXPECT_EQ(host.queue[1]->GetKind(), CData::kKindMsr);
        EXPECT_EQ(host.queue[1]->GetSita(), ByteText(kStripe));
    }
    EXPECT_EQ(CountOf(ServiceLogText(), "GLR726HidManager - GLR726 Data Rx - "), 2u);

    // On the way out the engine is told the host is not ready.
    host.stop = true;
    ASSERT_TRUE(ServeUntil(player, [&] { return model.HostReady() == 0; }));
    ASSERT_TRUE(ServeUntil(player, [&] { return host.Running() == 0; }));
    EXPECT_EQ(host.count.load(), 0);
    EXPECT_EQ(host.store.Count(), 0);
    EXPECT_EQ(CountOf(ServiceLogText(), "GLR726HidManager - Closing ATBOCR Input Interface (want stop = 1)\n"), 1u);
}

TEST_F(LightSwipeManagerTest, bytes_that_never_make_a_whole_report_are_dropped)
{
    // An engine whose reports are 20 bytes long: they never add up to the
    // 65 bytes of one report.
    platform::hid::VirtualDescriptor d;
    d.vendorId = 0x0DB5;
    d.productId = 0x0130;
    d.versionNumber = 0x0102;
    d.inputReportLength = 20;
    d.outputReportLength = 65;
    hidsim::GenericModel model(d, hidsim::GenericModel::Framing::Raw);
    Player player(model, 64, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));

    ASSERT_TRUE(player.Run({Report(ReportOf(20, {0x00}, kStripe.substr(0, 19)))}));
    ASSERT_TRUE(ServeUntil(player, [&] {
        return CountOf(ServiceLogText(), "GLR726HidManager - GLR726 Data Buffer Cleared - 20\n") == 1;
    }));
    EXPECT_EQ(host.QueueSize(), 0u);
}

} // namespace
