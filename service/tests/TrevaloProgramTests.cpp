// The program Trevalo run as the service manager runs it, in a fresh root:
// install, start, query, controls, stop and uninstall through svcctl and the
// program's own command line.
#include "TempRoot.h"
#include "registry/Registry.h"
#include "scm/ServiceControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace platform::reg;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;

namespace {

const char* const kSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarsel Serial Ports";

int RunProgram(const std::vector<std::string>& args, std::string& out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> copy = args;
    std::vector<char*> av;
    for (std::string& a : copy)
        av.push_back(a.data());
    av.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out.clear();
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Trevalo() { return BinDirectory() + "/Trevalo"; }
std::string Svcctl() { return BinDirectory() + "/svcctl"; }

// Event-log texts in order, with their ids.
std::vector<std::string> Events()
{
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

TEST(TrevaloProgram, install_start_query_control_stop_and_uninstall)
{
    TempRoot root;
    StopOnExit stopper;
    std::string out;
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
    ASSERT_EQ(history.size(), 3u); // the host's own start-pending record first
    EXPECT_EQ(history[1].currentState, 2u);
    EXPECT_EQ(history[1].controlsAccepted, 0u);
    EXPECT_EQ(history[1].checkPoint, 1u);
    EXPECT_EQ(history[2].currentState, 4u);
    EXPECT_EQ(history[2].controlsAccepted, 69u);

    // The user control doubles its counter; removal events only report status.
    ASSERT_EQ(RunProgram({Svcctl(), "control", "Trevalo", "200"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Svcctl(), "control", "Trevalo", "11", "0x8004"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Svcctl(), "control", "Trevalo", "13", "10"}, out), 0) << out;
    EXPECT_EQ(RunProgram({Svcctl(), "control", "Trevalo", "2"}, out), 1052 & 0xff) << out;

    ASSERT_EQ(RunProgram({Svcctl(), "stop", "Trevalo"}, out), 0) << out;
    ASSERT_TRUE(WaitForState("STATE              : 1  STOPPED\n"));

    // Uninstalling a running service stops it through the manager first.
    ASSERT_EQ(RunProgram({Svcctl(), "start", "Trevalo"}, out), 0) << out;
    ASSERT_TRUE(WaitForState("STATE              : 4  RUNNING\n"));
    ASSERT_EQ(RunProgram({Trevalo(), "-uninstall"}, out), 0) << out;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, platform::scm::ServiceKeyPath("Trevalo"), kKeyRead, probe), kFileNotFound);
    EXPECT_EQ(Key::Open(Hive::LocalMachine, kSourceKey, kKeyRead, probe), kFileNotFound);
    // The program reports its stopped event once it has reported stopped, so
    // it may come just before or after the uninstalled one.
    for (int i = 0; i < 1000 && platform::scm::HostRunning("Trevalo"); ++i)
        usleep(20000);
    std::vector<std::string> events = Events();
    ASSERT_EQ(events.size(), 7u);
    std::sort(events.end() - 2, events.end());
    EXPECT_EQ(events, (std::vector<std::string> {
                          "0x40000002 \"Tarsel Serial Ports\" was successfully installed.",
                          "0x40000001 \"Tarsel Serial Ports\" started successfully.",
                          "0x4000000A 2",
                          "0x40000004 \"Tarsel Serial Ports\" stopped successfully.",
                          "0x40000001 \"Tarsel Serial Ports\" started successfully.",
                          "0x40000003 \"Tarsel Serial Ports\" was successfully uninstalled.",
                          "0x40000004 \"Tarsel Serial Ports\" stopped successfully.",
                      }));
}

TEST(TrevaloProgram, without_a_service_manager_the_program_cannot_run_as_a_service)
{
    TempRoot root;
    unsetenv("NOTIFY_SOCKET");
    std::string out;
    EXPECT_EQ(RunProgram({Trevalo()}, out), 1);
    EXPECT_EQ(RunProgram({Trevalo(), "install"}, out), 1); // no leading '-': run as a service
    EXPECT_EQ(RunProgram({Trevalo(), "/HELP"}, out), 0);
    EXPECT_EQ(out, "Tarsel Serial Ports Service Manager\nUsage: Trevalo [-install | -uninstall | -help]\n");
    Key probe;
    EXPECT_EQ(Key::Open(Hive::LocalMachine, platform::scm::ServiceKeyPath("Trevalo"), kKeyRead, probe), kFileNotFound);
    // Uninstalling what is not installed fails and says why.
    EXPECT_EQ(RunProgram({Trevalo(), "-remove"}, out), 1);
    EXPECT_EQ(Events(), (std::vector<std::string> {"0xC0000008 Failed to open the service, ErrorCode:1060."}));
}
