// hidsim as a program, with the service's HID link on the other side.
#include "CHIDInterface.h"
#include "hid/Hid.h"
#include "hid/VirtualBus.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawn is handed the test's own environment through this.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using platform::testing::TempRoot;

// A program started for one test and stopped by its pid.
class Child {
public:
    explicit Child(const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // argv[0] must be a path, since posix_spawn does not search PATH; the argument strings
        // stay alive for the call. On failure, the pid stays -1 and Started reports false.
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    // Stopping in the destructor means an ASSERT that leaves the test early still ends the child.
    ~Child() { Stop(); }
    bool Started() const { return m_pid > 0; }

    // SIGTERM, then the exit status (-1 when it did not end normally).
    int Stop()
    {
        // A child that was never started, or was stopped already, returns the status kept from
        // before, so a second Stop is harmless.
        if (m_pid <= 0)
            return m_status;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // The status is kept only on a normal exit; a child ended by a signal leaves -1, so a test
        // that expects 0 needs hidsim to exit cleanly on SIGTERM.
        if (::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status))
            m_status = WEXITSTATUS(status);
        m_pid = -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Polls every 5 ms; once the deadline passes, it returns false without testing pred again.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(HidsimEndToEnd, reader_interface_is_found_read_written_and_unplugged)
{
    TempRoot root;
    const std::string script = root.Dir() + "/reader.script";
    const std::string log = root.Dir() + "/hidsim.log";

    // 70 message bytes: two length-byte reports of 62 and 8 bytes.
    Bytes message;
    // Bytes 0x20 through 0x65 are written as two hex digits each, one nibble at a time.
    for (int i = 0; i < 70; ++i)
        message.push_back(static_cast<uint8_t>(0x20 + i));
    std::ostringstream hex;
    for (uint8_t b : message)
        hex << std::hex << (b >> 4) << (b & 15);
    {
        std::ofstream out(script);
        out << "# an ATB/OCR reader's first interface\n"
            << "send " << hex.str() << "\n"
            << "expect 00 03 01 02 03 timeout 10000\n"
            << "unplug\n";
    }

    Child sim({platform::testing::BinDirectory() + "/hidsim", "--vid", "0db5", "--pid", "0120", "--rev", "0102",
               "--mi", "0", "--interfaces", "2", "--in", "64", "--out", "64", "--instance", "4", "--script", script,
               "--log", log});
    ASSERT_TRUE(sim.Started());

    // Discovery's walk finds it by its path.
    CHIDInterface link;
    CHIDInterface::HANDLE handle;
    const std::string prefix = "\\\\?\\hid#vid_0db5&pid_0120&mi_00#";
    // Walks interface indices 0 to 99; a null handle with an empty path ends the pass, and passes
    // repeat until the prefix is found or the wait times out.
    ASSERT_TRUE(WaitUntil([&] {
        for (uint32_t i = 0; i < 100; ++i) {
            handle = link.GetDeviceViaInterface(platform::hid::kHidClassGuid, i);
            if (!handle && link.GetDevicePath().empty())
                return false;
            if (handle && link.GetDevicePath().rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }));
    // The instance 4 given on the command line appears after "0&".
    EXPECT_EQ(link.GetDevicePath(), prefix + "0&4#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_EQ(link.GetDeviceNumber(), 102u);
    ASSERT_TRUE(link.OpenDevice(handle));
    handle.reset();

    Bytes got;
    // GetNextByte drains whatever has arrived, and polling goes on until all 70 bytes are in.
    ASSERT_TRUE(WaitUntil([&] {
        uint8_t b;
        while (link.GetNextByte(b))
            got.push_back(b);
        return got.size() >= message.size();
    }));
    EXPECT_EQ(got, message);

    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(link.Write(0, data, 3, 0));

    // hidsim takes the report, logs it and unplugs: the link ends.
    ASSERT_TRUE(WaitUntil([&] { return !link.IsReaderRunning(); }));
    EXPECT_FALSE(link.IsOpen());
    link.CloseDevice();

    EXPECT_EQ(sim.Stop(), 0);
    const std::string text = ReadAll(log);
    // The logged report is report id 0, length byte 3, then 1, 2, 3, followed by 118 zero hex
    // digits, which is 59 zero bytes: 64 bytes in all, matching --out 64.
    EXPECT_NE(text.find("out 0 0003010203" + std::string(118, '0') + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("unplug\n"), std::string::npos) << text;
    // After the unplug, the bus holds no virtual device.
    EXPECT_TRUE(platform::hid::EnumerateVirtualDevices().empty());
}

TEST(HidsimEndToEnd, camera_head_answers_block_reads_and_refuses_the_rapid_probe_unless_told)
{
    TempRoot root;
    const std::string script = root.Dir() + "/head.script";
    const std::string nvram = root.Dir() + "/head.nvram";
    {
        std::ofstream(script) << "# nothing of its own\n";
        // 116 'a' digits make 58 bytes of 0xAA for block 0, so a block read answers with 0xAA
        // right after its five-byte header.
        std::ofstream(nvram) << "0 " << std::string(116, 'a') << "\n";
    }
    // Each pass starts its own hidsim and stops it before the next pass starts, so the two never
    // share the path.
    for (const std::string rapid : {"off", "on"}) {
        Child sim({platform::testing::BinDirectory() + "/hidsim", "--model", "camerahead", "--pid", "2006",
                   "--rapid", rapid, "--nvram", nvram, "--instance", "11", "--script", script});
        ASSERT_TRUE(sim.Started());
        const std::string path = "\\\\?\\hid#vid_0db5&pid_2006&mi_02#0&11#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        platform::hid::DeviceHandle h;
        ASSERT_TRUE(WaitUntil([&] { return platform::hid::OpenPath(path, h) == platform::hid::kHidOk; }));

        Bytes probe(65, 0);
        // Length 5, command 2, sub-command 10, value 1 and a zero payload: the rapid probe.
        probe[1] = 5;
        probe[2] = 2;
        probe[3] = 10;
        probe[4] = 1;
        EXPECT_EQ(h->SetOutputReport(probe.data(), probe.size(), 5000),
                  rapid == "on" ? platform::hid::kHidOk : platform::hid::kHidGenFailure);

        Bytes read(65, 0);
        // Length 3 with command, sub-command and value all zero reads block 0.
        read[1] = 3;
        ASSERT_EQ(h->SetOutputReport(read.data(), read.size(), 5000), platform::hid::kHidOk);
        uint8_t reply[65];
        size_t got = 0;
        ASSERT_EQ(h->Read(reply, sizeof reply, got, 10000), platform::hid::kHidOk);
        ASSERT_EQ(got, 65u);
        EXPECT_EQ(Bytes(reply, reply + 6), (Bytes{0x00, 0xA5, 0x5A, 0x00, 0x55, 0xAA}));
        EXPECT_EQ(sim.Stop(), 0);
    }
}
