/*
 * Tests the pipe server that relays framed messages between connected service clients and the
 * engine binding, running on the fake engine with a log the tests read back. Each fixture test
 * creates the pipe in SetUp, connects one or two clients, and sends encoded frames or raw bytes.
 * It then waits on three things: the frames the clients receive, the fake engine's call counters,
 * and lines in the log. Every wait is bounded by kWaitMs, so the checks are on outcome and order,
 * never on speed. The closing-rule test puts a sped-up clock in place of the global clock and
 * takes it out again before returning.
 */
#include "BridgeTestSupport.h"
#include "CDataPipe.h"
#include "Clock.h"
#include "FlatbedPipeFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using bridgetest::BridgeRoot;
using bridgetest::ServiceClient;
using bridgetest::WaitUntil;

namespace {

constexpr uint32_t kWaitMs = 10000; // bounds of waits, never expectations of speed

// The body the fake engine's attachment report must carry byte for byte; its CRLF-separated fields
// are compared whole, not parsed.
const std::string kAttachBody = "Camera 0102; FPGA 0304\r\nSN-4711\r\n0\r\n1\r\n5";

// Real time, run `factor` times faster: the closing rules' seconds pass in a
// fraction of them.
class FastClock : public platform::Clock {
public:
    // The factor must not be zero, since SleepMs divides by it.
    explicit FastClock(uint32_t factor) : m_factor(factor) {}
    uint64_t NowMs() override
    {
        // Only differences between readings matter: the steady clock never runs backwards, but its
        // starting point is arbitrary.
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
        // With a factor of 3, one real second reads as 3000 ms, so a ten-second rule is met after
        // about 3.3 real seconds.
        return static_cast<uint64_t>(real) * m_factor;
    }
    void SleepMs(uint32_t ms) override
    {
        // Integer division: a 2 ms sleep at factor 3 becomes 0 ms and returns at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms / m_factor));
    }

private:
    uint32_t m_factor;
};

// Each test gets a fresh root with logging and the fake engine, and a pipe already created under
// the expected name.
class DataPipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root.EnableLog();
        // The fake is touched before the pipe exists, as the binding tests do before starting, so
        // its controls are ready when the pipe's engine loads.
        m_root.Fake();
        m_pipe = std::make_unique<CDataPipe>();
        std::string name;
        // CreatePipe fills the name it took; a failed assertion ends SetUp, and the test body is
        // then skipped.
        ASSERT_TRUE(m_pipe->CreatePipe(name));
        EXPECT_EQ(name, kFlatbedPipeName);
    }
    // Destroying the pipe here shuts it down while the root and its fake engine still exist.
    void TearDown() override { m_pipe.reset(); }

    // Connects both clients and waits until the pipe has taken both.
    bool ConnectBoth(ServiceClient& first, ServiceClient& second)
    {
        // The connects short-circuit, so the second client is not tried if the first fails. Only
        // the slot-1 line is awaited; with both clients connected, that line is taken as the sign
        // that both slots are filled.
        return first.Connect(kWaitMs) && second.Connect(kWaitMs) &&
               WaitUntil([&] { return m_root.ReadLog().find("CLIENT 1 Connected") != std::string::npos; }, kWaitMs);
    }

    BridgeRoot m_root;
    std::unique_ptr<CDataPipe> m_pipe;
};

TEST_F(DataPipeTest, keep_alive_is_answered_to_every_connected_client)
{
    ServiceClient first;
    ServiceClient second;
    ASSERT_TRUE(ConnectBoth(first, second));
    // One client's keep-alive is answered to every client connected, not only to the sender.
    ASSERT_TRUE(first.Send(FBBIMT_KEEPALIVE));
    ASSERT_TRUE(first.WaitFor(FBBOMT_KEEPALIVEREPLY, kWaitMs));
    ASSERT_TRUE(second.WaitFor(FBBOMT_KEEPALIVEREPLY, kWaitMs));
    // The first frame the sender holds is the reply, and a keep-alive reply carries no body.
    EXPECT_TRUE(first.Frames()[0].body.empty());
    // BadFrames counts frames a client could not parse; the sum over both clients must be zero.
    EXPECT_EQ(first.BadFrames() + second.BadFrames(), 0u);
}

