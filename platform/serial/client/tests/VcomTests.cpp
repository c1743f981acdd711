// vcomd run as a program in a fresh machine root: its port device records,
// data and modem lines across a pair, pacing, restarts after a rename, and
// its command line.
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "pipe/NamedPipe.h"
#include "registry/Registry.h"
#include "serial/SerialPort.h"
#include "serial/VcomLines.h"
#include "serial/VirtualPortDevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace platform::serial;
using namespace platform::reg;
using vcom::HostLines;
using vcom::VcomdProcess;
using vcom::VcomHostPort;

// lstat checks the entry itself, so a port link counts as present even when its target is gone.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Polls a condition for up to two seconds: vcomd notices a closed port on its
// own schedule.
template <typename F>
bool Eventually(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The same seed always gives the same bytes. Taking the low byte of each draw yields all 256
// values, NUL and control bytes included.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// root is declared before vcomd, so it is built first and destroyed last. The VcomdProcess
// destructor therefore stops vcomd while the root still exists.
class VcomdTest : public ::testing::Test {
protected:
    platform::testing::TempRoot root;
    VcomdProcess vcomd;

    void StartPair(bool pace = false)
    {
        // AddPair records COM6 and COM7, so Start waits until both of them answer.
        ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(vcomd.Start(pace));
    }
};

TEST_F(VcomdTest, add_records_a_port_device_as_the_configuration_program_finds_it)
{
    std::string out;
    // Names are canonicalized before they are stored: lowercase com6 and the device path form of
    // COM7 both come out as plain COM names. The output is the new instance id followed by a
    // newline, numbered in the order the pairs are added.
    ASSERT_EQ(vcomd.RunCommand({"add", "com6", "\\\\.\\COM7"}, &out), 0);
    EXPECT_EQ(out, "ROOT\\PORTS\\0000\n");
    ASSERT_EQ(vcomd.RunCommand({"add", "COM10", "COM11"}, &out), 0);
    EXPECT_EQ(out, "ROOT\\PORTS\\0001\n");
    // A name that a virtual port uses already, or no COM name, is refused.
    EXPECT_EQ(vcomd.RunCommand({"add", "COM12", "COM7"}), 1);
    // LPT1 is not a COM name, and COM12 twice puts the same name on both ends; each exits with 1.
    EXPECT_EQ(vcomd.RunCommand({"add", "COM12", "LPT1"}), 1);
    EXPECT_EQ(vcomd.RunCommand({"add", "COM12", "COM12"}), 1);

    Key device;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\ROOT\\PORTS\\0000", kKeyRead, device),
              kSuccess);
    std::vector<uint8_t> ids;
    uint32_t type = 0;
    ASSERT_EQ(device.GetBinary("HardwareID", ids, &type), kSuccess);
    EXPECT_EQ(type, kRegMultiSz);
    // HardwareID holds a single entry, the driver's hardware id.
    EXPECT_EQ(SplitMultiString(ids.data(), ids.size()), std::vector<std::string> {"ZVN\\Porlink"});
    std::string text;
    ASSERT_EQ(device.GetString("FriendlyName", text), kSuccess);
    EXPECT_EQ(text, "Porlink Virtual Serial Port (COM6)");
    ASSERT_EQ(device.GetString("DeviceDesc", text), kSuccess);
    EXPECT_EQ(text, "Porlink Virtual Serial Port");
    ASSERT_EQ(device.GetString("Class", text), kSuccess);
    EXPECT_EQ(text, "Ports");
    Key params;
    ASSERT_EQ(device.OpenSubKey("Device Parameters", kKeyRead, params), kSuccess);
    ASSERT_EQ(params.GetString("PortName", text), kSuccess);
    EXPECT_EQ(text, "COM6");
    ASSERT_EQ(params.GetString("PeerPortName", text), kSuccess);
    EXPECT_EQ(text, "COM7");

    // COM6, COM7, COM10 and COM11 are reserved in the COM name database.
    Key arbiter;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, devices::kComNameArbiterKey, kKeyRead, arbiter), kSuccess);
    std::vector<uint8_t> db;
    ASSERT_EQ(arbiter.GetBinary("ComDB", db, &type), kSuccess);
    EXPECT_EQ(type, kRegBinary);
    // The value was made fresh, so it holds all kComDbBytes bytes.
    ASSERT_EQ(db.size(), 32u);
    // COM6 and COM7 are bits 5 and 6 of byte 0 (0x20 | 0x40). COM10 and COM11 are bits 1 and 2 of
    // byte 1 (0x02 | 0x04).
    EXPECT_EQ(db[0], 0x60); // bits 5 and 6
    EXPECT_EQ(db[1], 0x06); // bits 9 and 10
    for (size_t i = 2; i < db.size(); ++i)
        EXPECT_EQ(db[i], 0) << i;

    const auto list = devices::ListVirtualPortDevices();
    ASSERT_EQ(list.size(), 2u);
    // list[1] is the second pair because the list follows key order.
    EXPECT_EQ(list[1].instanceId, "ROOT\\PORTS\\0001");
    EXPECT_EQ(list[1].portName, "COM10");
    EXPECT_EQ(list[1].peerPortName, "COM11");
}

