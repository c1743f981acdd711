// The bridge manager in the test process against the scripted bridge
// (flatbedpeer, started by the manager in the bridge's place) over the real
// pipe: every kind of frame, attach and removal, host readiness, a silent
// bridge, a stale one, a stranger on the pipe and hostile frames.
#include "DocuvaneInterfaceManager.h"

#include "CData.h"
#include "FakeManagerHost.h"
#include "FlatbedPipeFrame.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include "pipe/NamedPipe.h"
#include "process/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using common::testing::CountOf;
using common::testing::ServiceLogText;
using common::testing::SetUpServiceLog;
using platform::testing::BinDirectory;
namespace fs = std::filesystem;

namespace {

constexpr int kBoundMs = 20000; // bounds of waits, never expectations of speed

// The passport specimen: two MRZ lines of 44 characters each.
const std::string kTd3[2] = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                             "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
// An attach report as a script line. The five CR LF-separated fields give firmware "Camera 0102;
// FPGA 0304", serial "SN-4711", barcode status 0, RFID status 1 and hardware type 5, which the
// first test expects stored as "0102-0304", "SN4711", "OCR/GLR/RFD" and "MFD".
const char* const kAttach = "text 2 Camera 0102; FPGA 0304\\r\\nSN-4711\\r\\n0\\r\\n1\\r\\n5\n";

// Writes each byte as a space and two lowercase hex digits, so "\x61\x5B" becomes " 61 5b", the
// form of a script's send line.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Polls every 10 ms and returns false once the bound has passed. The condition is checked before
// the deadline, so a last check always happens.
bool WaitUntil(const std::function<bool()>& condition, int boundMs = kBoundMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Each test gets its own bridge copy in a fresh program directory and a peer folder for the script
// and journal. The timings are short so that retries and waits fit inside kBoundMs.
class ManagerRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SetUpServiceLog(1, 3));
        fs::create_directories(m_prog);
        fs::create_directories(PeerDir());
        // The bridge is a copy, so that its image path is its own.
        fs::copy_file(BinDirectory() + "/flatbedpeer", BridgePath());
        fs::create_symlink(BinDirectory() + "/libplatform.so", m_prog + "/libplatform.so");
        // The fake host starts out ready to read. One test clears this to see the manager react.
        host.hostReady = true;
        // Values in milliseconds by their names. Zero start delay lets the bridge launch at once.
        m_timings.startMs = 0;
        m_timings.afterTerminateMs = 20;
        m_timings.spawnFailedMs = 100;
        m_timings.firstConnectMs = 100;
        m_timings.connectRetryMs = 200;
        m_timings.disconnectedMs = 100;
        m_timings.closeSentMs = 50;
        m_timings.exitCheckMs = 20;
    }

    // Stops the manager thread even when an ASSERT ended the test early, so the std::thread is
    // never destroyed while joinable.
    void TearDown() override { Stop(); }

    std::string PeerDir() const { return m_root.Dir() + "/flatbedpeer"; }
    std::string BridgePath() const { return m_prog + "/DocuvaneInterface"; }
    // Script replaces the peer's whole script. Touch creates an empty file that an "await" step of
    // the script waits for.
    void Script(const std::string& text) const { std::ofstream(PeerDir() + "/script") << text; }
    void Touch(const std::string& name) const { std::ofstream(PeerDir() + "/" + name) << ""; }
    std::string Journal() const
    {
        std::ifstream in(PeerDir() + "/journal");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // True when the journal holds at least `times` copies of `line`.
    bool JournalHas(const std::string& line, size_t times = 1) const
    {
        return CountOf(Journal(), line) >= times;
    }
    bool LogHas(const std::string& text, size_t times = 1) const { return CountOf(ServiceLogText(), text) >= times; }

    void Start()
    {
        m_manager = std::make_unique<DocuvaneInterfaceManager>(host, BridgePath(), m_timings);
        // Run's return value is only read after Stop has joined the thread.
        m_thread = std::thread([this] { m_result = m_manager->Run(); });
    }
    void Stop()
    {
        // The manager thread watches host.stop. The manager is destroyed only after the join, so
        // Run never uses a freed object.
        host.stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_manager.reset();
    }
    size_t Queued()
    {
        // The manager thread appends to the queue, so every read takes the host's lock.
        std::lock_guard<std::mutex> g(host.lock);
        return host.queue.size();
    }
    std::string Raw(size_t i)
    {
        std::lock_guard<std::mutex> g(host.lock);
        // An index past the end gives an empty string, so a short queue fails the comparison
        // instead of crashing.
        return i < host.queue.size() ? host.queue[i]->GetRaw() : std::string();
    }

    platform::testing::TempRoot m_root;
    std::string m_prog = m_root.Dir() + "/prog";
    FakeManagerHost host;
    DocuvaneInterfaceManager::Timings m_timings;
    std::unique_ptr<DocuvaneInterfaceManager> m_manager;
    std::thread m_thread;
    int m_result = -1;
};

} // namespace