TEST_F(DataPipeTest, enable_attaches_and_disable_removes)
{
    ServiceClient client;
    ASSERT_TRUE(client.Connect(kWaitMs));
    // A stray byte, an unknown kind and a frame without ETX go before.
    std::vector<uint8_t> bytes {'z'};
    // Kind 203 is no message kind the pipe knows.
    const auto unknown = EncodeFlatbedFrame(203);
    bytes.insert(bytes.end(), unknown.begin(), unknown.end());
    auto broken = EncodeFlatbedFrame(FBBIMT_CLOSE);
    // Overwriting byte 9 takes away the ETX the CLOSE frame ends with, so the pipe must not act on
    // it as a CLOSE.
    broken[9] = 'x';
    bytes.insert(bytes.end(), broken.begin(), broken.end());
    const auto enable = EncodeFlatbedFrame(FBBIMT_ENABLE);
    bytes.insert(bytes.end(), enable.begin(), enable.end());
    // All four pieces go out in one write, so the pipe has to find the ENABLE frame after the junk
    // within a single read.
    ASSERT_TRUE(client.SendBytes(bytes));

    ASSERT_TRUE(client.WaitFor(FBBOMT_DEVICEATTACHED, kWaitMs)) << m_root.ReadLog();
    EXPECT_EQ(std::string(client.Frames().back().body.begin(), client.Frames().back().body.end()), kAttachBody);
    ASSERT_TRUE(client.Send(FBBIMT_DISABLE));
    ASSERT_TRUE(client.WaitFor(FBBOMT_DEVICEREMOVED, kWaitMs));
    // Exactly these two kinds in this order means none of the junk drew a reply.
    EXPECT_EQ(client.Kinds(), (std::vector<int32_t> {FBBOMT_DEVICEATTACHED, FBBOMT_DEVICEREMOVED}));
    EXPECT_EQ(m_root.Fake().Value("rdStartRead"), 1);
    EXPECT_EQ(m_root.Fake().Value("rdStopRead"), 1);
    EXPECT_FALSE(m_pipe->IsClosing()) << "the frame without ETX was not taken for CLOSE";
    const std::string log = m_root.ReadLog();
    // 203 is 0xcb, so this line shows the unknown kind was logged in hex, not passed over unseen.
    EXPECT_NE(log.find("CDataPipe::ProcessClientWrite - Trevalo Message Rx - cb"), std::string::npos);
    EXPECT_NE(log.find("CDataPipe::ProcessClientWrite - Trevalo Message Rx - ENABLE"), std::string::npos);
}

TEST_F(DataPipeTest, engine_results_reach_the_client_as_whole_frames_large_ones_too)
{
    ServiceClient client;
    ASSERT_TRUE(client.Connect(kWaitMs));
    // Waits until the pipe has taken the client before queuing, so the messages have somewhere to
    // go.
    ASSERT_TRUE(WaitUntil([&] { return bridgetest::AClientConnected(m_root.ReadLog()); }, kWaitMs));
    // A 2991-byte body ("a" plus 2990 'Q's) checks that a large message still reaches the client
    // as one whole frame.
    const std::string dense(2990, 'Q');
    // Messages queued on the pipe's own binding are forwarded to the client in the order queued.
    ASSERT_TRUE(m_pipe->Flatbed().CreateMessage(FBBOMT_BARCODEDATARECEIVED, "a" + dense));
    ASSERT_TRUE(m_pipe->Flatbed().CreateMessage(FBBOMT_MRZDATARECEIVED, std::string(kFakePassportMrz)));
    ASSERT_TRUE(client.WaitFor(FBBOMT_MRZDATARECEIVED, kWaitMs));
    ASSERT_EQ(client.Frames().size(), 2u);
    EXPECT_EQ(std::string(client.Frames()[0].body.begin(), client.Frames()[0].body.end()), "a" + dense);
    EXPECT_EQ(client.BadFrames(), 0u);
}

TEST_F(DataPipeTest, close_sets_the_close_flag)
{
    ServiceClient client;
    ASSERT_TRUE(client.Connect(kWaitMs));
    ASSERT_TRUE(client.Send(FBBIMT_CLOSE));
    EXPECT_TRUE(WaitUntil([&] { return m_pipe->IsClosing(); }, kWaitMs));
    // The flag is set before the line is written: wait for the line too.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return m_root.ReadLog().find("CDataPipe::ProcessClientWrite - Trevalo Message Rx - CLOSE") !=
                   std::string::npos;
        },
        kWaitMs));
}

