#include "scm/ServiceControl.h"
#include "scm/SystemdUnit.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform::scm;
using platform::testing::TempRoot;

namespace {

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
    EnvScope(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
    ~EnvScope() { unsetenv(name.c_str()); }
};

} // namespace

TEST(SystemdUnit, unit_text_runs_the_program_as_a_notify_service_restarted_after_failure)
{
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
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
    // Characters systemd would expand are escaped.
    const std::string odd = SystemdUnitText("x", "/opt/a%b$c\\d", "/r");
    EXPECT_NE(odd.find("ExecStart=\"/opt/a%%b$$c\\\\d\"\n"), std::string::npos) << odd;
}

TEST(SystemdUnit, install_writes_and_enables_the_unit_and_delete_removes_it)
{
    TempRoot root;
    const std::string units = root.Dir() + "/units";
    ASSERT_TRUE(platform::MakeDirectory(units, 0755));
    EnvScope env("TARSEL_SYSTEMD_UNIT_DIR", units);

    {
        const ScHandle scm = OpenSCManager(nullptr, nullptr, kScManagerAllAccess);
        const ScHandle service = CreateService(scm, "Trevalo", "Tarsel Serial Ports", kServiceAllAccess, 0x110,
                                               kServiceAutoStart, 0, "/opt/t/Trevalo", nullptr, nullptr, nullptr,
                                               nullptr, nullptr);
        ASSERT_NE(service, 0u);
        const std::string unit = ReadFile(units + "/trevalo.service");
        EXPECT_NE(unit.find("ExecStart=\"/opt/t/Trevalo\"\n"), std::string::npos) << unit;
        EXPECT_NE(unit.find("Environment=\"TARSEL_ROOT=" + root.Dir() + "\"\n"), std::string::npos) << unit;
        char target[4096] = {};
        ASSERT_GT(readlink((units + "/multi-user.target.wants/trevalo.service").c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), units + "/trevalo.service");
        ASSERT_TRUE(DeleteService(service));
        struct stat st {};
        EXPECT_NE(stat((units + "/trevalo.service").c_str(), &st), 0);
        EXPECT_NE(lstat((units + "/multi-user.target.wants/trevalo.service").c_str(), &st), 0);
        CloseServiceHandle(service);
        CloseServiceHandle(scm);
    }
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
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    {
        EnvScope env("NOTIFY_SOCKET", path);
        ASSERT_TRUE(SystemdNotify("READY=1\nSTATUS=Running\n"));
    }
    EXPECT_FALSE(SystemdNotify("READY=1\n")); // no socket set
    char buf[256] = {};
    const ssize_t n = recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
    close(fd);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "READY=1\nSTATUS=Running\n");
}