TEST_F(ManagerRoad, every_kind_is_handled_and_the_flatbed_is_counted_while_attached)
{
    // A data group 1 body: a five-byte header whose last byte, 0x58 (88), is the MRZ length,
    // followed by the two 44-character lines.
    const std::string dg1 = "\x61\x5B\x5F\x1F\x58" + kTd3[0] + kTd3[1];
    // The script sends, in order, an MRZ, a barcode, data groups 1 and 2, kinds 1 and 250, and
    // then, once "remove" exists, kind 3. The expectations below show kind 1 becomes the
    // bad-decode message and kind 250 only logs an error.
    Script(std::string("expect 201\n") + kAttach + "text 0 " + kTd3[0] + "\\n" + kTd3[1] + "\\n\n" +
           "text 4 7QR CODE\n" + "send 5" + Hex(dg1) + "\n" + "send 6" + Hex(dg1) + "\n" + "send 1\n" +
           "send 250\n" + "await remove\n" + "send 3\n");
    Start();
    // The four messages are the MRZ, the barcode, the chip's data group 1 and the bad decode.
    ASSERT_TRUE(WaitUntil([&] { return Queued() >= 4; })) << ServiceLogText() << Journal();
    EXPECT_EQ(host.count.load(), 1);
    DeviceRecord record;
    ASSERT_TRUE(host.store.DeviceInfoStoreFirstQueryRecord(record));
    EXPECT_EQ(host.store.Count(), 1);
    // Make and Model are not in the report. The other fields come from kAttach through the stored
    // forms.
    EXPECT_STREQ(record.Make, "TARSEL");
    EXPECT_STREQ(record.Model, "OCR8xx");
    EXPECT_STREQ(record.Version, "0102-0304");
    EXPECT_STREQ(record.SerialNo, "SN4711");
    EXPECT_STREQ(record.HardwareFamily, "MFD");
    EXPECT_STREQ(record.PossibleModes, "OCR/GLR/RFD");
    EXPECT_EQ(record.AddToQuery, 1);

    const std::string STX = "\x02", ETX = "\x03", CR = "\r", FS = "\x1c", GS = "\x1d";
    const std::string td3 = FS + STX + kTd3[0] + CR + kTd3[1] + CR + ETX + GS;
    EXPECT_EQ(Raw(0), td3);
    EXPECT_EQ(Raw(1), "\x1e\x02" "7QR CODE\r\x03\x1f");
    EXPECT_EQ(Raw(2), td3) << "the chip's data group 1 as the passport's read";
    // Kind 1 was sent without a body, yet its message is the 30-star bad decode.
    EXPECT_EQ(Raw(3), FS + STX + std::string(30, '*') + CR + ETX + GS);
    EXPECT_TRUE(WaitUntil([&] { return LogHas("DocuvaneInterfaceManager::Rx - ERROR"); }));
    EXPECT_EQ(Queued(), 4u) << "data group 2 makes no message";

    // Lets the script go on to send the removal, which must uncount the reader and drop its store
    // entry.
    Touch("remove");
    ASSERT_TRUE(WaitUntil([&] { return host.count.load() == 0; }));
    EXPECT_EQ(host.store.Count(), 0);

    Stop();
    // A normal stop makes Run return 1.
    EXPECT_EQ(m_result, 1);
    // On stop, the bridge received 200 and then closed.
    EXPECT_TRUE(JournalHas("rx 200\nclose\n"));
    const std::string log = ServiceLogText();
    // Each event, and the engine's start and close, is logged exactly once.
    for (const char* line : {"DocuvaneInterfaceManager - Starting Engine (", "DocuvaneInterfaceManager::Rx - MRZDATARECEIVED",
                             "DocuvaneInterfaceManager::Rx - BADDECODERECEIVED",
                             "DocuvaneInterfaceManager::Rx - DEVICEATTACHED\n",
                             "DocuvaneInterfaceManager::Rx - DEVICEATTACHED - Firmware: Camera 0102; FPGA 0304 - "
                             "SerialNo: SN-4711, BarcodeEnabled: 0, RfidStatus: 1, HardwareType: 5",
                             "DocuvaneInterfaceManager::Rx - DEVICEREMOVED", "DocuvaneInterfaceManager::Rx - FBBOMT_BARCODEDATARECEIVED",
                             "DocuvaneInterfaceManager::Rx - FBBOMT_RFIDDG1RECEIVED",
                             "DocuvaneInterfaceManager::Rx - FBBOMT_RFIDDG2RECEIVED", "DocuvaneInterfaceManager - Close Sent\n",
                             "DocuvaneInterfaceManager::Rx - Named pipe closed", "DocuvaneInterfaceManager - Closing Engine "})
        EXPECT_EQ(CountOf(log, line), 1u) << line;
}

