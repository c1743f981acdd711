// The driver's side of the virtual reader protocol, for tests: listens on a
// loopback port, starts chipsim against it, and stops the program by its pid.
#pragma once

#include "VpcdLink.h"

#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace chipsim::testing {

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

    // The program's connection, within 10 s.
    SocketFd Accept()
    {
        pollfd p{listener.get(), POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return SocketFd();
        return SocketFd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
};

// One message from the program within 5 s; false when none came or the link closed.
inline bool ReadMessageWithin(int fd, Bytes& message)
{
    std::atomic<bool> stop{false};
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1)
        return false;
    return ReadMessage(fd, message, stop);
}

} // namespace chipsim::testing
