// The XMODEM sender against the boot-loader model on an injected clock: the
// packets as the loader sees them, its answers, time-outs and the EOT.
#include "CXModem.h"
#include "Crc16Xmodem.h"
#include "LoaderReports.h"
#include "ModelLoaderLink.h"

#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using firmware_testing::ModelLoaderLink;
using hidsim::BootLoaderModel;
using Fault = hidsim::BootLoaderModel::Fault;

// Byte i is (7i + i/251) mod 256. The 7i part cycles every 256 bytes and i/251 shifts it every
// 251, so the bytes do not repeat with period 256. For example, i = 251 gives (1757 + 1) & 0xFF =
// 222.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return data;
}

// The file as the loader keeps it: the data blocks, the last one padded.
std::vector<uint8_t> Padded(std::vector<uint8_t> data, size_t blockSize = 1024)
{
    // Rounds up to whole blocks padded with 0xFF: 300 becomes 1024 and 2000 becomes 2048, while an
    // empty file stays empty.
    data.resize((data.size() + blockSize - 1) / blockSize * blockSize, 0xFF);
    return data;
}

class XModemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(common::testing::SetUpServiceLog(1, 3));
        platform::SetClock(&clock);
        // The sender writes to and reads from the same link, which carries its reports to the
        // model and back.
        sender.SetLinks(&link, &link);
    }
    void TearDown() override { platform::SetClock(nullptr); }

    uint32_t Send(const std::vector<uint8_t>& data, const std::string& name = "C:\\fw\\qlldxxx_b.bin")
    {
        return sender.StartSending(data.data(), static_cast<uint32_t>(data.size()), true, name);
    }

    platform::testing::TempRoot root;
    platform::ManualClock clock{1000000};
    // As the model's own tests show, 50 makes it say 'C' every 50 ms while idle.
    BootLoaderModel model{"QLLD001 2.1", 50};
    ModelLoaderLink link{model};
    CXModem sender;
};

} // namespace

TEST(Crc16Xmodem, gives_the_check_value_and_zero_for_nothing)
{
    const char check[] = "123456789";
    // 0x31C3 is this CRC's standard check value for 123456789; with length 0 the loop never reads
    // data, so null gives the initial 0.
    EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const uint8_t*>(check), 9), 0x31C3);
    EXPECT_EQ(Crc16Xmodem(nullptr, 0), 0x0000);
}

TEST(LoaderReports, output_is_cut_into_counted_reports_and_input_deframed_to_its_data)
{
    const std::vector<uint8_t> data = Pattern(130);
    // 130 bytes in 64-byte reports go as 62, 62 and 6 data bytes, since each report spends two
    // bytes on id and count.
    const auto reports = loader::FrameOutput(data.data(), data.size(), 64);
    ASSERT_EQ(reports.size(), 3u);
    std::vector<uint8_t> back;
    for (const auto& r : reports) {
        ASSERT_EQ(r.size(), 64u);
        EXPECT_EQ(r[0], 0x00);
        ASSERT_TRUE(r[1] & 0x80);
        back.insert(back.end(), r.begin() + 2, r.begin() + 2 + (r[1] & 0x7F));
    }
    EXPECT_EQ(reports[2][1], 0x80 | 6);
    EXPECT_EQ(back, data);
    // A long report still counts in 7 bits; one too short carries nothing.
    EXPECT_EQ(loader::FrameOutput(data.data(), data.size(), 300).at(0)[1], 0x80 | 127);
    // At length 2 MaxPiece returns 0, since the report is under 3 bytes, and FrameOutput returns
    // before its loop.
    EXPECT_TRUE(loader::FrameOutput(data.data(), data.size(), 2).empty());

    // Two 8-byte input reports: "AB" then a count that claims more than the
    // report holds.
    const std::vector<uint8_t> queue = {0x00, 0x02, 'A', 'B', 0, 0, 0, 0, 0x00, 0x7F, 'C', 'D', 'E', 'F', 'G', 'H'};
    // Trace: report one is id, count 2, A, B and four zeros of padding. Report two is id, count
    // 127, then C to H at positions 2 to 7. There position 8 wraps to 0 and clears the 121 still
    // claimed, so the overclaim ends with the report.
    CReportDeframer deframer;
    std::string got;
    for (uint8_t b : queue)
        if (deframer.Take(b, 8))
            got.push_back(static_cast<char>(b));
    EXPECT_EQ(got, "ABCDEFGH");
    EXPECT_EQ(deframer.Position(), 0);
}