TEST_F(VcomdTest, bytes_cross_the_pair_both_ways_unchanged)
{
    StartPair();
    EXPECT_TRUE(Exists(root.Dir() + "/ports/COM6"));
    EXPECT_TRUE(Exists(root.Dir() + "/ports/COM7"));
    VcomHostPort service, host;
    ASSERT_EQ(service.Open("COM6"), kOk);
    ASSERT_EQ(host.Open("COM7"), kOk);
    // More than the ptys and vcomd hold at once, so both sides must keep up.
    const std::string down = RandomBytes(100000, 1);
    // The writer runs on its own thread, so the read below drains the pair while the write is
    // still going.
    std::thread writer([&] { EXPECT_TRUE(service.Write(down, 10000)); });
    EXPECT_EQ(host.Read(down.size(), 10000), down);
    writer.join();
    const std::string up = RandomBytes(5000, 2);
    // This direction is written whole before service reads, on one thread, so it relies on 5000
    // bytes fitting in what the pair holds.
    ASSERT_TRUE(host.Write(up));
    EXPECT_EQ(service.Read(up.size(), 5000), up);
}

TEST_F(VcomdTest, lines_are_wired_as_a_null_modem_cable_both_ways)
{
    StartPair();
    SerialPort service, host;
    ASSERT_EQ(service.Open("COM6"), kOk);
    ASSERT_EQ(host.Open("COM7"), kOk);
    struct Case {
        SerialPort* setter;
        bool rts;          // else DTR
        SerialPort* other;
        uint32_t seen;     // what the other end sees with the line on
    } cases[] = {
        {&service, true, &host, kMsCtsOn},
        {&service, false, &host, kMsDsrOn | kMsRlsdOn},
        {&host, true, &service, kMsCtsOn},
        {&host, false, &service, kMsDsrOn | kMsRlsdOn},
    };
    for (const auto& c : cases) {
        // Starting from 0xffff makes a GetModemStatus call that left status alone fail the check.
        uint32_t status = 0xffff;
        ASSERT_TRUE(c.other->GetModemStatus(status));
        EXPECT_EQ(status, 0u);
        ASSERT_TRUE(c.rts ? c.setter->SetRts(true) : c.setter->SetDtr(true));
        ASSERT_TRUE(c.other->GetModemStatus(status));
        EXPECT_EQ(status, c.seen);
        // The setter's own inputs do not move.
        ASSERT_TRUE(c.setter->GetModemStatus(status));
        EXPECT_EQ(status, 0u);
        ASSERT_TRUE(c.rts ? c.setter->SetRts(false) : c.setter->SetDtr(false));
        ASSERT_TRUE(c.other->GetModemStatus(status));
        EXPECT_EQ(status, 0u);
    }
}

TEST_F(VcomdTest, lines_of_an_end_drop_when_its_port_is_closed)
{
    StartPair();
    VcomHostPort host;
    ASSERT_EQ(host.Open("COM7"), kOk);
    {
        // service is destroyed at the end of this block, which closes COM6 while COM7 stays open.
        SerialPort service;
        ASSERT_EQ(service.Open("COM6"), kOk);
        ASSERT_TRUE(service.SetRts(true));
        ASSERT_TRUE(service.SetDtr(true));
        HostLines lines;
        ASSERT_TRUE(host.GetLines(lines));
        EXPECT_TRUE(lines.cts && lines.dsr && lines.dcd);
    }
    EXPECT_TRUE(Eventually([&] {
        HostLines lines;
        return host.GetLines(lines) && !lines.cts && !lines.dsr && !lines.dcd;
    }));
}

