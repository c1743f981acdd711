/*
 * Runs one service from a forked, detached process. It reads the service's registry record, holds
 * an exclusive lock, listens on a per-service Unix seqpacket socket, spawns the program, waits for
 * its dispatcher to connect, and reports the start result once through the ready descriptor. Serve
 * then polls the listening socket, the program's connection and every controller. Requests queue
 * in m_controllers; ForwardNext sends them to the program one at a time, tagged with a sequence
 * number. The matching answer, a timeout or the program's end is replied to that controller, which
 * is then closed. An unexpected end may relaunch the program; Finish closes everything and deletes
 * a record marked for deletion.
 */
#include "ServiceHost.h"

#include "Clock.h"
#include "Root.h"
#include "ServiceProtocol.h"
#include "registry/Registry.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::scm {

namespace {

using namespace platform::reg;

constexpr uint32_t kConnectTimeoutMs = 30000;  // for the program's dispatcher to connect
constexpr uint32_t kControlTimeoutMs = 30000;  // for the handler to answer
constexpr uint32_t kExitAfterStopMs = 10000;   // for the program to end once it reported stopped
// Upper bound on each poll wait, so the connect, control, exit-after-stop and restart deadlines
// are checked at least this often.
constexpr int kPollMs = 100;

// One client connection carrying a single control request. Setting fd to -1 marks the entry for
// removal at the next sweep of m_controllers.
struct Controller {
    int fd = -1;
    bool waiting = false; // its control is queued or in flight
    protocol::Packet request;
};

// m_inFlight points into m_controllers. That list is a std::list, so the pointer stays valid while
// other entries are added or removed.
class Host {
public:
    Host(std::string name, int readyFd, std::vector<std::string> args)
        : m_name(std::move(name)), m_readyFd(readyFd), m_args(std::move(args))
    {
    }
    ~Host();
    int Run();

private:
    void Ready(uint32_t result);
    bool Launch();
    bool AwaitDispatcher();
    void AcceptController(int fd);
    void Serve();
    void ServeController(Controller& c);
    void ForwardNext();
    void Reply(Controller& c, uint32_t error);
    void ReplyAll(uint32_t error);
    void Record(const ServiceStatus& status);
    bool ProgramEnded();
    void Finish();

    std::string m_name;
    int m_readyFd;
    std::vector<std::string> m_args;
    std::vector<std::string> m_command;
    uint32_t m_serviceType = kServiceWin32OwnProcess;
    FailureActions m_failureActions;
    // Counts unexpected ends across restarts and picks the failure action: the first failure uses
    // actions[0].
    uint32_t m_failures = 0;

    // Holds an flock for the whole run, so a second host for the same name fails with
    // kErrorServiceAlreadyRunning.
    int m_lockFd = -1;
    int m_listenFd = -1;
    // The dispatcher's connection. It is -1 before the dispatcher connects and after the
    // connection fails; controls then get kErrorServiceNotActive.
    int m_programFd = -1;
    pid_t m_child = -1;
    // The last recorded status. CheckControl judges controls against it, and every reply carries
    // it.
    ServiceStatus m_status;
    std::list<Controller> m_controllers;
    // The control the program is handling: its sequence number (0: none) and
    // the controller waiting for it (null when that one has gone).
    uint32_t m_nextSeq = 1;
    uint32_t m_busySeq = 0;
    Controller* m_inFlight = nullptr;
    // The time at which the control now in flight is answered with kErrorServiceRequestTimeout.
    uint64_t m_inFlightDeadline = 0;
    // The time of the first stopped report since the last Launch, or 0 if there has been none. It
    // starts the kExitAfterStopMs timer.
    uint64_t m_stoppedAt = 0;
};

Host::~Host()
{
    for (Controller& c : m_controllers)
        close(c.fd);
    if (m_programFd >= 0)
        close(m_programFd);
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_lockFd >= 0)
        close(m_lockFd);
    if (m_readyFd >= 0)
        close(m_readyFd);
}

// Writes the start result at most once: the descriptor is set to -1 afterwards, so the Ready calls
// on later restart failures do nothing.
void Host::Ready(uint32_t result)
{
    if (m_readyFd < 0)
        return;
    // A short or failed write is not retried; the descriptor is closed either way.
    const ssize_t n = write(m_readyFd, &result, sizeof result);
    (void)n;
    close(m_readyFd);
    m_readyFd = -1;
}

