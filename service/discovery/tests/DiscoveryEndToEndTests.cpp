// The real service in a debug run, a virtual port pair for the host and a
// simulated two-interface OCR/MSR reader: plugging, reading, pass-through and
// unplugging as the service's log and the host port show them.
#include "ServiceLogCapture.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared for posix_spawn, so each child runs with the test's environment.
extern char** environ;

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using platform::testing::BinDirectory;
namespace reg = platform::reg;

// The hex text of the bytes the simulated reader sends. The script writes it as it is, and the
// pass-through test turns it into raw bytes.
const char kTd3Hex[] = "1c02"
                       "503c55544f4552494b53534f4e3c3c414e4e413c4d415249413c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c0d"
                       "4c38393839303243333655544f3734303831323246313230343135395a45313834323236423c3c3c3c3c31300d"
                       "031d";

// A program started for one test and ended by its pid.
class Child {
public:
    // argv points into the args strings, which stay alive through the posix_spawn call. argv[0]
    // must be a full path, because posix_spawn does not search PATH. A failed spawn leaves m_pid
    // at -1, so Started is false.
    explicit Child(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    // Ends the child even when an ASSERT leaves the test early.
    ~Child() { Stop(SIGTERM); }
    bool Started() const { return m_pid > 0; }
    // m_pid is cleared before waiting, so a later Stop, such as the destructor's, returns -1
    // without sending a signal. An exit code comes back only for a normal exit. A child killed by
    // the signal gives -1, so a test expecting 0 needs the program to handle the signal and exit.
    int Stop(int signal)
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, signal);
        int status = 0;
        const pid_t pid = m_pid;
        m_pid = -1;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

// Polls every 20 ms and gives up after ms milliseconds, 20 s by default, returning false.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class DiscoveryEndToEnd : public ::testing::Test {
protected:
    // The settings are written and the store closed before the service starts. Log level 3 and
    // ATBOCR 1 make the reader rules apply, and PassThru comes from the subclass. The host side of
    // the port pair is COM16.
    void SetUp() override
    {
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, CLogFile::kServiceSettingsKey, reg::kKeyAllAccess, key),
                  reg::kSuccess);
        ASSERT_EQ(key.SetDword("Log Enabled", 1), reg::kSuccess);
        ASSERT_EQ(key.SetDword("Log Level", 3), reg::kSuccess);
        ASSERT_EQ(key.SetDword("ATBOCR", 1), reg::kSuccess);
        ASSERT_EQ(key.SetDword("PassThru", PassThru()), reg::kSuccess);
        key.Close();
        reg::CloseStore();
        ASSERT_TRUE(vcomd.AddPair("COM6", "COM16"));
        ASSERT_TRUE(vcomd.Start());
    }
    virtual uint32_t PassThru() const { return 0; }

    // Plays the reader: waits for the host-ready report, sends the passport's
    // MRZ, waits for the host to take it, goes away.
    std::string ReaderScript()
    {
        // The script waits up to 20 s for the bytes 02 80, sends the read, waits 1.5 s and then
        // unplugs.
        const std::string path = root.Dir() + "/reader.script";
        std::ofstream out(path);
        out << "expect 02 80 timeout 20000\n"
            << "send " << kTd3Hex << "\n"
            << "wait 1500\n"
            << "unplug\n";
        return path;
    }

    static bool LogHas(const std::string& what) { return ServiceLogText().find(what) != std::string::npos; }

    platform::testing::TempRoot root;
    vcom::VcomdProcess vcomd;
};

