// The host serial link over a vcomd pair in a fresh machine root: the service
// opens COM6 with CComms, the host client holds COM7.
#include "CComms.h"
#include "Clock.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using vcom::HostLines;
using vcom::VcomHostPort;

template <typename F>
bool Eventually(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(CComms, port_description_reads_as_the_port_expects_it)
{
    // The service's defaults: 9600 baud, 'N', 8 data bits, 1 stop bit.
    EXPECT_EQ(CComms::PortDescription("9600", 'N', 8, 1), "baud=9600 parity=N data=8 stop=1");
    EXPECT_EQ(CComms::PortDescription("19200", 'E', 7, 2), "baud=19200 parity=E data=7 stop=2");
    platform::serial::PortSettings s;
    ASSERT_TRUE(platform::serial::BuildPortSettings(CComms::PortDescription("19200", 'E', 7, 2), s));
    EXPECT_EQ(s, (platform::serial::PortSettings {19200, 'E', 7, platform::serial::kTwoStopBits}));
}

class CCommsTest : public ::testing::Test {
protected:
    platform::testing::TempRoot root;
    vcom::VcomdProcess vcomd;
    CComms link;
    VcomHostPort host;

    void SetUp() override
    {
        ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(vcomd.Start());
        ASSERT_EQ(host.Open("COM7"), platform::serial::kOk);
    }

    void OpenLink() { ASSERT_TRUE(link.Open("com6", "9600", 100, 'N', 8, 1)); }

    std::string TakeBytes(size_t count)
    {
        std::string out;
        uint8_t b = 0;
        while (out.size() < count && link.GetByte(b, 5000))
            out += static_cast<char>(b);
        return out;
    }
};

TEST_F(CCommsTest, open_at_9600_8n1_carries_bytes_and_lines_both_ways)
{
    OpenLink();
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.PortName(), "\\\\.\\COM6");
    EXPECT_EQ(link.LastError(), 0u);

    // The lines come up with the port, and follow SetRTS and SetDTR.
    HostLines lines;
    ASSERT_TRUE(host.GetLines(lines));
    EXPECT_TRUE(lines.cts && lines.dsr && lines.dcd);
    ASSERT_TRUE(link.SetRTS(false));
    ASSERT_TRUE(link.SetDTR(false));
    ASSERT_TRUE(host.GetLines(lines));
    EXPECT_FALSE(lines.cts || lines.dsr || lines.dcd);
    ASSERT_TRUE(link.SetRTS(true));
    ASSERT_TRUE(link.SetDTR(true));
    ASSERT_TRUE(host.GetLines(lines));
    EXPECT_TRUE(lines.cts && lines.dsr && lines.dcd);

    // CTS of the link is the host's RTS.
    EXPECT_FALSE(link.GetCTS());
    ASSERT_TRUE(host.SetRts(true));
    EXPECT_TRUE(link.GetCTS());

    const std::string text("\x02" "HELLO\r\n\x03", 9);
    link.WriteText(text.c_str());
    link.WriteByte(0);
    EXPECT_EQ(host.Read(10, 5000), text + std::string(1, '\0'));

    ASSERT_TRUE(host.Write(std::string("\x1b" "Q\x00\xff", 4)));
    EXPECT_EQ(TakeBytes(4), std::string("\x1b" "Q\x00\xff", 4));
    uint8_t b = 7;
    EXPECT_FALSE(link.GetByte(b, 0));
    EXPECT_EQ(b, 0);
}

TEST_F(CCommsTest, a_closed_link_does_nothing_and_says_so)
{
    platform::ManualClock clock(1000);
    platform::SetClock(&clock);
    uint8_t b = 9;
    EXPECT_FALSE(link.GetByte(b, 100));
    EXPECT_EQ(b, 0);
    EXPECT_GE(clock.NowMs(), 1100u); // it waited the whole time-out
    platform::SetClock(nullptr);

    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.SetRTS(true));
    EXPECT_FALSE(link.SetDTR(true));
    EXPECT_FALSE(link.GetCTS());
    EXPECT_EQ(link.WriteText("x"), 0u);
    HostLines lines;
    ASSERT_TRUE(host.GetLines(lines));
    EXPECT_FALSE(lines.cts || lines.dsr);
    link.Close(); // closing a closed link is harmless
}

TEST_F(CCommsTest, open_fails_for_a_missing_port_or_one_held_elsewhere)
{
    EXPECT_FALSE(link.Open("COM8", "9600", 100, 'N', 8, 1));
    EXPECT_EQ(link.LastError(), 2u);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.Open("COM7", "9600", 100, 'N', 8, 1)); // the host holds it
    EXPECT_EQ(link.LastError(), 5u);
    OpenLink();
    CComms second;
    EXPECT_FALSE(second.Open("\\\\.\\COM6", "9600", 101, 'N', 8, 1));
    EXPECT_EQ(second.LastError(), 5u);
    EXPECT_EQ(second.PortName(), "\\\\.\\COM6"); // used as given
}

TEST_F(CCommsTest, open_without_a_baud_rate_only_holds_the_port)
{
    ASSERT_TRUE(link.Open("COM6", "", 0, 'N', 8, 1));
    EXPECT_TRUE(link.IsOpen());
    // Not configured: no lines raised, no reader.
    HostLines lines;
    ASSERT_TRUE(host.GetLines(lines));
    EXPECT_FALSE(lines.cts || lines.dsr || lines.dcd);
    CComms second;
    EXPECT_FALSE(second.Open("COM6", "", 0, 'N', 8, 1));
    EXPECT_EQ(second.LastError(), 5u);
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(second.Open("COM6", "", 0, 'N', 8, 1));
}