// Each report goes to memory, then to the status file, then to the history file, which Run emptied
// for this run.
void Host::Record(const ServiceStatus& status)
{
    m_status = status;
    WriteStatusFile(m_name, m_status);
    AppendStatusHistory(m_name, m_status);
}

bool Host::Launch()
{
    std::vector<std::string> env;
    // The program reports to us, never to a systemd unit whose process
    // happened to start the service.
    for (char** p = environ; p != nullptr && *p != nullptr; ++p)
        if (std::strncmp(*p, "TARSEL_SERVICE_", 15) != 0 && std::strncmp(*p, "NOTIFY_SOCKET=", 14) != 0)
            env.emplace_back(*p);
    env.push_back("TARSEL_SERVICE_SOCKET=" + RuntimePath(m_name, ".sock"));
    env.push_back("TARSEL_SERVICE_NAME=" + m_name);
    // ev and av point into the strings of env and args, so those vectors must live until
    // posix_spawn returns. args is a copy because data() on m_command's strings would be const.
    std::vector<char*> ev;
    for (std::string& s : env)
        ev.push_back(s.data());
    ev.push_back(nullptr);
    std::vector<std::string> args = m_command;
    std::vector<char*> av;
    for (std::string& a : args)
        av.push_back(a.data());
    av.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn does no PATH search, so av[0] must be a path; Run has already checked that it is
    // executable. rc is an error number, not errno.
    const int rc = posix_spawn(&m_child, av[0], &actions, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // The pid is not to be relied on after a failed spawn, so it is reset before ProgramEnded
        // or kill can use it.
        m_child = -1;
        syslog(LOG_ERR, "service %s: cannot start %s: %s", m_name.c_str(), av[0], std::strerror(rc));
        return false;
    }
    ServiceStatus s;
    s.serviceType = m_serviceType;
    s.currentState = kServiceStartPending;
    s.waitHint = 2000;
    Record(s);
    // Cleared so that a stopped report from the previous run cannot trigger the kill timer after a
    // restart.
    m_stoppedAt = 0;
    return true;
}

// Admits a connection only from our effective user or root; any other connection is closed without
// a reply. The entry waits, not queued, until its request arrives.
void Host::AcceptController(int fd)
{
    pid_t pid = 0;
    uid_t uid = 0;
    if (!protocol::PeerCredentials(fd, pid, uid) || (uid != geteuid() && uid != 0)) {
        close(fd);
        return;
    }
    Controller c;
    c.fd = fd;
    m_controllers.push_back(c);
}

// Waits for the program just started to connect its dispatcher and hands it
// the start arguments. Controllers that connect meanwhile are kept.
bool Host::AwaitDispatcher()
{
    // Each round reaps the child first, so a program that exits early fails at once instead of
    // after 30 s.
    const uint64_t deadline = NowMs() + kConnectTimeoutMs;
    while (NowMs() < deadline) {
        int status = 0;
        if (waitpid(m_child, &status, WNOHANG) == m_child) {
            m_child = -1;
            return false;
        }
        pollfd p {m_listenFd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        pid_t pid = 0;
        uid_t uid = 0;
        // A connection from any other process, or one whose credentials cannot be read, is handled
        // as a controller, and AcceptController applies its user check.
        if (!protocol::PeerCredentials(fd, pid, uid) || pid != m_child) {
            AcceptController(fd);
            continue;
        }
        protocol::Packet hello;
        // The hello must arrive within 5000 ms, and its name is compared without regard to case.
        if (protocol::Receive(fd, hello, 5000) != 1 || hello.kind != protocol::kHello ||
            strcasecmp(hello.name, m_name.c_str()) != 0) {
            close(fd);
            continue;
        }
        protocol::Packet start;
        start.kind = protocol::kStart;
        // Packs the arguments as consecutive NUL-terminated strings, counted in value. It stops at
        // the first argument that does not fit: for "a" and "bc", data is "a\0bc\0", used is 5 and
        // value is 2.
        size_t used = 0;
        for (const std::string& a : m_args) {
            if (used + a.size() + 1 > sizeof start.data)
                break;
            std::memcpy(start.data + used, a.c_str(), a.size() + 1);
            used += a.size() + 1;
            ++start.value;
        }
        start.dataSize = static_cast<uint32_t>(used);
        if (!protocol::Send(fd, start)) {
            close(fd);
            continue;
        }
        m_programFd = fd;
        return true;
    }
    // On timeout the child is killed and reaped with a blocking wait that is retried on EINTR.
    kill(m_child, SIGKILL);
    int status = 0;
    while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
    }
    m_child = -1;
    return false;
}

