// The program Trevalo run as the service manager runs it, in a fresh root:
// install, start, query, controls, stop and uninstall through svcctl and the
// program's own command line.
#include "ServiceLogCapture.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"
#include "scm/ServiceControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Declared for posix_spawn, so the debug run gets the same environment as the test.
extern char** environ;

using namespace platform::reg;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;

namespace {

// The event-log source key that -install creates and -uninstall removes, as the first test checks.
const char* const kSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarsel Serial Ports";

using platform::testing::RunProgram;

// Writes a dword into a section of the service's Parameters before the service starts, so it is
// read at start-up. A failed ASSERT here returns only from this helper, and the calling test
// carries on.
void SetSetting(const std::string& section, const std::string& name, uint32_t value)
{
    Key key;
    ASSERT_EQ(Key::Create(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters\\" + section,
                          kKeyAllAccess, key),
              kSuccess);
    ASSERT_EQ(key.SetDword(name, value), kSuccess);
}

// Waits (a bound of 20 s, not a measure) until the service's log holds the text.
bool WaitForLog(const std::string& text)
{
    // 1000 tries 20 ms apart, about 20 s in all.
    for (int i = 0; i < 1000; ++i) {
        if (common::testing::ServiceLogText().find(text) != std::string::npos)
            return true;
        usleep(20000);
    }
    return false;
}

std::string Trevalo() { return BinDirectory() + "/Trevalo"; }
std::string Svcctl() { return BinDirectory() + "/svcctl"; }

// Event-log texts in order, with their ids.
std::vector<std::string> Events()
{
    // Reads the event log file, where each line holds tab-separated fields. A line of exactly 6
    // fields becomes "<field 2> <field 5>", the id and the text. Any other line is kept as "bad
    // line: ..." so that a comparison fails and shows it.
    std::ifstream in(platform::EventLogPath());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '\t');)
            f.push_back(x);
        out.push_back(f.size() == 6 ? f[2] + " " + f[5] : "bad line: " + line);
    }
    return out;
}

// Waits (a bound of 20 s, not a measure) until svcctl query shows the state.
bool WaitForState(const char* stateLine)
{
    // A RUNNING line is enough on its own. For STOPPED, the host process must also have gone, so a
    // program that has reported stopped but is still exiting does not count.
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        RunProgram({Svcctl(), "query", "Trevalo"}, out);
        if (out.find(stateLine) != std::string::npos &&
            (std::string(stateLine).find("STOPPED") == std::string::npos || !platform::scm::HostRunning("Trevalo")))
            return true;
        usleep(20000);
    }
    return false;
}

// Stops the service when a test leaves it running, so no program outlives its root.
struct StopOnExit {
    // Up to 100 stop requests 100 ms apart, about 10 s, while the host still runs.
    ~StopOnExit()
    {
        std::string out;
        for (int i = 0; i < 100 && platform::scm::HostRunning("Trevalo"); ++i) {
            RunProgram({Svcctl(), "stop", "Trevalo"}, out);
            usleep(100000);
        }
    }
};

} // namespace

