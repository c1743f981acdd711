// The manager of the single-interface readers, started by discovery, against
// the reader models on the virtual bus.
#include "InputManagerTestSupport.h"
#include "InputOutputReaderModel.h"

#include <chrono>

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using hidsim::InputOutputReaderModel;
using hidsim::Player;
using managers_testing::ManagerDiscoveryTest;
using managers_testing::Report;
using managers_testing::ReportOf;
using managers_testing::Send;
using managers_testing::ServeAllUntil;
using managers_testing::ServeUntil;

using IoManagerTest = ManagerDiscoveryTest;

TEST_F(IoManagerTest, keyboard_reader_is_identified_by_its_version_and_serial_replies_then_reads)
{
    InputOutputReaderModel model(0x0156, 0x0107);
    // The 0xFF inside the serial number is skipped, though counted.
    model.SetKeyboardTexts("1.07", "0156\xFF" "000123");
    Player player(model, 21, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());

    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
    // Each of the two keyboard replies is asked for exactly once by the time the device is
    // counted.
    EXPECT_EQ(model.VersionRequests(), 1u);
    EXPECT_EQ(model.SerialNumberRequests(), 1u);
    DeviceRecord r;
    ASSERT_TRUE(host.store.DeviceInfoStoreGet(0, r));
    // The model and family match the table record that the silent-keyboard test gets by path. The
    // version and serial match the replies, with the serial missing its 0xFF byte.
    EXPECT_STREQ(r.Model, "ATB638");
    EXPECT_STREQ(r.HardwareFamily, "KYB");
    EXPECT_STREQ(r.Version, "1.07");
    EXPECT_STREQ(r.SerialNo, "0156000123");
    EXPECT_EQ(r.AddToQuery, 1);
    EXPECT_EQ(host.store.Count(), 1);

    // Readiness comes first, then a passport read queued as the first message of the queue.
    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectReadinessFollowsHost(player, model, host));
    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectPassportQueued(player, host, 1));

    // Identification is over: a reply report is dropped by the link again,
    // so in pass-through only the read reaches the host.
    host.passThru = true;
    const std::string read = managers_testing::Td3Read();
    // The first report starts with the same lead, selector and count bytes as a version reply in
    // the parser's tests. If it reached the host, the host bytes would not equal the read alone.
    ASSERT_TRUE(player.Run({Report(ReportOf(64, {0x00, 0xFF, 0x02, 0x04}, "9.99")), Send(read)}));
    // The wait is for at least the read's length; exact equality is then required, so nothing
    // extra may come before or after it.
    ASSERT_TRUE(ServeUntil(player, [&] { return host.HostBytes().size() >= read.size(); }));
    const std::vector<uint8_t> bytes = host.HostBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), read);

    ASSERT_NO_FATAL_FAILURE(managers_testing::ExpectUnplugEndsManagers(player, host));
    EXPECT_EQ(host.removed.load(), 1);
    const std::string log = ServiceLogText();
    // Each line appears exactly once: the start, the close, the receive thread and the removal of
    // this device's record.
    for (const char* line : {"ATBOCRInputOutputHidManager - Starting ATBOCR Output Interface\n",
                             "ATBOCRInputOutputHidManager - Closing ATBOCR Interface (want stop = ",
                             "ATBOCRInputOutputHidManager<Rx>",
                             "DeviceInfoStoreRemove - Removed - Make: TARSEL, Model: ATB638, Version: 1.07"})
        EXPECT_EQ(CountOf(log, line), 1u) << line;
}