// The result of Send is ignored and the connection is closed either way. Clearing m_inFlight keeps
// a later answer from the program off this closed entry.
void Host::Reply(Controller& c, uint32_t error)
{
    protocol::Packet reply;
    reply.kind = protocol::kReply;
    reply.value = error;
    reply.status = m_status;
    protocol::Send(c.fd, reply);
    c.waiting = false;
    close(c.fd);
    c.fd = -1;
    if (m_inFlight == &c)
        m_inFlight = nullptr;
}

// Answers only controllers with a queued request; idle connections stay open.
void Host::ReplyAll(uint32_t error)
{
    for (Controller& c : m_controllers)
        if (c.fd >= 0 && c.waiting)
            Reply(c, error);
}

// A timeout of 0 makes Receive return 0 when nothing is pending. A second packet while a request
// is queued, a packet that is not a control, or a receive error closes the connection. A control
// that CheckControl rejects now is answered at once and never queued.
void Host::ServeController(Controller& c)
{
    protocol::Packet p;
    const int r = protocol::Receive(c.fd, p, 0);
    if (r == 0)
        return;
    if (r < 0 || p.kind != protocol::kControl || c.waiting) {
        if (m_inFlight == &c)
            m_inFlight = nullptr; // its answer has nobody to go to
        close(c.fd);
        c.fd = -1;
        return;
    }
    const uint32_t error = m_programFd < 0 ? kErrorServiceNotActive : CheckControl(m_status, p.control);
    if (error != 0) {
        Reply(c, error);
        return;
    }
    c.request = p;
    c.waiting = true;
}

// Forwards only while no control is busy. It takes the first waiting controller in list order,
// which is connection order, and replies to and skips each one that fails the check or cannot be
// sent.
void Host::ForwardNext()
{
    if (m_busySeq != 0 || m_programFd < 0)
        return;
    for (Controller& c : m_controllers) {
        if (c.fd < 0 || !c.waiting)
            continue;
        // The state may have changed since the control was queued.
        const uint32_t error = CheckControl(m_status, c.request.control);
        if (error != 0) {
            Reply(c, error);
            continue;
        }
        c.request.seq = m_nextSeq++;
        // The counter skips 0 on wraparound, because m_busySeq 0 means that no control is in
        // flight.
        if (m_nextSeq == 0)
            m_nextSeq = 1;
        if (!protocol::Send(m_programFd, c.request)) {
            Reply(c, kErrorServiceNotActive);
            continue;
        }
        m_busySeq = c.request.seq;
        m_inFlight = &c;
        m_inFlightDeadline = NowMs() + kControlTimeoutMs;
        return;
    }
}

// Reaps the program. True when it has ended.
bool Host::ProgramEnded()
{
    if (m_child < 0)
        return true;
    int status = 0;
    if (waitpid(m_child, &status, WNOHANG) != m_child)
        return false;
    m_child = -1;
    return true;
}