TEST_F(DataPipeTest, the_last_client_leaving_closes_the_pipe_and_terminates_the_engine)
{
    {
        ServiceClient client;
        ASSERT_TRUE(client.Connect(kWaitMs));
        ASSERT_TRUE(client.Send(FBBIMT_ENABLE));
        ASSERT_TRUE(client.WaitFor(FBBOMT_DEVICEATTACHED, kWaitMs));
    }
    ASSERT_TRUE(WaitUntil([&] { return m_pipe->IsClosing(); }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return !m_pipe->IsConnectionThreadRunning(); }, kWaitMs));
    // Stop-read is counted as well because reading had been enabled before the last client left.
    EXPECT_EQ(m_root.Fake().Value("rdTerminate"), 1);
    EXPECT_EQ(m_root.Fake().Value("rdStopRead"), 1);
    const std::string log = m_root.ReadLog();
    // The client may have been taken into either slot.
    auto gone = log.find("CDataPipe::ClientConnectionHandler - CLIENT 0 Disconnected");
    if (gone == std::string::npos)
        gone = log.find("CDataPipe::ClientConnectionHandler - CLIENT 1 Disconnected");
    const auto closing = log.find("CDataPipe::ClientConnectionHandler - No Clients Connected - CLOSING");
    ASSERT_NE(gone, std::string::npos);
    ASSERT_NE(closing, std::string::npos);
    // The disconnect must be logged before the closing line, so the closing follows from the slot
    // emptying.
    EXPECT_LT(gone, closing);
}

TEST_F(DataPipeTest, a_client_that_writes_faster_than_its_frames_are_taken_is_dropped_and_the_other_is_served)
{
    ServiceClient flooder;
    ServiceClient good;
    ASSERT_TRUE(ConnectBoth(flooder, good));

    // Four thousand keep-alives at once: far more than one frame of the
    // longest body waits unread.
    std::vector<uint8_t> flood;
    const auto keepAlive = EncodeFlatbedFrame(FBBIMT_KEEPALIVE);
    // 4000 copies of one keep-alive frame are sent in a single write.
    for (int i = 0; i < 4000; ++i)
        flood.insert(flood.end(), keepAlive.begin(), keepAlive.end());
    ASSERT_TRUE(flooder.SendBytes(flood));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string log = m_root.ReadLog();
            // Both lines are needed: the drop notice and then the actual disconnect.
            return log.find("sent more than 16394 unread bytes - dropping it") != std::string::npos &&
                   log.find("Disconnected") != std::string::npos;
        },
        kWaitMs))
        << m_root.ReadLog();

    // The other client's commands still reach the engine.
    ASSERT_TRUE(good.Send(FBBIMT_ENABLE));
    EXPECT_TRUE(good.WaitFor(FBBOMT_DEVICEATTACHED, kWaitMs)) << m_root.ReadLog();
    // Dropping one client does not close the pipe while another is still connected.
    EXPECT_FALSE(m_pipe->IsClosing());
}

TEST_F(DataPipeTest, a_second_server_on_the_same_pipe_is_refused)
{
    CDataPipe second;
    // The name is preset so the check below shows that a failed CreatePipe clears it.
    std::string name = "x";
    EXPECT_FALSE(second.CreatePipe(name));
    EXPECT_TRUE(name.empty());
    ServiceClient client; // the first one still serves
    ASSERT_TRUE(client.Connect(kWaitMs));
    ASSERT_TRUE(client.Send(FBBIMT_KEEPALIVE));
    EXPECT_TRUE(client.WaitFor(FBBOMT_KEEPALIVEREPLY, kWaitMs));
}

TEST(DataPipeClosing, without_a_client_the_pipe_closes_ten_seconds_after_the_start)
{
    // At factor 3 the ten-second rule passes in about a third of the real time.
    FastClock clock(3);
    platform::SetClock(&clock);
    {
        BridgeRoot root;
        root.EnableLog();
        root.Fake();
        CDataPipe pipe;
        std::string name;
        // Taken before the pipe takes its own start time, so the span below
        // can only be longer than the pipe's.
        const uint64_t started = clock.NowMs();
        ASSERT_TRUE(pipe.CreatePipe(name));
        ASSERT_TRUE(WaitUntil([&] { return pipe.IsClosing(); }, kWaitMs));
        // The span is measured on the same fast clock the pipe reads, so it is compared in the
        // pipe's own milliseconds.
        EXPECT_GE(clock.NowMs() - started, CDataPipe::kNoClientAtStartMs);
        EXPECT_NE(root.ReadLog().find("No Clients Connected - CLOSING"), std::string::npos);
    }
    // Puts the default clock back before the local clock goes out of scope, so later tests do not
    // read it.
    platform::SetClock(nullptr);
}

} // namespace