TEST_F(ManagerRoad, host_not_ready_disables_reading_and_uncounts_the_flatbed_until_it_attaches_again)
{
    Script(std::string("expect 201\n") + kAttach + "expect 202\nawait again\n" + kAttach);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return host.count.load() == 1; })) << ServiceLogText() << Journal();
    // Once the host is not ready, the manager sends 202 and drops both the count and the store
    // entry. Both come back only with the next attach, released by "again".
    host.hostReady = false;
    ASSERT_TRUE(WaitUntil([&] { return JournalHas("rx 202"); })) << Journal();
    ASSERT_TRUE(WaitUntil([&] { return host.count.load() == 0; }));
    EXPECT_EQ(host.store.Count(), 0);
    Touch("again");
    // Counted first, then stored.
    EXPECT_TRUE(WaitUntil([&] { return host.count.load() == 1 && host.store.Count() == 1; }))
        << host.count.load() << " " << host.store.Count();
    Stop();
    // After Stop, nothing stays counted or stored.
    EXPECT_EQ(host.count.load(), 0);
    EXPECT_EQ(host.store.Count(), 0);
}

TEST_F(ManagerRoad, a_silent_bridge_is_pinged_then_closed_and_ended_by_force_and_a_new_one_started)
{
    // Pings go unanswered and CLOSE is ignored: the manager must end it.
    Script("answer 0\nstay\n");
    Start();
    // The bound is 60 s because the keep-alive runs about once a second. A second "start " line
    // means the manager launched a new bridge.
    ASSERT_TRUE(WaitUntil([&] { return JournalHas("start ", 2); }, 60000)) << ServiceLogText() << Journal();
    const std::string journal = Journal();
    // Everything before the second "start " belongs to the first bridge.
    const size_t second = journal.find("start ", journal.find("start ") + 1);
    const std::string first = journal.substr(0, second);
    // The bridge received at least one 220, read here as the ping.
    EXPECT_GE(CountOf(first, "rx 220"), 1u) << "pinged about once a second";
    EXPECT_EQ(CountOf(first, "rx 200"), 1u);
    // The first bridge received one 200 but never wrote "close", so it was ended by force.
    EXPECT_EQ(CountOf(first, "close"), 0u);
    EXPECT_EQ(CountOf(ServiceLogText(), "DocuvaneInterfaceManager::Rx - ERROR - Keep Alive Timeout Expired"), 1u);
}