void Host::Serve()
{
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_listenFd, POLLIN, 0});
        if (m_programFd >= 0)
            fds.push_back({m_programFd, POLLIN, 0});
        for (Controller& c : m_controllers)
            if (c.fd >= 0)
                fds.push_back({c.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), kPollMs);

        if ((fds[0].revents & POLLIN) != 0) {
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                AcceptController(fd);
        }
        // fds[1] is the program's entry only because it was pushed second while m_programFd was
        // open; nothing changes it between poll and this check.
        if (m_programFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            protocol::Packet p;
            // Drains every queued packet in one pass.
            for (;;) {
                const int r = protocol::Receive(m_programFd, p, 0);
                if (r == 0)
                    break;
                if (r < 0) {
                    close(m_programFd);
                    m_programFd = -1;
                    break;
                }
                if (p.kind == protocol::kStatus) {
                    Record(p.status);
                    // Only the first stopped report of a run starts the exit timer.
                    if (p.status.currentState == kServiceStopped && m_stoppedAt == 0)
                        m_stoppedAt = NowMs();
                } else if (p.kind == protocol::kControlDone && p.seq == m_busySeq && m_busySeq != 0) {
                    m_busySeq = 0;
                    if (m_inFlight != nullptr)
                        Reply(*m_inFlight, p.value);
                }
            }
        }
        // Each controller is matched to its poll entry by fd. Controllers accepted this round have
        // no entry and are read next round.
        for (Controller& c : m_controllers)
            if (c.fd >= 0) {
                for (const pollfd& f : fds)
                    if (f.fd == c.fd && (f.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                        ServeController(c);
                        break;
                    }
            }
        if (m_busySeq != 0 && NowMs() >= m_inFlightDeadline) {
            // A late answer to it is ignored.
            m_busySeq = 0;
            if (m_inFlight != nullptr)
                Reply(*m_inFlight, kErrorServiceRequestTimeout);
        }
        // Entries closed by Reply or ServeController have already been detached from m_inFlight
        // before this sweep.
        m_controllers.remove_if([](const Controller& c) { return c.fd < 0; });
        ForwardNext();

        // Sends SIGKILL on each round once 10 s have passed since the stopped report, until the
        // program is reaped.
        if (m_stoppedAt != 0 && m_child >= 0 && NowMs() - m_stoppedAt >= kExitAfterStopMs) {
            syslog(LOG_WARNING, "service %s: the program did not end after it stopped; ending it", m_name.c_str());
            kill(m_child, SIGKILL);
        }
        if (!ProgramEnded())
            continue;

        // The program has ended.
        if (m_programFd >= 0) {
            // Take what it said before it went.
            protocol::Packet p;
            while (protocol::Receive(m_programFd, p, 0) == 1)
                if (p.kind == protocol::kStatus)
                    Record(p.status);
                else if (p.kind == protocol::kControlDone && p.seq == m_busySeq && m_inFlight != nullptr)
                    Reply(*m_inFlight, p.value);
            close(m_programFd);
            m_programFd = -1;
        }
        m_busySeq = 0;
        if (m_inFlight != nullptr)
            Reply(*m_inFlight, m_status.currentState == kServiceStopped ? 0 : kErrorProcessAborted);
        if (m_status.currentState == kServiceStopped) {
            ReplyAll(kErrorServiceNotActive);
            return;
        }
        // A failure: it ended without reporting stopped.
        ServiceStatus s;
        s.serviceType = m_serviceType;
        s.currentState = kServiceStopped;
        s.win32ExitCode = kErrorProcessAborted;
        Record(s);
        ReplyAll(kErrorServiceNotActive);
        ++m_failures;
        syslog(LOG_ERR, "service %s terminated unexpectedly (failure %u)", m_name.c_str(), m_failures);
        // The n-th failure uses actions[n-1], and the size test comes first so the index stays in
        // range. With one restart action, the first failure restarts the program and the second
        // returns because 2 > 1.
        if (m_failures > m_failureActions.actions.size() ||
            m_failureActions.actions[m_failures - 1].type != kScActionRestart)
            return;
        const uint64_t restartAt = NowMs() + m_failureActions.actions[m_failures - 1].delayMs;
        // During the delay only the listening socket is watched. Each new controller gets up to
        // 1000 ms to send its request, and the answer is kErrorServiceNotActive.
        while (NowMs() < restartAt) {
            // Controls meanwhile find the service stopped.
            pollfd p {m_listenFd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<uint64_t>(restartAt - NowMs(), kPollMs))) > 0) {
                const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                const size_t before = m_controllers.size();
                if (fd >= 0)
                    AcceptController(fd);
                if (m_controllers.size() > before) {
                    Controller& c = m_controllers.back();
                    if (protocol::Receive(c.fd, c.request, 1000) == 1)
                        Reply(c, kErrorServiceNotActive);
                    else {
                        close(c.fd);
                        c.fd = -1;
                    }
                    m_controllers.remove_if([](const Controller& x) { return x.fd < 0; });
                }
            }
        }
        {
            // A service marked for deletion during the delay is not restarted.
            Key record;
            uint32_t flag = 0;
            if (Key::Open(Hive::LocalMachine, ServiceKeyPath(m_name), kKeyRead, record) == kSuccess &&
                record.GetDword("DeleteFlag", flag) == kSuccess && flag != 0)
                return;
        }
        syslog(LOG_NOTICE, "service %s: restarting", m_name.c_str());
        // Ready was already sent at the first start, so a failed restart is reported only in the
        // recorded status.
        if (!Launch() || !AwaitDispatcher()) {
            ServiceStatus failed;
            failed.serviceType = m_serviceType;
            failed.currentState = kServiceStopped;
            failed.win32ExitCode = kErrorServiceRequestTimeout;
            Record(failed);
            return;
        }
    }
}