TEST_F(CCommsTest, close_while_the_reader_waits_returns_at_once_and_frees_the_port)
{
    OpenLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the reader is in its wait
    const auto start = std::chrono::steady_clock::now();
    link.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(link.IsOpen());
    // Closing dropped the lines, and another user may open the port.
    platform::serial::SerialPort again;
    EXPECT_EQ(again.Open("COM6"), platform::serial::kOk);
    HostLines lines;
    ASSERT_TRUE(host.GetLines(lines));
    EXPECT_FALSE(lines.cts || lines.dsr || lines.dcd);
}

TEST_F(CCommsTest, a_write_the_host_cannot_take_at_once_is_finished_later)
{
    OpenLink();
    // Far more than the ports and vcomd hold while the host does not read.
    std::mt19937 gen(7);
    std::string data(300000, '\0');
    for (auto& c : data)
        c = static_cast<char>(gen() & 0xff);
    EXPECT_EQ(link.Write(data.data(), static_cast<uint32_t>(data.size())), 0u); // goes on in the background
    EXPECT_EQ(link.WriteText("END"), 0u);                                         // queued behind it
    EXPECT_EQ(host.Read(data.size() + 3, 20000), data + "END");
}

TEST_F(CCommsTest, a_host_that_stops_reading_does_not_make_the_link_grow_without_end)
{
    OpenLink();
    const std::string big(CComms::kMaxPendingWrite + 100000, 'B');
    link.Write(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_EQ(link.WriteText("refused"), 0u);
    EXPECT_EQ(host.Read(big.size(), 30000), big);
    // The refused write left nothing behind: the next one comes straight after.
    link.WriteText("after");
    EXPECT_EQ(host.Read(5, 5000), "after");
}

TEST_F(CCommsTest, concurrent_writers_never_interleave_and_lose_nothing)
{
    OpenLink();
    constexpr int kThreads = 8;
    constexpr int kRecords = 100;
    // Record: thread letter, sequence, a payload of the thread's letter whose
    // length varies, and a line feed.
    auto record = [](int t, int seq) {
        const char letter = static_cast<char>('a' + t);
        return std::string(1, letter) + std::to_string(seq) + ":" +
               std::string(static_cast<size_t>(40 + (seq * 37 + t * 11) % 160), letter) + "\n";
    };
    size_t total = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int s = 0; s < kRecords; ++s)
            total += record(t, s).size();

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int s = 0; s < kRecords; ++s) {
                const std::string r = record(t, s);
                link.Write(r.data(), static_cast<uint32_t>(r.size()));
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // Read only now: the host was slow throughout.
    const std::string got = host.Read(total, 20000);
    ASSERT_EQ(got.size(), total);
    int next[kThreads] = {};
    size_t pos = 0;
    while (pos < got.size()) {
        const size_t nl = got.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        const std::string line = got.substr(pos, nl + 1 - pos);
        const int t = line[0] - 'a';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_LT(next[t], kRecords);
        EXPECT_EQ(line, record(t, next[t])); // whole, and in each writer's order
        ++next[t];
        pos = nl + 1;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kRecords);
}

TEST_F(CCommsTest, bytes_go_to_the_notify_window_when_one_is_set)
{
    const platform::HWND window = platform::CreateWindowHandle("CComms test");
    ASSERT_NE(window, 0u);
    link.SetNotifyWindow(window);
    OpenLink();
    ASSERT_TRUE(host.Write("x\xff"));
    for (const int byte : {int {'x'}, 0xff}) {
        platform::MSG msg;
        ASSERT_EQ(platform::GetWindowMessage(window, msg, 5000), 1);
        EXPECT_EQ(msg.message, 0x401u);
        EXPECT_EQ(msg.wParam, 100u); // the link id
        EXPECT_EQ(msg.lParam, byte);
    }
    uint8_t b = 0;
    EXPECT_FALSE(link.GetByte(b, 0)); // nothing queued
    // Cleared, bytes queue again.
    link.SetNotifyWindow(0);
    ASSERT_TRUE(host.Write("q"));
    EXPECT_EQ(TakeBytes(1), "q");
    platform::MSG msg;
    EXPECT_FALSE(platform::PeekWindowMessage(window, msg, false));
    platform::DestroyWindowHandle(window);
}

TEST_F(CCommsTest, the_reader_ends_when_the_port_goes_away)
{
    OpenLink();
    vcomd.Stop();
    EXPECT_TRUE(Eventually([&] { return !link.IsOpen(); }));
    link.Close();
}

TEST_F(CCommsTest, an_open_link_is_reopened_on_open)
{
    platform::ManualClock clock(0);
    OpenLink();
    platform::SetClock(&clock); // the 1000 ms pause between close and open
    EXPECT_TRUE(link.Open("COM6", "19200", 5, 'E', 7, 1));
    platform::SetClock(nullptr);
    EXPECT_GE(clock.NowMs(), 1000u);
    EXPECT_TRUE(link.IsOpen());
    ASSERT_TRUE(host.Write("r"));
    EXPECT_EQ(TakeBytes(1), "r");
}

} // namespace