TEST(XModemPacket, name_block_carries_the_loader_spelling_and_zero_padding)
{
    const std::string name = CXModem::BlockName("C:\\Loads\\qlldxxx_b.bin");
    EXPECT_EQ(name, "QLLDxxx_b.bin");
    const auto packet = CXModem::Packet(reinterpret_cast<const uint8_t*>(name.data()), name.size(), 0, 1024,
                                        CXModem::STX, true);
    // 1029 is the start byte, block number, its complement, 1024 data bytes and two CRC bytes.
    ASSERT_EQ(packet.size(), 1029u);
    EXPECT_EQ(packet[0], 0x02);
    EXPECT_EQ(packet[1], 0x00);
    EXPECT_EQ(packet[2], 0xFF);
    EXPECT_EQ(std::string(packet.begin() + 3, packet.begin() + 16), "QLLDxxx_b.bin");
    // The 13 name characters fill offsets 3 to 15; the other 1011 of the 1024 data bytes are
    // zeros.
    EXPECT_EQ(std::count(packet.begin() + 16, packet.begin() + 1027, 0), 1011);
    const uint16_t crc = Crc16Xmodem(packet.data() + 3, 1024);
    // The CRC covers only the 1024 data bytes and goes high byte first.
    EXPECT_EQ(packet[1027], crc >> 8);
    EXPECT_EQ(packet[1028], crc & 0xFF);

    // A data block numbered 0 (block 256) is padded like any data block.
    const uint8_t one = 0x55;
    const auto wrapped = CXModem::Packet(&one, 1, 0, 128, CXModem::SOH, false);
    EXPECT_EQ(wrapped[3], 0x55);
    // One data byte and 127 of padding fill the 128-byte block. With the model's tests, this shows
    // the name-block flag, not the block number, decides between zero and 0xFF padding.
    EXPECT_EQ(std::count(wrapped.begin() + 4, wrapped.begin() + 131, 0xFF), 127);
}

TEST(XModemPacket, block_names_lose_their_folder_and_take_the_loader_spelling)
{
    // Either separator strips the folder. The stem's spelling depends on its prefix, as each row
    // shows, and a bare qlld or an empty path comes back as given.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\fw\\qlldxxx_b.bin", "QLLDxxx_b.bin"},
        {"/var/fw/Jtld1-qlldxxx.hex", "JTLD1-qlldxxx.hex"},
        {"hvld520hvld520.frw", "HVLD520HVLD520.frw"},
        {"/var/fw/engine.mem", "engine.mem"},
        {"qlld", "qlld"},
        {"", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(CXModem::BlockName(path), name) << path;
}

TEST(XModemPacket, hex_header_records_are_skipped_only_when_whole_and_ended)
{
    struct Case {
        const char* text;
        uint32_t skipped;
    };
    // The record :0200000A1234B6 is 15 characters, so 17 are skipped with CR LF. In the second
    // text it is 16 with LF, plus 13 for the type-0B record and its CR LF, plus 2 for the blank
    // line, making 31. Types 0A and 0B are skipped here; 04 is not.
    const Case cases[] = {
        {":0200000A1234B6\r\nDATA", 17},
        {":0200000A1234B6\n:0000000BF5\r\n\r\nDATA", 31},
        {":0200000A1234B6DATA", 0},       // no line end after it
        {":0200000A1234B6", 0},           // nothing after it at all
        {":020000041234B6\r\nDATA", 0},   // another record type
        {":FF00000A1234B6\r\n", 0},       // claims more than there is
        {":G200000A1234B6\r\nDATA", 0},   // not a count
        {":0200000", 0},                  // too short to have a type
        {"DATA", 0},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        // An exact-size copy, so that a read past the end shows.
        const std::vector<uint8_t> data(text.begin(), text.end());
        uint32_t position = 0;
        uint32_t counter = 0;
        CXModem::SkipHeaderRecords(data.data(), static_cast<uint32_t>(data.size()), position, counter);
        EXPECT_EQ(position, c.skipped) << c.text;
        // Position and counter move together by the bytes skipped, which is how skipped bytes
        // count as sent.
        EXPECT_EQ(counter, c.skipped) << c.text;
    }
}

TEST_F(XModemTest, a_300_byte_file_goes_as_name_block_one_padded_block_and_an_acknowledged_eot)
{
    const std::vector<uint8_t> file = Pattern(300);
    // 300 bytes is one data block; the count returned is the file's 300, not the 1024 sent with
    // padding.
    EXPECT_EQ(Send(file), 300u);
    EXPECT_TRUE(sender.IsComplete());
    ASSERT_EQ(model.Loads().size(), 1u);
    EXPECT_EQ(model.Loads()[0].name, "QLLDxxx_b.bin");
    EXPECT_EQ(model.Loads()[0].data, Padded(file));
    EXPECT_EQ(model.BlockNumbers(), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(model.Packets(), 3u);  // name, block 1, EOT
    EXPECT_EQ(model.CrcErrors() + model.SequenceErrors() + model.PaddingErrors(), 0u);
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "CXModem::StartSending - Loading QLLDxxx_b.bin"), 1u);
    EXPECT_EQ(CountOf(log, "CXModem::StartSending - EOT Sent\n"), 1u);
}