TEST_F(VcomdTest, command_line_sets_and_shows_the_lines_of_either_end)
{
    StartPair();
    std::string out;
    ASSERT_EQ(vcomd.RunCommand({"set", "com7", "rts=1", "dtr=1"}, &out), 0);
    // set prints that end's own state after the change, and get COM6 shows the other end's inputs.
    // Port names match without regard to case.
    EXPECT_EQ(out, "COM7 RTS=1 DTR=1 CTS=0 DSR=0 DCD=0\n");
    ASSERT_EQ(vcomd.RunCommand({"get", "COM6"}, &out), 0);
    EXPECT_EQ(out, "COM6 RTS=0 DTR=0 CTS=1 DSR=1 DCD=1\n");
    ASSERT_EQ(vcomd.RunCommand({"set", "COM7", "dtr=0"}, &out), 0);
    // Dropping DTR on COM7 drops DSR and DCD at COM6, leaving only CTS.
    EXPECT_EQ(out, "COM7 RTS=1 DTR=0 CTS=0 DSR=0 DCD=0\n");
    SerialPort service;
    ASSERT_EQ(service.Open("COM6"), kOk);
    uint32_t status = 0;
    ASSERT_TRUE(service.GetModemStatus(status));
    EXPECT_EQ(status, kMsCtsOn);

    // An unknown port exits with 1. A malformed set exits with 2: no assignment, a value other
    // than 0 or 1, or an input line such as CTS.
    EXPECT_EQ(vcomd.RunCommand({"get", "COM8"}), 1);
    EXPECT_EQ(vcomd.RunCommand({"set", "COM7"}), 2);
    EXPECT_EQ(vcomd.RunCommand({"set", "COM7", "rts=2"}), 2);
    EXPECT_EQ(vcomd.RunCommand({"set", "COM7", "cts=1"}), 2);
}

TEST_F(VcomdTest, a_second_driver_in_the_same_root_refuses_to_run_and_the_first_stops_cleanly)
{
    StartPair();
    // The second vcomd exits with 1 at once, because the first already runs in this root.
    EXPECT_EQ(vcomd.RunCommand({"run"}), 1);
    // The first one still serves.
    VcomLineState state;
    EXPECT_EQ(VcomGetLines("COM6", state), 0u);
    // Stopped, it ends cleanly and takes its port links with it.
    EXPECT_EQ(vcomd.Stop(), 0);
    EXPECT_FALSE(Exists(root.Dir() + "/ports/COM6"));
    EXPECT_FALSE(Exists(root.Dir() + "/ports/COM7"));
}

TEST_F(VcomdTest, restart_after_a_rename_moves_the_port)
{
    StartPair();
    Key params;
    ASSERT_EQ(Key::Open(Hive::LocalMachine,
                        "SYSTEM\\CurrentControlSet\\Enum\\ROOT\\PORTS\\0000\\Device Parameters", kKeyAllAccess,
                        params),
              kSuccess);
    // Only the registry value changes here; the rename takes effect through VcomRestartDevice
    // below.
    ASSERT_EQ(params.SetString("PortName", "COM9"), kSuccess);
    // Until the device restarts, the old name stands.
    EXPECT_TRUE(Exists(root.Dir() + "/ports/COM6"));
    // Restarting moves the service end to COM9. The peer stays COM7, and data and lines still
    // cross the pair.
    ASSERT_EQ(VcomRestartDevice("ROOT\\PORTS\\0000"), 0u);
    EXPECT_FALSE(Exists(root.Dir() + "/ports/COM6"));
    EXPECT_TRUE(Exists(root.Dir() + "/ports/COM9"));

    VcomHostPort service, host;
    EXPECT_EQ(service.Open("COM6"), platform::serial::kFileNotFound);
    ASSERT_EQ(service.Open("COM9"), kOk);
    ASSERT_EQ(host.Open("COM7"), kOk);
    ASSERT_TRUE(service.Write("renamed"));
    EXPECT_EQ(host.Read(7, 5000), "renamed");
    ASSERT_TRUE(service.SetRts(true));
    HostLines lines;
    ASSERT_TRUE(host.GetLines(lines));
    EXPECT_TRUE(lines.cts);

    // A pair added while the driver runs is served at once.
    ASSERT_EQ(vcomd.RunCommand({"add", "COM10", "COM11"}), 0);
    EXPECT_TRUE(Exists(root.Dir() + "/ports/COM10"));
    EXPECT_TRUE(Exists(root.Dir() + "/ports/COM11"));

    // An instance with no device key, or a path outside ROOT\PORTS, gives 2.
    EXPECT_EQ(VcomRestartDevice("ROOT\\PORTS\\0042"), 2u);
    EXPECT_EQ(VcomRestartDevice("SOFTWARE\\X"), 2u);

    // What the driver serves each device as.
    std::string port, peer;
    // The instance id matches without regard to case, and the reply shows the renamed port.
    ASSERT_EQ(VcomDeviceStatus("root\\ports\\0000", port, peer), 0u);
    EXPECT_EQ(port + " " + peer, "COM9 COM7");
    EXPECT_EQ(VcomDeviceStatus("ROOT\\PORTS\\0042", port, peer), 2u);
}