// Follows one service through its whole life. Install, two start/stop rounds and uninstall each
// leave an event, checked in order at the end.
TEST(TrevaloProgram, install_start_query_control_stop_and_uninstall)
{
    TempRoot root;
    StopOnExit stopper;
    std::string out;
    // Install must create both the service's key and its event-log source.
    ASSERT_EQ(RunProgram({Trevalo(), "-install"}, out), 0) << out;
    Key probe;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, platform::scm::ServiceKeyPath("Trevalo"), kKeyRead, probe), kSuccess);
    ASSERT_EQ(Key::Open(Hive::LocalMachine, kSourceKey, kKeyRead, probe), kSuccess);
    probe.Close();

    ASSERT_EQ(RunProgram({Svcctl(), "start", "Trevalo"}, out), 0) << out;
    ASSERT_TRUE(WaitForState("STATE              : 4  RUNNING\n"));
    ASSERT_EQ(RunProgram({Svcctl(), "query", "Trevalo"}, out), 0);
    EXPECT_NE(out.find("SERVICE_NAME: Trevalo\n"), std::string::npos) << out;
    EXPECT_NE(out.find("TYPE               : 10  WIN32_OWN_PROCESS\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WIN32_EXIT_CODE    : 0  (0x0)\n"), std::string::npos) << out;
    // The program's reports so far: start pending accepting nothing, then running.
    const auto history = platform::scm::ReadStatusHistory("Trevalo");
    // The history holds the host's record, then the program's start-pending report (state 2,
    // checkpoint 1, no controls), then its running report (state 4).
    ASSERT_EQ(history.size(), 3u); // the host's own start-pending record first
    EXPECT_EQ(history[1].currentState, 2u);
    EXPECT_EQ(history[1].controlsAccepted, 0u);
    EXPECT_EQ(history[1].checkPoint, 1u);
    EXPECT_EQ(history[2].currentState, 4u);
    EXPECT_EQ(history[2].controlsAccepted, 69u);

    // The user control doubles its counter (3 at start); removal events only report status.
    ASSERT_EQ(RunProgram({Svcctl(), "control", "Trevalo", "200"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Svcctl(), "control", "Trevalo", "11", "0x8004"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Svcctl(), "control", "Trevalo", "13", "10"}, out), 0) << out;
    // svcctl's exit status keeps only the low byte of its error, so 1052 & 0xff = 28 is expected
    // when control 2 is refused.
    EXPECT_EQ(RunProgram({Svcctl(), "control", "Trevalo", "2"}, out), 1052 & 0xff) << out;

    ASSERT_EQ(RunProgram({Svcctl(), "stop", "Trevalo"}, out), 0) << out;
    ASSERT_TRUE(WaitForState("STATE              : 1  STOPPED\n"));

    // Uninstalling a running service stops it through the manager first.
    ASSERT_EQ(RunProgram({Svcctl(), "start", "Trevalo"}, out), 0) << out;
    ASSERT_TRUE(WaitForState("STATE              : 4  RUNNING\n"));
    ASSERT_EQ(RunProgram({Trevalo(), "-uninstall"}, out), 0) << out;
    // Both keys that install created must be gone after uninstall.
    EXPECT_EQ(Key::Open(Hive::LocalMachine, platform::scm::ServiceKeyPath("Trevalo"), kKeyRead, probe), kFileNotFound);
    EXPECT_EQ(Key::Open(Hive::LocalMachine, kSourceKey, kKeyRead, probe), kFileNotFound);
    // The program reports its stopped event once it has reported stopped, so
    // it may come just before or after the uninstalled one.
    for (int i = 0; i < 1000 && platform::scm::HostRunning("Trevalo"); ++i)
        usleep(20000);
    // Waiting for the host to exit first means the stopped event has been written before the log
    // is read.
    std::vector<std::string> events = Events();
    // Install, start, the counter event, stop, start, then uninstall and stop in either order: 7
    // in all.
    ASSERT_EQ(events.size(), 7u);
    // Sorting the last two fixes their order: "0x40000003 ..." sorts before "0x40000004 ...",
    // which is how the expected list lists them.
    std::sort(events.end() - 2, events.end());
    EXPECT_EQ(events, (std::vector<std::string> {
                          "0x40000002 \"Tarsel Serial Ports\" was successfully installed.",
                          "0x40000001 \"Tarsel Serial Ports\" started successfully.",
                          "0x4000000A 6",
                          "0x40000004 \"Tarsel Serial Ports\" stopped successfully.",
                          "0x40000001 \"Tarsel Serial Ports\" started successfully.",
                          "0x40000003 \"Tarsel Serial Ports\" was successfully uninstalled.",
                          "0x40000004 \"Tarsel Serial Ports\" stopped successfully.",
                      }));
}

TEST(TrevaloProgram, without_a_service_manager_the_program_cannot_run_as_a_service)
{
    TempRoot root;
    // Without NOTIFY_SOCKET the program finds no service manager, so a run that would act as a
    // service exits with 1.
    unsetenv("NOTIFY_SOCKET");
    std::string out;
    EXPECT_EQ(RunProgram({Trevalo()}, out), 1);
    EXPECT_EQ(RunProgram({Trevalo(), "install"}, out), 1); // no leading '-': run as a service
    // "/HELP" is accepted as a help flag: exit 0 and the usage text.
    EXPECT_EQ(RunProgram({Trevalo(), "/HELP"}, out, 2), 0);
    EXPECT_EQ(out, "Tarsel Serial Ports Service Manager\nUsage: Trevalo [-install | -uninstall | -help]\n");
    Key probe;
    // None of these runs installed the service.
    EXPECT_EQ(Key::Open(Hive::LocalMachine, platform::scm::ServiceKeyPath("Trevalo"), kKeyRead, probe), kFileNotFound);
    // Uninstalling what is not installed fails and says why.
    EXPECT_EQ(RunProgram({Trevalo(), "-remove"}, out), 1);
    // The failed -remove is the only run that writes an event.
    EXPECT_EQ(Events(), (std::vector<std::string> {"0xC0000008 Failed to open the service, ErrorCode:1060."}));
}