TEST_F(DiscoveryEndToEnd, reader_is_served_by_two_threads_its_read_is_queued_and_unplugging_ends_both)
{
    vcom::VcomHostPort host;
    ASSERT_EQ(host.Open("COM16"), platform::serial::kOk);
    Child service({BinDirectory() + "/Trevalo", "-debug"});
    ASSERT_TRUE(service.Started());
    // The service's own first arrival run must end before the reader is plugged in, so the reader
    // is found by a run of its own.
    ASSERT_TRUE(WaitUntil([] { return LogHas("DeviceArrival::Ends"); })) << ServiceLogText();

    Child reader({BinDirectory() + "/hidsim", "--model", "atbocr", "--pid", "0120", "--rev", "0102", "--instance",
                  "31", "--script", ReaderScript(), "--log", root.Dir() + "/hidsim.log"});
    ASSERT_TRUE(reader.Started());
    // The count reaches 2 because the reader's two interfaces each start a manager thread.
    ASSERT_TRUE(WaitUntil([] { return LogHas("++DeviceCount = 2"); })) << ServiceLogText();
    EXPECT_EQ(CountOf(ServiceLogText(), "ATBOCRHidManager - Starting ATBOCR Input Interface"), 1u);
    EXPECT_EQ(CountOf(ServiceLogText(), "ATBOCROutputHidManager - Starting ATBOCR Output Interface"), 1u);
    EXPECT_TRUE(LogHas("DeviceInfoStoreAppend - Adding - Make: TARSEL, Model: OCR/MSR, Version: 2.04"));

    // The host becomes ready: the reader hears it and sends its read.
    ASSERT_TRUE(host.SetRts(true));
    ASSERT_TRUE(WaitUntil([] { return LogHas("ATBOCRHidManager<Rx>"); })) << ServiceLogText();
    const std::string log = ServiceLogText();
    // The read's text is searched for only after the Rx line, so it is tied to that line.
    const size_t rx = log.find("ATBOCRHidManager<Rx>");
    EXPECT_NE(log.find("P<UTOERIKSSON", rx), std::string::npos);

    // The script's unplug brings the count back to 0. Both managers close and the reader's record
    // leaves the store.
    ASSERT_TRUE(WaitUntil([] { return LogHas("--DeviceCount = 0"); })) << ServiceLogText();
    EXPECT_TRUE(LogHas("ATBOCRHidManager - Closing ATBOCR Input Interface"));
    EXPECT_TRUE(LogHas("ATBOCROutputHidManager - Closing ATBOCR Output Interface"));
    EXPECT_TRUE(LogHas("DeviceInfoStoreRemove - Removed - Make: TARSEL, Model: OCR/MSR, Version: 2.04"));
    // Both programs are expected to exit with 0 on their signals.
    EXPECT_EQ(reader.Stop(SIGTERM), 0);
    EXPECT_EQ(service.Stop(SIGINT), 0);
}

class PassThroughEndToEnd : public DiscoveryEndToEnd {
protected:
    // Only the PassThru setting differs from the base fixture.
    uint32_t PassThru() const override { return 1; }
};

TEST_F(PassThroughEndToEnd, reader_bytes_reach_the_host_port_unframed)
{
    vcom::VcomHostPort host;
    ASSERT_EQ(host.Open("COM16"), platform::serial::kOk);
    Child service({BinDirectory() + "/Trevalo", "-debug"});
    ASSERT_TRUE(service.Started());
    ASSERT_TRUE(WaitUntil([] { return LogHas("DeviceArrival::Ends"); })) << ServiceLogText();
    Child reader({BinDirectory() + "/hidsim", "--model", "atbocr", "--pid", "0120", "--instance", "32", "--script",
                  ReaderScript()});
    ASSERT_TRUE(reader.Started());
    ASSERT_TRUE(WaitUntil([] { return LogHas("++DeviceCount = 2"); })) << ServiceLogText();
    ASSERT_TRUE(host.SetRts(true));

    std::string expected;
    // sizeof counts the closing NUL, so "i + 1 < sizeof" stops at the last full hex pair.
    for (size_t i = 0; i + 1 < sizeof kTd3Hex; i += 2)
        expected.push_back(static_cast<char>(std::stoi(std::string(kTd3Hex + i, 2), nullptr, 16)));
    // The host port must get exactly the sent bytes within 10 s. No Rx log line appears in
    // pass-through.
    EXPECT_EQ(host.Read(expected.size(), 10000), expected);
    EXPECT_FALSE(LogHas("ATBOCRHidManager<Rx>"));
    EXPECT_EQ(service.Stop(SIGINT), 0);
}

} // namespace