// Answers queued controls and closes every connection, then closes and unlinks the socket before
// releasing the lock and checking the delete flag.
void Host::Finish()
{
    for (Controller& c : m_controllers)
        if (c.fd >= 0) {
            if (c.waiting)
                Reply(c, kErrorServiceNotActive);
            else
                close(c.fd);
            c.fd = -1;
        }
    m_controllers.clear();
    if (m_listenFd >= 0) {
        close(m_listenFd);
        m_listenFd = -1;
        unlink(RuntimePath(m_name, ".sock").c_str());
    }
    // Let go of the service first: a DeleteService that saw us running and
    // marked the record, and one that finds us gone, both end with it deleted.
    if (m_lockFd >= 0) {
        close(m_lockFd);
        m_lockFd = -1;
    }
    Key record;
    uint32_t flag = 0;
    if (Key::Open(Hive::LocalMachine, ServiceKeyPath(m_name), kKeyRead, record) == kSuccess &&
        record.GetDword("DeleteFlag", flag) == kSuccess && flag != 0) {
        record.Close();
        RemoveServiceRecord(m_name);
    }
}

int Host::Run()
{
    // Each failure before the program starts is sent through Ready with its own error code, so the
    // caller of servicehost can tell why the start failed.
    if (!MakeDirectory(RunDirectory(), 0700) || !MakeDirectory(RunDirectory() + "/scm", 0700)) {
        Ready(kErrorAccessDenied);
        return 1;
    }
    m_lockFd = open(RuntimePath(m_name, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        Ready(kErrorAccessDenied);
        return 1;
    }
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(m_lockFd);
        m_lockFd = -1;
        Ready(kErrorServiceAlreadyRunning);
        return 1;
    }
    unlink(RuntimePath(m_name, ".history").c_str()); // the reports of this run only
    {
        Key record;
        uint32_t flag = 0;
        std::string imagePath;
        if (Key::Open(Hive::LocalMachine, ServiceKeyPath(m_name), kKeyRead, record) != kSuccess ||
            record.GetDword("Type", m_serviceType) != kSuccess) {
            Ready(kErrorServiceDoesNotExist);
            return 1;
        }
        if (record.GetDword("DeleteFlag", flag) == kSuccess && flag != 0) {
            Ready(kErrorServiceMarkedForDelete);
            return 1;
        }
        record.GetString("ImagePath", imagePath);
        m_command = SplitCommandLine(imagePath);
        std::vector<uint8_t> data;
        if (record.GetBinary("FailureActions", data) == kSuccess)
            DecodeFailureActions(data, m_failureActions);
    }
    if (m_command.empty() || access(m_command[0].c_str(), X_OK) != 0) {
        Ready(kErrorFileNotFound);
        return 1;
    }

    const std::string path = RuntimePath(m_name, ".sock");
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path must leave room for a terminating NUL. addr is zeroed, so copy, which writes no
    // NUL, still leaves the path terminated.
    if (path.size() >= sizeof addr.sun_path) {
        Ready(kErrorInvalidName);
        return 1;
    }
    path.copy(addr.sun_path, path.size());
    unlink(path.c_str()); // left by a host that is gone: we hold the lock
    m_listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(m_listenFd, 16) != 0) {
        Ready(kErrorAccessDenied);
        Finish();
        return 1;
    }

    if (!Launch()) {
        ServiceStatus s;
        s.serviceType = m_serviceType;
        s.currentState = kServiceStopped;
        s.win32ExitCode = kErrorFileNotFound;
        Record(s);
        Ready(kErrorFileNotFound);
        Finish();
        return 1;
    }
    if (!AwaitDispatcher()) {
        ServiceStatus s;
        s.serviceType = m_serviceType;
        s.currentState = kServiceStopped;
        s.win32ExitCode = kErrorServiceRequestTimeout;
        Record(s);
        Ready(kErrorServiceRequestTimeout);
        Finish();
        return 1;
    }
    // Success is reported only after the dispatcher has connected and received its start
    // arguments.
    Ready(kErrorSuccess);
    Serve();
    Finish();
    return 0;
}

} // namespace