TEST_F(ManagerRoad, hostile_frames_are_dropped_and_the_connection_goes_on)
{
    Script("expect 201\n"
           "raw 00 ff 03 41\n"                                 // garbage between frames
           "raw 02 03 00 00 00 00 00 00 00 00\n"               // DEVICEREMOVED without its ETX
           "raw 02 04 00 00 00 ff ff ff 7f\n"                  // a body of 2 GiB
           "raw 02 04 00 00 00 ff ff ff ff\n"                  // a negative length
           "send 99 01 02\n"                                   // an unknown kind
           "send 4\n"                                          // an empty barcode
           "send 5 61 5b 5f\n"                                 // a data group of 3 bytes
           "send 20\n"                                         // an empty identity-card group
           "send 2\n"                                          // attached, without a report
           "text 4 5AFTER\n"
           "exit 3\n");
    Start();
    // The script's closing "exit 3" ends the bridge, and the manager logs the broken pipe. Only
    // then is the queue checked.
    ASSERT_TRUE(WaitUntil([&] { return LogHas("DocuvaneInterfaceManager::Rx - ERROR - Named pipe disconnected"); }))
        << ServiceLogText() << Journal();
    Stop();
    ASSERT_GE(Queued(), 1u);
    // The barcode sent after every hostile frame is the first message queued, so none of those
    // frames made a message.
    EXPECT_EQ(Raw(0), "\x1e\x02" "5AFTER\r\x03\x1f");
    const std::string log = ServiceLogText();
    EXPECT_GE(CountOf(log, "DocuvaneInterfaceManager::Rx - ERROR - NO ETX Received"), 1u);
    // One buffer error each for the 2 GiB body and the negative length.
    EXPECT_GE(CountOf(log, "DocuvaneInterfaceManager::Rx - ERROR - Unable to create data buffer"), 2u);
    EXPECT_GE(CountOf(log, "HandleBarcodeCallback::ERROR - InputManager:Exception:"), 1u);
    // One exception each for the three-byte data group and the empty identity-card group.
    EXPECT_GE(CountOf(log, "HandleRFIDCallback::ERROR - InputManager:Exception:"), 2u);
    EXPECT_GE(CountOf(log, "DocuvaneInterfaceManager::Rx - DEVICEATTACHED\n"), 1u);
    // The attach without a body logs the plain line but no firmware details.
    EXPECT_EQ(CountOf(log, "DocuvaneInterfaceManager::Rx - DEVICEATTACHED - Firmware"), 0u);
    EXPECT_EQ(host.count.load(), 0);
}

TEST_F(ManagerRoad, a_pipe_served_by_another_process_is_not_taken)
{
    // The test holds the pipe: the started bridge finds it served and ends.
    Script("");
    // The test serves the pipe name before the manager starts, so the name is already taken.
    platform::NamedPipeServer stranger;
    ASSERT_EQ(stranger.Create(kFlatbedPipeName), platform::kPipeOk);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return LogHas("DocuvaneInterfaceManager - Pipe served by process "); }))
        << ServiceLogText() << Journal();
    // The started bridge writes "busy" to its journal when it finds the pipe served.
    EXPECT_TRUE(WaitUntil([&] { return JournalHas("busy "); })) << Journal();
    Stop();
    // Nothing was written on any connection it made (nor on the started
    // bridge's probe of the name), and each was let go.
    size_t connections = 0;
    // Accepts each pending connection with a 100 ms wait. A one-byte read must find the pipe
    // broken: the other end wrote nothing and closed.
    for (platform::NamedPipe connection; stranger.Accept(connection, 100) == platform::kPipeOk; ++connections) {
        uint8_t byte = 0;
        size_t got = 0;
        EXPECT_EQ(connection.Read(&byte, 1, got, 1000), platform::kPipeBroken);
    }
    EXPECT_GE(connections, 1u);
}