TEST_F(XModemTest, block_numbers_wrap_after_255_and_block_256_is_padded_with_ff)
{
    // 255 full blocks and a 300-byte remainder make 256 data blocks, so 257 numbers with the name
    // block. Once the 8-bit number wraps, the 256th data block is numbered 0, and it is still
    // padded with 0xFF.
    const std::vector<uint8_t> file = Pattern(255 * 1024 + 300);
    EXPECT_EQ(Send(file), file.size());
    EXPECT_TRUE(sender.IsComplete());
    ASSERT_EQ(model.Loads().size(), 1u);
    EXPECT_EQ(model.Loads()[0].data, Padded(file));
    ASSERT_EQ(model.BlockNumbers().size(), 257u);
    EXPECT_EQ(model.BlockNumbers()[255], 255);
    EXPECT_EQ(model.BlockNumbers()[256], 0);
    EXPECT_EQ(model.CrcErrors() + model.SequenceErrors(), 0u);
}

TEST_F(XModemTest, hex_header_records_are_not_sent_but_count_as_sent)
{
    // 15 characters and CR LF: a type-0A record that SkipHeaderRecords removes.
    const std::string head = ":0200000A1234B6\r\n";
    std::vector<uint8_t> file(head.begin(), head.end());
    const std::vector<uint8_t> body = Pattern(2000);
    file.insert(file.end(), body.begin(), body.end());
    // The return counts the 17 header bytes as sent, giving 2017, while the model keeps only the
    // 2000-byte body padded to 2048.
    EXPECT_EQ(Send(file, "/fw/engine.hex"), file.size());
    ASSERT_EQ(model.Loads().size(), 1u);
    EXPECT_EQ(model.Loads()[0].data, Padded(body));
}

TEST_F(XModemTest, answers_other_than_ack_repeat_the_packet_and_can_ends_the_transfer)
{
    // At packet 2, a NAK, silence or an unknown byte each bring a resend and the file still
    // completes; a CAN ends the transfer with 0 sent and nothing kept.
    struct Case {
        Fault fault;
        bool complete;
        const char* logged;
    };
    // Packet 2 is block 1's first arrival.
    const Case cases[] = {
        {Fault::Nak, true, "CXModem::StartSending - NAK - Nacked"},
        {Fault::Silent, true, "CXModem::StartSending - EOT Sent"},
        {Fault::Unknown, true, "CXModem::StartSending - UNKNOWN: 63"},
        {Fault::Cancel, false, "CXModem::StartSending - CANCEL - Cannot Recover"},
    };
    for (const Case& c : cases) {
        // A fresh model and sender per case so faults and counts do not carry over; the fixture
        // clock is shared, so start is read per case.
        BootLoaderModel loader("", 50);
        loader.SetFault(2, c.fault);
        ModelLoaderLink faulty(loader);
        CXModem xmodem;
        xmodem.SetLinks(&faulty, &faulty);
        const std::vector<uint8_t> file = Pattern(1500);
        const uint64_t start = clock.NowMs();
        const uint32_t sent = xmodem.StartSending(file.data(), static_cast<uint32_t>(file.size()), true, "fw.bin");
        EXPECT_EQ(xmodem.IsComplete(), c.complete) << c.logged;
        EXPECT_EQ(sent, c.complete ? file.size() : 0u) << c.logged;
        EXPECT_EQ(loader.Loads().size(), c.complete ? 1u : 0u) << c.logged;
        if (c.complete && !loader.Loads().empty()) {
            EXPECT_EQ(loader.Loads()[0].data, Padded(file)) << c.logged;
        }
        // Only silence costs time: the sender waits at least kAnswerMs before sending again.
        if (c.fault == Fault::Silent) {
            EXPECT_GE(clock.NowMs() - start, CXModem::kAnswerMs);
        }
        EXPECT_NE(ServiceLogText().find(c.logged), std::string::npos) << c.logged;
    }
}