TEST_F(IoManagerTest, qcr_and_ocr_readers_are_identified_by_their_reply_to_the_ack_form_query)
{
    // The version numbers 0x0110 and 0x0412 come back below as "1.10" and "4.12", which is how
    // each record is found again.
    InputOutputReaderModel qcr(0x015b, 0x0110);
    InputOutputReaderModel ocr(0x013e, 0x0412);
    Player qcrPlayer(qcr, 31, nullptr, playerStop);
    Player ocrPlayer(ocr, 32, nullptr, playerStop);
    ASSERT_TRUE(qcrPlayer.Plug());
    ASSERT_TRUE(ocrPlayer.Plug());

    discovery.OnDeviceArrival();
    // Both models are served in turn, so the manager waiting on either device's answer can go on.
    ASSERT_TRUE(ServeAllUntil({&qcrPlayer, &ocrPlayer}, [&] { return host.count.load() == 2; }));
    EXPECT_EQ(qcr.Queries(), 1u);
    EXPECT_EQ(ocr.Queries(), 1u);
    struct Expected {
        const char* version;
        const char* model;
        const char* serialNo;
        const char* modes;
    };
    // The two readers share the family "SFD" and differ in model, serial number and possible
    // modes.
    const Expected expected[] = {{"1.10", "QCR5X", "0015B0077", "MSR"}, {"4.12", "OCR52x", "0013E0005", "OCR"}};
    for (const Expected& e : expected) {
        DeviceRecord r;
        ASSERT_TRUE(managers_testing::RecordOfVersion(host.store, e.version, r)) << e.model;
        EXPECT_STREQ(r.Model, e.model);
        EXPECT_STREQ(r.SerialNo, e.serialNo);
        EXPECT_STREQ(r.HardwareFamily, "SFD");
        EXPECT_STREQ(r.PossibleModes, e.modes);
        EXPECT_EQ(r.AddToQuery, 1);
    }
    EXPECT_EQ(host.store.Count(), 2);
}

TEST_F(IoManagerTest, readers_that_do_not_answer_are_stored_by_path_and_device_number)
{
    InputOutputReaderModel keyboard(0x0156, 0x0107);
    // A silent model still receives its request but never answers it; the request counts below
    // show it was asked.
    keyboard.SetSilent();
    InputOutputReaderModel qcr(0x015b, 0x0110);
    qcr.SetSilent();
    InputOutputReaderModel plain(0x0127, 0x0102);  // never asked
    Player p1(keyboard, 41, nullptr, playerStop);
    Player p2(qcr, 42, nullptr, playerStop);
    Player p3(plain, 43, nullptr, playerStop);
    ASSERT_TRUE(p1.Plug());
    ASSERT_TRUE(p2.Plug());
    ASSERT_TRUE(p3.Plug());

    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeAllUntil({&p1, &p2, &p3}, [&] { return host.count.load() == 3; }));
    EXPECT_EQ(keyboard.VersionRequests(), 1u);
    EXPECT_EQ(qcr.Queries(), 1u);
    // This reader is neither queried nor asked for a version, yet it is still stored.
    EXPECT_EQ(plain.Queries() + plain.VersionRequests(), 0u);
    struct Expected {
        const char* family;
        const char* model;
        const char* version;
        int32_t addToQuery;
    };
    // The silent keyboard gets the table's record with no version and AddToQuery 1. The silent QCR
    // falls back to a generic OCR/MSR record with AddToQuery 0, and the plain reader's version
    // number 0x0102 becomes "102".
    const Expected expected[] = {
        {"KYB", "ATB638", "", 1},   // by path: the table's record, no version
        {"SFD", "OCR/MSR", "", 0},  // as a plain OCR/MSR device
        {"MFD", "OCR/MSR", "102", 0},  // the device number, from REV_0102
    };
    for (const Expected& e : expected) {
        DeviceRecord r;
        ASSERT_TRUE(managers_testing::RecordOfFamily(host.store, e.family, r)) << e.family;
        EXPECT_STREQ(r.Make, "TARSEL") << e.family;
        EXPECT_STREQ(r.Model, e.model) << e.family;
        EXPECT_STREQ(r.Version, e.version) << e.family;
        EXPECT_STREQ(r.SerialNo, "") << e.family;
        EXPECT_EQ(r.AddToQuery, e.addToQuery) << e.family;
    }
}

TEST_F(IoManagerTest, host_ready_goes_out_on_every_change_and_every_600_ms)
{
    InputOutputReaderModel model(0x0127, 0x0102);
    Player player(model, 51, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    // The wait is for two reports, so the one sent at start is already past and the count taken
    // next begins on repeats.
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1 && model.HostReadyReports() >= 2; }));

    // The state stays: the report is repeated, never faster than every
    // 600 ms (four repeats span at least two whole periods however late the
    // test sees them).
    const unsigned first = model.HostReadyReports();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ServeUntil(player, [&] { return model.HostReadyReports() >= first + 4; }));
    const auto spanMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 1200 ms is two of the 600 ms periods.
    EXPECT_GE(spanMs, 1200);
    EXPECT_EQ(model.HostReady(), 0);

    // A change goes out on the next pass.
    for (const bool ready : {true, false, true}) {
        host.hostReady = ready;
        ASSERT_TRUE(ServeUntil(player, [&] { return model.HostReady() == (ready ? 1 : 0); })) << ready;
    }
}

} // namespace