TEST_F(VcomdTest, line_channel_answers_malformed_requests_with_an_error)
{
    StartPair();
    // Each request is malformed in its own way: a bad or missing value, a missing or extra port, a
    // repeated line, an unknown verb, a path-like name, or an input line.
    const char* requests[] = {"SET COM6 RTS=2", "SET COM6", "GET", "GET COM6 COM7", "SET COM6 RTS=1 RTS=0",
                              "HELLO", "GET ../COM6", "SET COM6 CTS=1"};
    for (const char* request : requests) {
        // Every request gets a new connection and is answered with a single line.
        platform::NamedPipe pipe;
        ASSERT_EQ(platform::NamedPipe::Connect(kVcomLinePipe, 1000, pipe), platform::kPipeOk);
        const std::string line = std::string(request) + "\n";
        ASSERT_EQ(pipe.Write(line.data(), line.size(), 1000), platform::kPipeOk);
        char buf[64];
        size_t got = 0;
        ASSERT_EQ(pipe.Read(buf, sizeof buf, got, 2000), platform::kPipeOk);
        EXPECT_EQ(std::string(buf, got), "ERR 87\n") << request;
    }
    // A request for a port nobody serves.
    VcomLineState state;
    // A well-formed request for an unserved port gives 2 rather than 87.
    EXPECT_EQ(VcomGetLines("COM8", state), 2u);
}

TEST_F(VcomdTest, paced_bytes_arrive_one_by_one)
{
    StartPair(true);
    VcomHostPort service, host;
    // 300 baud: a character every 33 ms.
    ASSERT_EQ(service.Open("COM6", "baud=300 parity=N data=8 stop=1"), kOk);
    ASSERT_EQ(host.Open("COM7", "baud=300 parity=N data=8 stop=1"), kOk);
    ASSERT_TRUE(service.Write("PACED!"));
    std::string got;
    int reads = 0;
    while (got.size() < 6) {
        const std::string chunk = host.ReadSome(64, 5000);
        if (chunk.empty())
            break;
        got += chunk;
        ++reads;
    }
    EXPECT_EQ(got, "PACED!");
    // More than one read shows the bytes were spread over time rather than delivered as a single
    // chunk.
    EXPECT_GT(reads, 1);
}

