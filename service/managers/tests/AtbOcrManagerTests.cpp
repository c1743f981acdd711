// The ATB/OCR input and output managers, started by discovery, against the
// reader models on the virtual bus.
#include "InputManagerTestSupport.h"

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using hidsim::AtbOcrReaderModel;
using managers_testing::Send;
using managers_testing::ServeUntil;

using AtbOcrManagerTest = managers_testing::ManagerDiscoveryTest;

TEST_F(AtbOcrManagerTest, reader_gets_two_threads_is_identified_reads_and_goes_away)
{
    AtbOcrReaderModel model(0x0120, 0x0102, AtbOcrReaderModel::DefaultReply(0x0120));
    hidsim::Player player(model, 11, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());

    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 2; }));
    EXPECT_EQ(host.Running(), 2u);
    EXPECT_EQ(model.Queries(), 1u);

    // The reply made the record.
    DeviceRecord r;
    ASSERT_TRUE(host.store.DeviceInfoStoreGet(0, r));
    EXPECT_STREQ(r.Model, "OCR/MSR");
    EXPECT_STREQ(r.Version, "2.04");
    EXPECT_STREQ(r.SerialNo, "0001200042");
    EXPECT_EQ(r.AddToQuery, 1);
    EXPECT_EQ(host.store.Count(), 1);

    // The host's readiness reaches the reader.
    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectReadinessFollowsHost(player, model, host));

    // A read lands on the queue as one complete passport message.
    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectPassportQueued(player, host, 1));

    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectUnplugEndsManagers(player, host));
    EXPECT_EQ(host.removed.load(), 2);
    const std::string log = ServiceLogText();
    for (const char* line :
         {"ATBOCRHidManager - Starting ATBOCR Input Interface\n", "ATBOCRHidManager - Found Hid Device\n",
          "ATBOCROutputHidManager - Starting ATBOCR Output Interface\n",
          "ATBOCRHidManager - Closing ATBOCR Input Interface (want stop = ",
          "ATBOCROutputHidManager - Closing ATBOCR Output Interface (", "ATBOCRHidManager<Rx>",
          "DeviceInfoStoreRemove - Removed - Make: TARSEL, Model: OCR/MSR, Version: 2.04"})
        EXPECT_EQ(CountOf(log, line), 1u) << line;
}

TEST_F(AtbOcrManagerTest, silent_reader_is_stored_from_the_table_then_by_its_late_reply_and_passes_bytes_through)
{
    AtbOcrReaderModel model(0x0120, 0x0102, "");
    hidsim::Player player(model, 12, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());

    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 2; }));
    EXPECT_EQ(model.Queries(), 1u);
    DeviceRecord r;
    ASSERT_TRUE(host.store.DeviceInfoStoreGet(0, r));
    EXPECT_STREQ(r.Model, "MSR/OCR");
    EXPECT_STREQ(r.Version, "102");  // the device number, from REV_0102
    EXPECT_EQ(r.AddToQuery, 0);

    // The reply after all: stored in place of the table's record, not queued.
    ASSERT_TRUE(player.Run({Send(AtbOcrReaderModel::DefaultReply(0x0120))}));
    ASSERT_TRUE(ServeUntil(player, [&] {
        DeviceRecord now;
        return host.store.Count() == 1 && host.store.DeviceInfoStoreGet(1, now) && std::string(now.Version) == "2.04";
    }));
    EXPECT_EQ(host.QueueSize(), 0u);

    // Pass-through: the bytes go to the host as they came, nothing is queued.
    host.passThru = true;
    const std::string read = managers_testing::Td3Read();
    ASSERT_TRUE(player.Run({Send(read)}));
    ASSERT_TRUE(ServeUntil(player, [&] { return host.HostBytes().size() == read.size(); }));
    const std::vector<uint8_t> bytes = host.HostBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), read);
    EXPECT_EQ(host.QueueSize(), 0u);
}

TEST_F(AtbOcrManagerTest, managers_end_on_the_stop_flag_and_free_what_they_hold)
{
    AtbOcrReaderModel model(0x0122, 0x0100, "");
    hidsim::Player player(model, 13, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 2; }));
    EXPECT_EQ(model.Queries(), 0u);  // pid_0122 is not asked
    DeviceRecord r;
    ASSERT_TRUE(host.store.DeviceInfoStoreGet(0, r));
    EXPECT_STREQ(r.Version, "100");

    host.stop = true;
    EXPECT_TRUE(host.JoinAll(5000));
    EXPECT_EQ(host.count.load(), 0);
    EXPECT_EQ(host.store.Count(), 0);
}

} // namespace
