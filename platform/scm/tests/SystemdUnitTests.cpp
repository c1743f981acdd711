/*
 * Tests the systemd side of the service manager: the unit text built from a description, a command
 * line, a root and extra writable directories; the unit file that CreateService installs and
 * DeleteService removes; the log directory read from the registry; and the notify messages sent
 * for each service state. The TARSEL_SYSTEMD_UNIT_DIR and NOTIFY_SOCKET environment variables
 * steer where units and notifications go, so the tests set them through EnvScope around the calls
 * that read them. One test also runs systemd-analyze on a generated unit where that tool exists.
 */
#include "scm/ServiceControl.h"
#include "scm/SystemdUnit.h"
#include "TempRoot.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform::scm;
using platform::testing::TempRoot;

namespace {

// A file that cannot be opened reads as an empty string, so a check with find fails instead of
// throwing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets an environment variable for one test.
struct EnvScope {
    std::string name;
    // The value replaces any existing one, and the destructor unsets the variable rather than
    // restoring an earlier value.
    EnvScope(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
    ~EnvScope() { unsetenv(name.c_str()); }
};

} // namespace

TEST(SystemdUnit, unit_text_runs_the_program_as_a_notify_service_restarted_after_failure)
{
    // The program path stays one quoted word despite its space and -x is quoted on its own. The
    // root becomes both TARSEL_ROOT and a ReadWritePaths entry, whose leading minus tells systemd
    // to ignore the path if it is missing.
    EXPECT_EQ(SystemdUnitText("Tarsel Serial Ports", "\"/opt/tarsel bin/Trevalo\" -x", "/var/lib/tarsel"),
              "[Unit]\n"
              "Description=Tarsel Serial Ports\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=\"/opt/tarsel bin/Trevalo\" \"-x\"\n"
              "Environment=\"TARSEL_ROOT=/var/lib/tarsel\"\n"
              "Restart=on-failure\n"
              "RestartSec=250ms\n"
              "NoNewPrivileges=yes\n"
              "ProtectSystem=strict\n"
              "ReadWritePaths=\"-/var/lib/tarsel\"\n"
              "ProtectHome=yes\n"
              "PrivateTmp=yes\n"
              "ProtectKernelTunables=yes\n"
              "ProtectKernelModules=yes\n"
              "ProtectControlGroups=yes\n"
              "RestrictAddressFamilies=AF_UNIX AF_NETLINK\n"
              "RestrictNamespaces=yes\n"
              "LockPersonality=yes\n"
              "MemoryDenyWriteExecute=yes\n"
              "SystemCallArchitectures=native\n"
              "DevicePolicy=closed\n"
              "DeviceAllow=char-hidraw rw\n"
              "DeviceAllow=char-tty* rw\n"
              "DeviceAllow=char-pts rw\n"
              "DeviceAllow=char-video4linux rw\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
    // The log directory is writable too.
    EXPECT_NE(SystemdUnitText("x", "/t", "/r", {"/var/log/my logs"}).find("ReadWritePaths=\"-/r\" \"-/var/log/my logs\"\n"),
              std::string::npos);
    // Characters systemd would expand are escaped.
    const std::string odd = SystemdUnitText("x", "/opt/a%b$c\\d", "/r");
    // In the expected text % doubles to %%, $ to $$ and the backslash to two backslashes, which
    // systemd reads back as the original characters.
    EXPECT_NE(odd.find("ExecStart=\"/opt/a%%b$$c\\\\d\"\n"), std::string::npos) << odd;
}

TEST(SystemdUnit, install_writes_and_enables_the_unit_and_delete_removes_it)
{
    TempRoot root;
    const std::string units = root.Dir() + "/units";
    ASSERT_TRUE(platform::MakeDirectory(units, 0755));
    // Unit installation goes to a directory inside the temporary root rather than the system unit
    // directory.
    EnvScope env("TARSEL_SYSTEMD_UNIT_DIR", units);

    {
        const ScHandle scm = OpenSCManager(nullptr, nullptr, kScManagerAllAccess);
        const ScHandle service = CreateService(scm, "Trevalo", "Tarsel Serial Ports", kServiceAllAccess, 0x110,
                                               kServiceAutoStart, 0, "/opt/t/Trevalo", nullptr, nullptr, nullptr,
                                               nullptr, nullptr);
        ASSERT_NE(service, 0u);
        // The file name is the service name in lower case: Trevalo becomes trevalo.service.
        const std::string unit = ReadFile(units + "/trevalo.service");
        EXPECT_NE(unit.find("ExecStart=\"/opt/t/Trevalo\"\n"), std::string::npos) << unit;
        EXPECT_NE(unit.find("Environment=\"TARSEL_ROOT=" + root.Dir() + "\"\n"), std::string::npos) << unit;
        char target[4096] = {};
        // Enabling shows as a symlink in multi-user.target.wants pointing at the absolute unit
        // path. One byte of the buffer is held back because readlink does not terminate its
        // result.
        ASSERT_GT(readlink((units + "/multi-user.target.wants/trevalo.service").c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), units + "/trevalo.service");
        ASSERT_TRUE(DeleteService(service));
        struct stat st {};
        EXPECT_NE(stat((units + "/trevalo.service").c_str(), &st), 0);
        // stat follows links, so lstat is needed to show the link itself is gone and not merely
        // dangling.
        EXPECT_NE(lstat((units + "/multi-user.target.wants/trevalo.service").c_str(), &st), 0);
        CloseServiceHandle(service);
        CloseServiceHandle(scm);
    }
}

TEST(SystemdUnit, the_configured_log_directory_is_writable_in_the_unit)
{
    TempRoot root;
    const std::string units = root.Dir() + "/units";
    ASSERT_TRUE(platform::MakeDirectory(units, 0755));
    EnvScope env("TARSEL_SYSTEMD_UNIT_DIR", units);
    // With no registry value set there is no log directory.
    EXPECT_EQ(ServiceLogDirectory("Trevalo"), "");
    struct {
        const char* value;
        const char* directory;
    } cases[] = {{"/var/log/tarsel/", "/var/log/tarsel"}, {"/var/log/tarsel", "/var/log"}, {"relative/", ""}};
    // The value is cut at its last slash: /var/log/tarsel/ gives /var/log/tarsel, /var/log/tarsel
    // gives /var/log, and a relative value gives nothing.
    for (const auto& c : cases) {
        platform::reg::Key key;
        // Each pass writes the same value name, so only the last value is left when CreateService
        // runs below.
        ASSERT_EQ(platform::reg::Key::Create(platform::reg::Hive::LocalMachine,
                                             ServiceKeyPath("Trevalo") + "\\Parameters\\Settings",
                                             platform::reg::kKeyAllAccess, key),
                  platform::reg::kSuccess);
        ASSERT_EQ(key.SetString("Log Directory", c.value), platform::reg::kSuccess);
        EXPECT_EQ(ServiceLogDirectory("Trevalo"), c.directory) << c.value;
    }
    const ScHandle scm = OpenSCManager(nullptr, nullptr, kScManagerAllAccess);
    const ScHandle service = CreateService(scm, "Trevalo", "Tarsel Serial Ports", kServiceAllAccess, 0x110,
                                           kServiceDemandStart, 0, "/opt/t/Trevalo", nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
    ASSERT_NE(service, 0u);
    // The unit is read before DeleteService removes it.
    const std::string unit = ReadFile(units + "/trevalo.service");
    ASSERT_TRUE(DeleteService(service));
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
    // The last value set was relative: only the root.
    EXPECT_NE(unit.find("ReadWritePaths=\"-" + root.Dir() + "\"\n"), std::string::npos) << unit;
}

// systemd's own check of the unit, where it is installed: no warning at all.
TEST(SystemdUnit, systemd_analyze_verify_accepts_the_unit)
{
    // The test is skipped where systemd-analyze is missing, so it passes on machines without
    // systemd.
    if (access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    TempRoot root;
    const std::string unit = root.Dir() + "/trevalo.service";
    std::ofstream(unit) << SystemdUnitText("Tarsel Serial Ports", "/bin/true -debug", root.Dir(),
                                           {root.Dir() + "/my logs"});
    // Single quotes keep the path one shell argument. Merging stderr into stdout makes any warning
    // show up in out.
    const std::string command = "/usr/bin/systemd-analyze verify '" + unit + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    // pclose returns the wait status, which is zero only for a normal exit with code 0.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");
}

TEST(SystemdUnit, notify_messages_follow_the_status_and_reach_the_socket)
{
    struct {
        uint32_t state;
        const char* text;
    } cases[] = {
        {kServiceStartPending, "STATUS=Starting\n"},
        {kServiceRunning, "READY=1\nSTATUS=Running\n"},
        {kServiceStopPending, "STOPPING=1\nSTATUS=Stopping\n"},
        {kServiceStopped, "STATUS=Stopped (exit code 0)\n"},
    };
    // Only running adds READY=1 and only stop pending adds STOPPING=1. Every state sends a STATUS
    // line.
    for (const auto& c : cases) {
        ServiceStatus s;
        s.currentState = c.state;
        EXPECT_EQ(SystemdNotifyText(s), c.text);
    }

    TempRoot root;
    const std::string path = root.Dir() + "/notify";
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The rest of the zeroed address ends the path, which requires the path to be shorter than
    // sun_path.
    path.copy(addr.sun_path, path.size());
    // The socket is bound before notifying, so the datagram waits in its queue.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    {
        EnvScope env("NOTIFY_SOCKET", path);
        ASSERT_TRUE(SystemdNotify("READY=1\nSTATUS=Running\n"));
    }
    // After the scope ends NOTIFY_SOCKET is unset, so this call has nowhere to send.
    EXPECT_FALSE(SystemdNotify("READY=1\n")); // no socket set
    char buf[256] = {};
    // MSG_DONTWAIT makes a missing datagram return n < 0 instead of blocking, and the check below
    // then compares an empty string.
    const ssize_t n = recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
    close(fd);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "READY=1\nSTATUS=Running\n");
}