// A second's worth of paced bytes (a tenth of the baud rate at 8N1, 10 bits a
// character) takes one character time less than that second from the first
// to the last, within 5%. The span is taken where the bytes arrive, so a late
// wake-up of this reader (a busy machine) can stretch or shrink one measure;
// a second's span keeps 50 ms of slack for it at every rate, and one of up to
// three runs must be within 5%.
TEST_F(VcomdTest, paced_bytes_keep_the_baud_rate)
{
    StartPair(true);
    for (const unsigned baud : {9600u, 115200u}) {
        SCOPED_TRACE(baud);
        const std::string settings = "baud=" + std::to_string(baud) + " parity=N data=8 stop=1";
        // count is one second of characters at 10 bits each: 960 at 9600 baud and 11520 at 115200.
        const size_t count = baud / 10;
        // The span covers count-1 character times: (960-1)*10*1e6/9600, about 998958 us at 9600,
        // and about 999913 us at 115200.
        const double expectedUs = (count - 1) * 10 * 1e6 / baud;
        std::string spans;
        bool within = false;
        for (int run = 0; run < 3 && !within; ++run) {
            VcomHostPort service, host;
            ASSERT_EQ(service.Open("COM6", settings), kOk);
            ASSERT_EQ(host.Open("COM7", settings), kOk);
            // Each run uses a different seed, so a repeat sends different bytes.
            const std::string bytes = RandomBytes(count, baud + run);
            ASSERT_TRUE(service.Write(bytes));
            std::string got = host.ReadSome(bytes.size(), 5000);
            ASSERT_FALSE(got.empty());
            // Timing starts only once the first chunk has arrived, so it measures from first to
            // last arrival, not from the write.
            const auto first = std::chrono::steady_clock::now();
            while (got.size() < bytes.size()) {
                const std::string chunk = host.ReadSome(bytes.size() - got.size(), 5000);
                if (chunk.empty())
                    break;
                got += chunk;
            }
            const auto last = std::chrono::steady_clock::now();
            ASSERT_EQ(got, bytes);
            const double spanUs = std::chrono::duration<double, std::micro>(last - first).count();
            spans += " " + std::to_string(static_cast<long>(spanUs));
            // At 9600 baud the window is about 949010 to 1048906 us, and the runs stop at the
            // first one inside it.
            within = spanUs >= expectedUs * 0.95 && spanUs <= expectedUs * 1.05;
        }
        EXPECT_TRUE(within) << "expected " << expectedUs << " us, measured (us):" << spans;
    }
}

TEST(VcomLines, requests_and_replies_read_back_what_was_written)
{
    VcomRequest r;
    // The port name is uppercased, and the formatted request puts RTS before DTR whatever order it
    // was parsed in.
    ASSERT_TRUE(ParseVcomRequest("SET com6 DTR=0 RTS=1", r));
    EXPECT_EQ(r.kind, VcomRequest::Kind::Set);
    EXPECT_EQ(r.port, "COM6");
    EXPECT_EQ(r.rts, 1);
    EXPECT_EQ(r.dtr, 0);
    EXPECT_EQ(FormatVcomRequest(r), "SET COM6 RTS=1 DTR=0");
    ASSERT_TRUE(ParseVcomRequest("RESTART ROOT\\PORTS\\0003", r));
    EXPECT_EQ(r.instance, "ROOT\\PORTS\\0003");
    // A 300-character line is refused.
    EXPECT_FALSE(ParseVcomRequest(std::string(300, 'A'), r));
    ASSERT_TRUE(ParseVcomRequest("STATUS ROOT\\PORTS\\0001", r));
    EXPECT_EQ(r.kind, VcomRequest::Kind::Status);
    EXPECT_EQ(FormatVcomRequest(r), "STATUS ROOT\\PORTS\\0001");
    EXPECT_FALSE(ParseVcomRequest("STATUS", r));

    const VcomLineState s {true, false, true, false, true};
    VcomLineState back;
    // A formatted state parses back to an equal one. An ERR reply gives its code, while a
    // non-numeric code, an OK with a partial state, or an empty reply gives 31.
    EXPECT_EQ(ParseVcomReply(FormatVcomLineState(s), &back), 0u);
    EXPECT_EQ(back, s);
    EXPECT_EQ(ParseVcomReply("ERR 2", &back), 2u);
    EXPECT_EQ(ParseVcomReply("ERR x", &back), 31u);
    EXPECT_EQ(ParseVcomReply("OK RTS=1", &back), 31u);
    // A bare OK is accepted when no state is wanted.
    EXPECT_EQ(ParseVcomReply("OK", nullptr), 0u);
    EXPECT_EQ(ParseVcomReply("", nullptr), 31u);

    std::string port, peer;
    // A status reply needs both names, which are uppercased as they are read. One missing name, or
    // a path-like name, gives 31.
    EXPECT_EQ(ParseVcomStatusReply("OK COM6 com7", port, peer), 0u);
    EXPECT_EQ(port + " " + peer, "COM6 COM7");
    EXPECT_EQ(ParseVcomStatusReply("ERR 2", port, peer), 2u);
    EXPECT_EQ(ParseVcomStatusReply("OK COM6", port, peer), 31u);
    EXPECT_EQ(ParseVcomStatusReply("OK COM6 ../x", port, peer), 31u);
}

} // namespace
