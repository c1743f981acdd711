// The program Qels itself: a command line that writes values and restarts the
// service under the service manager, its exit statuses, and a user without
// the rights.
#include "CSetupApp.h"
#include "TestServiceRoot.h"

#include "RunProgram.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::testing::BinDirectory;
using platform::testing::RunProgram;
using platform::testing::TempRoot;
using namespace qels::testing;
namespace reg = platform::reg;

namespace {

// The registry key that holds the program's settings; every test here reads and writes its values
// through Settings().
const std::string kSettings = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters\\Settings";

std::string Qels() { return BinDirectory() + "/Qels"; }

// Opens the settings key and creates it when absent; a failed create is recorded as a test
// failure, but the key is still returned, so later reads report their own errors.
reg::Key Settings()
{
    reg::Key key;
    EXPECT_EQ(reg::Key::Create(reg::Hive::LocalMachine, kSettings, reg::kKeyAllAccess, key), reg::kSuccess);
    return key;
}

// Runs the program as user `uid` (the caller is root): its exit status, and
// what it wrote to standard error in `err`.
int RunAs(uid_t uid, gid_t gid, const std::vector<std::string>& args, std::string& err)
{
    // The pipe is close-on-exec so the started program does not inherit the read end; dup2 onto
    // descriptor 2 clears that flag on the copy, so standard error still reaches the pipe.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // execv needs mutable char pointers, so the arguments are copied and the array ends with a
    // null; args[0] must be a path, because execv does not search PATH.
    std::vector<std::string> copy = args;
    std::vector<char*> av;
    for (std::string& a : copy)
        av.push_back(a.data());
    av.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        // Groups are dropped and the group is set before the user, because once the user id is no
        // longer root the process cannot change them; status 120 marks a failed drop and 121 a
        // failed execv.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(120);
        execv(av[0], av.data());
        _exit(121);
    }
    // The parent closes its write end so that read returns 0 once the child's copy closes;
    // otherwise the loop below would never end.
    close(fds[1]);
    char buf[1024];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        err.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, as does a failed pipe.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(QelsProgram, a_command_line_writes_its_values_and_restarts_the_service_without_a_window)
{
    TestServiceRoot service("run");
    ASSERT_TRUE(service.Installed());
    ASSERT_TRUE(service.Start()) << scm::LastError();
    ASSERT_TRUE(service.WaitForState(scm::kServiceRunning));
    Settings().SetDword("ManageHHPHID", 1);

    std::string err;
    EXPECT_EQ(RunProgram({Qels(), "hhpoff", "version=1.2", "log=on"}, err, 2), 0);
    EXPECT_EQ(err, "");
    reg::Key settings = Settings();
    // 7 is neither expected value, so a read that leaves the variable untouched cannot pass.
    uint32_t value = 7;
    std::string text;
    EXPECT_EQ(settings.GetDword("ManageHHPHID", value), reg::kSuccess);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(settings.GetString("InstallVersion", text), reg::kSuccess);
    EXPECT_EQ(text, "1.2");
    EXPECT_EQ(settings.GetDword("Log Enabled", value), reg::kSuccess);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(settings.GetString("Log Directory", text), reg::kSuccess);
    EXPECT_EQ(text, platform::LogDirectory());
    // One restart for "hhpoff", one for "log=on"; the service runs at the end.
    EXPECT_TRUE(service.WaitForState(scm::kServiceRunning));
    EXPECT_EQ(service.Calls(), (std::vector<std::string> {"start", "stop", "start", "stop", "start"}));
}

TEST(QelsProgram, exit_statuses_are_the_codes_low_byte)
{
    // The status is the code modulo 256: -1 gives 255, and -100 gives 256 - 100 = 156.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {5, 5}, {-1, 255}, {-100, 156}};
    for (const auto& [code, status] : cases)
        EXPECT_EQ(CSetupApp::ExitStatus(code), status) << code;

    TempRoot root;
    // With neither display variable set, the program without arguments cannot open its window and
    // fails with status 1, while checksafe runs without one.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string err;
    EXPECT_EQ(RunProgram({Qels()}, err, 2), 1);
    EXPECT_EQ(err, "Qels: no display: the configuration window cannot open.\n");
    EXPECT_EQ(RunProgram({Qels(), "checksafe"}, err, 2), 0);
    EXPECT_EQ(err, "");
    // Without the service the restart's stop and start are reported, and the
    // value is written all the same.
    Settings();
    EXPECT_EQ(RunProgram({Qels(), "mbtitle=Setup", "mbtext=Done.", "hhpon"}, err, 2), 0);
    EXPECT_EQ(err, "Setup: Done.\n");
    EXPECT_EQ(Lines(platform::EventLogPath()).size(), 2u);
}

TEST(QelsProgram, a_user_without_rights_over_the_registry_changes_nothing)
{
    // Changing to another user needs root, so for other users the test is skipped rather than
    // failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as nobody";
    TempRoot root;
    Settings().SetDword("ManageHHPHID", 1);
    // 0755 lets the other user enter and read the temporary root but not write there.
    ASSERT_EQ(chmod(root.Dir().c_str(), 0755), 0);
    std::string err;
    // 65534 is used for both the user and the group; status 5 and the rights message are the
    // refusal, and the checks below show that no value and no event log were written.
    EXPECT_EQ(RunAs(65534, 65534, {Qels(), "hhpoff", "log=on"}, err), 5);
    EXPECT_EQ(err, "Qels: administrator rights are needed (run it as root).\n");
    uint32_t value = 0;
    reg::Key settings = Settings();
    EXPECT_EQ(settings.GetDword("ManageHHPHID", value), reg::kSuccess);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(settings.GetDword("Log Enabled", value), reg::kFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(platform::EventLogPath()));
}