TEST_F(XModemTest, a_receiver_that_stops_answering_gets_ten_sends_of_the_packet)
{
    // With no answers, the name block goes kMaxSends times with a kAnswerMs wait after each, and
    // the transfer fails with 0.
    model.SetSilent(true);
    const std::vector<uint8_t> file = Pattern(300);
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(Send(file), 0u);
    EXPECT_FALSE(sender.IsComplete());
    EXPECT_EQ(model.Packets(), CXModem::kMaxSends);
    EXPECT_GE(clock.NowMs() - start, CXModem::kMaxSends * CXModem::kAnswerMs);
}

TEST_F(XModemTest, naks_without_end_are_bounded)
{
    // Packets 2 to 39 are NAKed. The name block, packet 1, is acknowledged, and block 1 goes
    // kMaxSends times before the give-up, covered while kMaxSends is at most 38.
    for (uint32_t p = 2; p < 40; ++p)
        model.SetFault(p, Fault::Nak);
    EXPECT_EQ(Send(Pattern(300)), 0u);
    EXPECT_FALSE(sender.IsComplete());
    EXPECT_EQ(model.Packets(), 1u + CXModem::kMaxSends);
}

TEST_F(XModemTest, any_answer_to_the_eot_ends_the_transfer_as_complete)
{
    struct Case {
        const char* name;
        bool answers;  // false: the loader never answers the EOT
        Fault fault;
        unsigned eots;
    };
    // Packet 3 is the first EOT (name block, block 1, EOT).
    const Case cases[] = {
        {"NAK", true, Fault::Nak, 1},
        {"CAN", true, Fault::Cancel, 1},
        {"unknown byte", true, Fault::Unknown, 1},
        {"no answer", false, Fault::Silent, CXModem::kMaxSends},
    };
    const std::vector<uint8_t> file = Pattern(300);
    for (const Case& c : cases) {
        BootLoaderModel loader("", 50);
        // When the loader answers, only packet 3, the first EOT, gets the fault; when it does not,
        // packets 3 to 39 are silent, so every repeated EOT goes unanswered.
        for (uint32_t p = 3; p < (c.answers ? 4u : 40u); ++p)
            loader.SetFault(p, c.fault);
        ModelLoaderLink link(loader);
        CXModem xmodem;
        xmodem.SetLinks(&link, &link);
        // The log builds up over the cases, so EOT lines are counted from where this case starts.
        const size_t eotLines = CountOf(ServiceLogText(), "CXModem::StartSending - EOT Sent\n");
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(xmodem.StartSending(file.data(), 300, true, "fw.bin"), 300u) << c.name;
        EXPECT_TRUE(xmodem.IsComplete()) << c.name;
        EXPECT_EQ(loader.Packets(), 2u + c.eots) << c.name;
        EXPECT_EQ(CountOf(ServiceLogText(), "CXModem::StartSending - EOT Sent\n"), eotLines + c.eots) << c.name;
        // An unanswered EOT goes kMaxSends times, each waited for kEotAnswerMs, and the transfer
        // still counts as complete.
        if (!c.answers) {
            EXPECT_GE(clock.NowMs() - start, CXModem::kMaxSends * CXModem::kEotAnswerMs) << c.name;
        }
    }
}

TEST_F(XModemTest, no_ready_from_the_receiver_ends_the_transfer_after_five_seconds)
{
    BootLoaderModel quiet("", 3600000);
    // Poll takes the only 'C' of the hour before the sender listens. The sender never hears ready
    // and gives up after kReadyWaitMs, within 100 ms of it, having sent nothing.
    quiet.Poll(clock.NowMs());  // says its one 'C' into the void
    ModelLoaderLink quietLink(quiet);
    CXModem xmodem;
    xmodem.SetLinks(&quietLink, &quietLink);
    const uint64_t start = clock.NowMs();
    const std::vector<uint8_t> file = Pattern(300);
    EXPECT_EQ(xmodem.StartSending(file.data(), 300, true, "fw.bin"), 0u);
    EXPECT_GE(clock.NowMs() - start, CXModem::kReadyWaitMs);
    EXPECT_LT(clock.NowMs() - start, CXModem::kReadyWaitMs + 100);
    EXPECT_EQ(quiet.Packets(), 0u);
}

