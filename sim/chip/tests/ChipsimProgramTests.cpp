// chipsim over the virtual reader driver's TCP protocol: the test stands in
// for the driver, listens, and talks to the program it started.
#include "VpcdLink.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>

using namespace chipsim;

extern char** environ;

namespace {

struct Driver {
    SocketFd listener;
    uint16_t port = 0;
    pid_t pid = -1;

    Driver()
    {
        listener = SocketFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || listen(listener.get(), 1) != 0
            || getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }

    ~Driver()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    bool Start(const std::vector<std::string>& extra)
    {
        const char* bin = getenv("TARSEL_BIN");
        const std::string program = std::string(bin ? bin : ".") + "/chipsim";
        std::vector<std::string> args = {program, "--port", std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
    }

    SocketFd Accept()
    {
        pollfd p{listener.get(), POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return SocketFd();
        return SocketFd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
};

Bytes Exchange(int fd, const Bytes& message)
{
    std::atomic<bool> stop{false};
    Bytes answer;
    if (!WriteMessage(fd, message) || !ReadMessage(fd, answer, stop))
        return {};
    return answer;
}

} // namespace

TEST(Chipsim, answers_power_atr_and_commands_over_tcp)
{
    Driver driver;
    ASSERT_NE(driver.port, 0);
    ASSERT_TRUE(driver.Start({}));
    SocketFd link = driver.Accept();
    ASSERT_TRUE(link.valid());
    ASSERT_TRUE(WriteMessage(link.get(), {0x01})); // power on
    EXPECT_EQ(Exchange(link.get(), {0x04}), Bytes({0x3B, 0x80, 0x80, 0x01, 0x01}));
    EXPECT_EQ(Exchange(link.get(), {0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01}),
              Bytes({0x90, 0x00}));
    const Bytes challenge = Exchange(link.get(), {0x00, 0x84, 0x00, 0x00, 0x08});
    ASSERT_EQ(challenge.size(), 10u);
    EXPECT_EQ(challenge[8], 0x90);
    EXPECT_EQ(challenge[9], 0x00);
    // A plain file read is refused before access control.
    EXPECT_EQ(Exchange(link.get(), {0x00, 0xA4, 0x02, 0x0C, 0x02, 0x01, 0x1E}), Bytes({0x69, 0x82}));
}

TEST(Chipsim, rejects_unknown_switches)
{
    Driver driver;
    ASSERT_TRUE(driver.Start({"--fault", "no-such-fault"}));
    int status = 0;
    ASSERT_EQ(waitpid(driver.pid, &status, 0), driver.pid);
    driver.pid = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
