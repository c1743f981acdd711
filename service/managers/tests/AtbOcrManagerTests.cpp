// The ATB/OCR input and output managers, started by discovery, against the
// reader models on the virtual bus.
#include "InputManagerTestSupport.h"
#include "ManagerCommon.h"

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

TEST_F(AtbOcrManagerTest, a_read_waiting_in_the_reader_reaches_the_queue_and_is_no_version)
{
    // A passport lies on the reader when the service opens it: the read comes
    // first, the reply to the query after it.
    common::testing::SetUpServiceLog(1, 1);
    AtbOcrReaderModel model(0x0120, 0x0102, AtbOcrReaderModel::DefaultReply(0x0120));
    hidsim::Player player(model, 14, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    ASSERT_TRUE(player.Run({Send(managers_testing::Td3Read())}));

    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 2 && host.QueueSize() == 1; }));
    {
        std::lock_guard<std::mutex> g(host.lock);
        EXPECT_EQ(host.queue[0]->GetDataKind(), 2);
        ASSERT_EQ(host.queue[0]->GetLineCount(), 2);
        EXPECT_EQ(host.queue[0]->GetLine(0), "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<");
    }
    // The reply behind the read is taken as a late one.
    ASSERT_TRUE(ServeUntil(player, [&] {
        DeviceRecord r;
        return managers_testing::RecordOfVersion(host.store, "2.04", r);
    }));
    EXPECT_EQ(host.store.Count(), 1);
    EXPECT_EQ(host.QueueSize(), 1u);
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "ERIKSSON"), 0u) << log;
    EXPECT_GE(CountOf(log, "Version: 102,"), 1u) << log;  // the device number until the reply came
}

TEST_F(AtbOcrManagerTest, a_read_right_after_the_reply_is_not_discarded_with_its_rest)
{
    AtbOcrReaderModel model(0x0120, 0x0102, AtbOcrReaderModel::DefaultReply(0x0120));
    hidsim::Player player(model, 15, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    hidsim::Command query;
    query.kind = hidsim::Command::Kind::Expect;
    query.data = {0x02, 0x86, 0x1C, 0x02, 0x1B, 0x51, 0x03, 0x1D};
    query.ms = 10000;
    // The model answers the query; the read follows at once.
    ASSERT_TRUE(player.Run({query, Send(managers_testing::Td3Read())}));
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 2 && host.QueueSize() == 1; }));
    DeviceRecord r;
    EXPECT_TRUE(managers_testing::RecordOfVersion(host.store, "2.04", r));
    std::lock_guard<std::mutex> g(host.lock);
    EXPECT_EQ(host.queue[0]->GetDataKind(), 2);
    EXPECT_EQ(host.queue[0]->GetLineCount(), 2);
}

TEST(ManagerCommon, a_framed_message_is_a_read_and_a_device_information_text_a_reply)
{
    using managers::ClassifyReply;
    using managers::ReplyKind;
    const std::string fsReply = "\x1C\x02VDTARSEL#MDOCR/MSR#HDMFD#PV2.04#SN1#PMMSR\x03";
    const std::string soReply = "\x0E\x02VDTARSEL#MDOCR521#PV4.07\x03";
    EXPECT_EQ(ClassifyReply(fsReply, fsReply, true), ReplyKind::DeviceInfo);
    EXPECT_EQ(ClassifyReply(soReply, soReply, true), ReplyKind::DeviceInfo);
    EXPECT_EQ(ClassifyReply(fsReply, fsReply, false), ReplyKind::Read);
    const std::string plain = "\x02VD#x\x03";
    EXPECT_EQ(ClassifyReply(plain, plain, true), ReplyKind::DeviceInfo);
    // Reads in each framing, one with a '#' in its text.
    const std::string td3 = "\x1C\x02P<UTOERIKSSON<<ANNA<MARIA<<<\r\x03";
    const std::string barcode = "\x1E\x02" "6M1DESMARAIS/LUC#EABC123\r\x03";
    const std::string stripe = "\x0E\x02" "C\x11" "B4111^DOE\r\x03";
    const std::string rfid = "\x82\x02" "CA123\r\x03";
    const std::string arinc = "\x02\xC1" "AP<UTO\r";
    for (const std::string& read : {td3, barcode, stripe, rfid, arinc}) {
        EXPECT_TRUE(managers::IsFramedMessage(read)) << read;
        EXPECT_EQ(ClassifyReply(read, read, true), ReplyKind::Read) << read;
    }
    // Stray bytes before a read do not hide it.
    const std::string stray = std::string("\x00\x7f", 2) + td3;
    EXPECT_EQ(ClassifyReply(stray, stray.substr(1), true), ReplyKind::Read);
    // Neither: a text whose remainder is a version, bytes with no lead-in.
    EXPECT_EQ(ClassifyReply("\x02" "ABCDE1.23\x03", "\x02" "ABCDE1.23\x03", true), ReplyKind::Other);
    EXPECT_EQ(ClassifyReply("\x1C", "", false), ReplyKind::Other);
    EXPECT_EQ(ClassifyReply("", "", false), ReplyKind::Other);
    EXPECT_FALSE(managers::IsFramedMessage("\x02\x41"));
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