TEST_F(ManagerRoad, a_bridge_left_running_is_ended_before_the_first_start)
{
    Script("stay\n");
    platform::process::Process stale;
    uint32_t error = 0;
    // Starts a bridge copy outside the manager and waits until its journal shows it running.
    ASSERT_TRUE(platform::process::Process::Spawn(BridgePath(), {"/pipe"}, stale, error));
    ASSERT_TRUE(WaitUntil([&] { return JournalHas("start " + std::to_string(stale.Pid())); }));
    Start();
    // The manager must end this process before it starts its own bridge. Wait returns true when
    // the process has exited.
    EXPECT_TRUE(stale.Wait(kBoundMs)) << "the stale bridge was ended";
    // "connected" then comes from the manager's own bridge.
    ASSERT_TRUE(WaitUntil([&] { return JournalHas("connected"); })) << ServiceLogText() << Journal();
    Stop();
}

TEST_F(ManagerRoad, a_missing_or_empty_bridge_path_ends_the_thread)
{
    DocuvaneInterfaceManager missing(host, m_prog + "/nothing", m_timings);
    // A path to nothing makes Run return 1 and log "Unable to Locate Interface 2".
    EXPECT_EQ(missing.Run(), 1);
    DocuvaneInterfaceManager empty(host, "", m_timings);
    // An empty path returns 0 and logs "No Interface Specified". Only the first run also logs
    // "Closing Engine".
    EXPECT_EQ(empty.Run(), 0);
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "DocuvaneInterfaceManager - Unable to Locate Interface 2\n"), 1u);
    EXPECT_EQ(CountOf(log, "DocuvaneInterfaceManager - No Interface Specified\n"), 1u);
    EXPECT_EQ(CountOf(log, "DocuvaneInterfaceManager - Closing Engine "), 1u);
}

TEST(DocuvaneInterfaceManager, attach_counts_once_and_keeps_one_store_entry)
{
    platform::testing::TempRoot root;
    FakeManagerHost host;
    // The manager is never Run: HandleFrame is called directly, with no thread or bridge.
    DocuvaneInterfaceManager manager(host, "");
    // A removal before any attach leaves the count at 0, not -1.
    manager.HandleFrame(FBBOMT_DEVICEREMOVED, "");
    EXPECT_EQ(host.count.load(), 0);
    manager.HandleFrame(FBBOMT_DEVICEATTACHED, "A\r\nS1\r\n1\r\n0\r\n5");
    // A second attach replaces the single store entry (serial S2) without counting the reader
    // again.
    manager.HandleFrame(FBBOMT_DEVICEATTACHED, "B\r\nS2\r\n1\r\n0\r\n5");
    EXPECT_EQ(host.count.load(), 1);
    EXPECT_EQ(host.store.Count(), 1);
    DeviceRecord record;
    ASSERT_TRUE(host.store.DeviceInfoStoreGet(manager.Slot(), record));
    EXPECT_STREQ(record.SerialNo, "S2");
    // Barcode status 1 and RFID status 0 add no modes, so the modes are "OCR" and the family is
    // "SFD".
    EXPECT_STREQ(record.PossibleModes, "OCR");
    EXPECT_STREQ(record.HardwareFamily, "SFD");
    // A report without a body counts the reader but stores nothing.
    manager.HandleFrame(FBBOMT_DEVICEATTACHED, "");
    EXPECT_EQ(host.count.load(), 1);
    EXPECT_EQ(host.store.Count(), 0);
    manager.HandleFrame(FBBOMT_DEVICEREMOVED, "");
    // A repeated removal keeps the count at 0.
    manager.HandleFrame(FBBOMT_DEVICEREMOVED, "");
    EXPECT_EQ(host.count.load(), 0);
    EXPECT_FALSE(manager.Attached());
}