TEST_F(XModemTest, a_name_longer_than_its_block_is_refused)
{
    // With the folder gone the name is 1028 characters, more than the 1024-byte block, so it is
    // refused before any packet.
    const std::string longName = "/fw/" + std::string(1024, 'a') + ".bin";
    EXPECT_EQ(Send(Pattern(300), longName), 0u);
    EXPECT_EQ(model.Packets(), 0u);
    EXPECT_NE(ServiceLogText().find("CXModem::StartSending - Name too long for the name block"), std::string::npos);
    // 1023 characters and the terminating zero fit.
    EXPECT_EQ(Send(Pattern(300), std::string(1023, 'b')), 300u);
    ASSERT_EQ(model.Loads().size(), 1u);
    EXPECT_EQ(model.Loads()[0].name, std::string(1023, 'b'));
}

TEST_F(XModemTest, the_sending_thread_reads_the_file_and_a_missing_file_fails)
{
    const std::vector<uint8_t> file = Pattern(5000);
    // 5000 bytes go as five 1024-byte blocks, so the kept file is 5120 bytes.
    const std::string path = root.Dir() + "/qlldxxx_b.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 5000);

    sender.SetPath(path);
    ASSERT_TRUE(sender.StartThread(true, true));
    while (!sender.IsFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(sender.IsComplete());
    ASSERT_EQ(model.Loads().size(), 1u);
    EXPECT_EQ(model.Loads()[0].name, "QLLDxxx_b.bin");
    EXPECT_EQ(model.Loads()[0].data, Padded(file));

    // A missing file ends the thread without completing, and the model keeps no second load.
    sender.SetPath(root.Dir() + "/missing.bin");
    ASSERT_TRUE(sender.StartThread(true, true));
    while (!sender.IsFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(sender.IsComplete());
    EXPECT_EQ(model.Loads().size(), 1u);

    CXModem unlinked;
    EXPECT_FALSE(unlinked.StartThread(true, true));
}

TEST_F(XModemTest, cancel_ends_a_running_transfer)
{
    // Time moves with the sender's sleeps until the first packet is out, then
    // stands: the sender waits for the answer of a silent loader until it is
    // cancelled, however slowly this thread comes back to cancel it.
    constexpr size_t kPacketReports = 17; // a 1029-byte packet in 64-byte reports
    // Time advances only with the sender's sleeps until the first packet's 17 reports are written:
    // 16 of 62 data bytes carry 992 of the 1029, and the 17th carries the last 37. After that,
    // sleeps take 1 ms of real time and move nothing, so the answer wait cannot time out.
    class StandingClock : public platform::Clock {
    public:
        explicit StandingClock(const ModelLoaderLink& link) : m_link(link) {}
        uint64_t NowMs() override { return m_now.load(); }
        void SleepMs(uint32_t ms) override
        {
            if (m_link.Written() < kPacketReports)
                m_now += ms;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

    private:
        const ModelLoaderLink& m_link;
        std::atomic<uint64_t> m_now{1000000};
    } standing(link);
    platform::SetClock(&standing);
    model.SetSilent(true);
    const std::string path = root.Dir() + "/fw.bin";
    std::ofstream(path, std::ios::binary) << std::string(300, 'x');
    sender.SetPath(path);
    ASSERT_TRUE(sender.StartThread(true, true));
    // Cancel comes only once the whole first packet is out and the sender is waiting for its
    // answer.
    while (link.Written() < kPacketReports)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sender.Cancel();
    // IsFinished is checked straight after Cancel returns, so Cancel is expected to have ended the
    // thread by then.
    EXPECT_TRUE(sender.IsFinished());
    EXPECT_FALSE(sender.IsComplete());
    // The packet went once: the cancel ended the wait for its answer.
    EXPECT_EQ(link.Written(), kPacketReports);
    // The fixture clock goes back before standing, a local, goes out of scope.
    platform::SetClock(&clock);
}