// Checks the state first, then the controlsAccepted bit for the control. Any state other than
// stopped, start pending or stop pending goes on to the bit check. Interrogate, device events and
// controls 128–255 need no bit. For example, a running service accepting only stop gets
// kErrorInvalidServiceControl for pause, because kAcceptPauseContinue is not set.
uint32_t CheckControl(const ServiceStatus& status, uint32_t control)
{
    switch (status.currentState) {
    case kServiceStopped: return kErrorServiceNotActive;
    case kServiceStartPending:
    case kServiceStopPending: return kErrorServiceCannotAcceptCtrl;
    default: break;
    }
    uint32_t needed = 0;
    switch (control) {
    case kControlStop: needed = kAcceptStop; break;
    case kControlPause:
    case kControlContinue: needed = kAcceptPauseContinue; break;
    case kControlInterrogate: return 0;
    case kControlShutdown: needed = kAcceptShutdown; break;
    case 6: needed = 0x08; break; // parameters changed
    case 7: case 8: case 9: case 10: needed = 0x10; break; // network bindings
    case kControlDeviceEvent: return 0; // goes to services registered for device notifications
    case 12: needed = 0x20; break; // hardware profile
    case kControlPowerEvent: needed = kAcceptPowerEvent; break;
    case 14: needed = 0x80; break;  // session change
    case 15: needed = 0x100; break; // pre-shutdown
    case 16: needed = 0x200; break; // time change
    case 32: needed = 0x400; break; // trigger event
    default:
        if (control >= 128 && control <= 255)
            return 0;
        return kErrorInvalidServiceControl;
    }
    return (status.controlsAccepted & needed) != 0 ? 0 : kErrorInvalidServiceControl;
}

int RunServiceHost(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], "--ready-fd") != 0) {
        std::fprintf(stderr, "usage: servicehost --ready-fd FD NAME [ARG...]\n");
        return 2;
    }
    char* end = nullptr;
    const long readyFd = std::strtol(argv[2], &end, 10);
    const std::string name = argv[3];
    // The ready descriptor must be a plain decimal number from 3 to 1024, so it cannot name a
    // standard stream.
    if (end == argv[2] || *end != '\0' || readyFd < 3 || readyFd > 1024 || !ValidServiceName(name)) {
        std::fprintf(stderr, "servicehost: bad arguments\n");
        return 2;
    }
    // Close-on-exec keeps the spawned program from inheriting the ready descriptor.
    fcntl(static_cast<int>(readyFd), F_SETFD, FD_CLOEXEC);
    // The caller waits for this process; the service is served by a child that
    // outlives it.
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid > 0) {
        close(static_cast<int>(readyFd));
        // The parent's exit status says only that the fork worked; the start result comes through
        // the descriptor from the child.
        return 0;
    }
    // A new session keeps the host apart from the caller's terminal and process group.
    setsid();
    // With SIGPIPE ignored, a send to a peer that has gone returns an error instead of ending the
    // host.
    signal(SIGPIPE, SIG_IGN);
    openlog("servicehost", LOG_PID, LOG_DAEMON);
    std::vector<std::string> args;
    for (int i = 4; i < argc; ++i)
        args.emplace_back(argv[i]);
    Host host(name, static_cast<int>(readyFd), std::move(args));
    return host.Run();
}

} // namespace platform::scm