TEST(TrevaloProgram, under_the_service_manager_it_opens_the_host_port_and_raises_no_lines_without_a_device)
{
    TempRoot root;
    vcom::VcomdProcess vcomd;
    // COM6 is the default host port name, so the service opens one end of the pair and the test
    // opens the other end, COM7.
    ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
    ASSERT_TRUE(vcomd.Start());
    StopOnExit stopper;
    // Settings are written before install and start, so the service reads them at start-up.
    SetSetting("Settings", "ATBOCR", 1);
    SetSetting("Settings", "Log Enabled", 1);
    std::string out;
    ASSERT_EQ(RunProgram({Trevalo(), "-install"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Svcctl(), "start", "Trevalo"}, out), 0) << out;
    ASSERT_TRUE(WaitForState("STATE              : 4  RUNNING\n"));
    // The host end is opened only once the service logs the lines it sets.
    ASSERT_TRUE(WaitForLog("CTrevalo::HandleATBOCR - Setting RTS/DTR 0\n"));
    vcom::VcomHostPort host;
    ASSERT_EQ(host.Open("COM7"), platform::serial::kOk);
    // The service logs the lines it sets before it sets them: wait (a bound
    // of 20 s, not a measure) until the host sees both low.
    vcom::HostLines lines;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(host.GetLines(lines));
        if (!lines.cts && !lines.dsr)
            break;
        usleep(20000);
    }
    EXPECT_FALSE(lines.cts);
    EXPECT_FALSE(lines.dsr);

    ASSERT_EQ(RunProgram({Svcctl(), "stop", "Trevalo"}, out), 0) << out;
    ASSERT_TRUE(WaitForState("STATE              : 1  STOPPED\n"));
    const std::string log = common::testing::ServiceLogText();
    // "(9600,N,8)" matches the default baud rate, parity and data bits, since only ATBOCR and
    // logging were set.
    EXPECT_NE(log.find("CTrevalo::Start - ATBOCR Opening Host Port COM6 (9600,N,8)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to open ATBOCR Port"), std::string::npos) << log;
    EXPECT_NE(log.find("CTrevalo::OnStop - Service Stopping...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<<<LOG ENDS>>>\n"), std::string::npos) << log;
    EXPECT_EQ(Events(), (std::vector<std::string> {
                            "0x40000002 \"Tarsel Serial Ports\" was successfully installed.",
                            "0x40000001 \"Tarsel Serial Ports\" started successfully.",
                            "0x40000004 \"Tarsel Serial Ports\" stopped successfully.",
                        }));
}

TEST(TrevaloProgram, a_debug_run_holds_off_a_second_instance_and_stops_on_SIGINT)
{
    TempRoot root;
    StopOnExit stopper;
    SetSetting("Settings", "Log Enabled", 1);
    std::string program = Trevalo();
    std::string flag = "-debug";
    // posix_spawn takes non-const char*, so the strings' own buffers are passed.
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t debugRun = -1;
    ASSERT_EQ(posix_spawn(&debugRun, argv[0], nullptr, nullptr, argv, environ), 0);
    // Kills and reaps the debug run if the test returns early, so no child outlives the root.
    struct Reap {
        pid_t& pid;
        ~Reap()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reap {debugRun};
    // The debug run must be fully started before the service starts, so the service finds it
    // already running.
    ASSERT_TRUE(WaitForLog("CTrevalo::DoRegisterDeviceInterface - Registered for PNP notification...\n"));

    // The service started beside it gives up after a second, with exit code 5.
    std::string out;
    ASSERT_EQ(RunProgram({Trevalo(), "-install"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Svcctl(), "start", "Trevalo"}, out), 0) << out;
    ASSERT_TRUE(WaitForLog("Multiple TREVALO's Running...UNABLE TO CONTINUE (Terminating Current Instance)...\n"));
    ASSERT_TRUE(WaitForState("STATE              : 1  STOPPED\n"));
    RunProgram({Svcctl(), "query", "Trevalo"}, out);
    // The refused instance's exit code 5 is what the manager reports for it.
    EXPECT_NE(out.find("WIN32_EXIT_CODE    : 5  (0x5)\n"), std::string::npos) << out;

    ASSERT_EQ(kill(debugRun, SIGINT), 0);
    int status = -1;
    ASSERT_EQ(waitpid(debugRun, &status, 0), debugRun);
    // The child has been reaped, so Reap must not signal the pid again.
    debugRun = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = common::testing::ServiceLogText();
    EXPECT_NE(log.find("CTrevalo::Main - Loop Exit... - Want Stop: 1\n"), std::string::npos) << log;
    // Each of the two runs writes its own end marker to the same log.
    EXPECT_EQ(common::testing::CountOf(log, "<<<LOG ENDS>>>\n"), 2u) << log;
    EXPECT_EQ(Events(), (std::vector<std::string> {
                            "0x40000001 \"Tarsel Serial Ports\" started successfully.",
                            "0x40000002 \"Tarsel Serial Ports\" was successfully installed.",
                            "0x40000004 \"Tarsel Serial Ports\" stopped successfully.",
                        }));
}
