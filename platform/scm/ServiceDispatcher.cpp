/*
 * Runs a service program's side of the service manager: StartServiceCtrlDispatcher picks the table
 * entry to run, connects to the service host's socket when TARSEL_SERVICE_SOCKET is set (systemd's
 * NOTIFY_SOCKET is the other accepted case), starts the service's main function on a worker thread
 * and loops over controls until the service reports stopped. Controls from the host, from
 * PostServiceControl and from SIGTERM meet in one queue in g_dispatcher, guarded by its mutex, and
 * an eventfd wakes the loop. Handlers run only after RegisterServiceCtrlHandlerEx;
 * SetServiceStatus forwards each report to the host and to systemd, and a stopped report ends the
 * loop.
 */
#include "ServiceDispatcher.h"

#include "ServiceProtocol.h"
#include "SystemdUnit.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::scm {

namespace {

// How long the host has to answer the hello with its start packet before the dispatcher fails with
// 1063.
constexpr int kStartTimeoutMs = 30000;
// How long the dispatcher waits, once stopped is reported, for the main function to return before
// detaching its thread.
constexpr int kServiceThreadWaitMs = 10000;
// The one status handle given out, since a process runs one service at a time; SetServiceStatus
// rejects every other value.
constexpr StatusHandle kTheStatusHandle = 1;

// fromHost marks controls that need a kControlDone reply; seq is copied into that reply.
struct PendingControl {
    uint32_t control = 0;
    uint32_t eventType = 0;
    std::vector<uint8_t> data;
    bool fromHost = false;
    uint32_t seq = 0;
};

// The dispatcher of this process. `lock` guards every field below it; `sendLock`
// serialises packets to the host.
struct Dispatcher {
    std::mutex lock;
    bool active = false;
    std::string serviceName;
    HandlerExFunction handler = nullptr;
    void* context = nullptr;
    bool registered = false;
    bool stopped = false;
    std::deque<PendingControl> queue;
    int wakeFd = -1;
    // Stays -1 when only systemd runs the service, and goes back to -1 once the host's socket
    // fails.
    int hostFd = -1;

    std::mutex sendLock;
};

Dispatcher g_dispatcher;
// A copy of wakeFd that the signal handler can read without taking the mutex.
std::atomic<int> g_signalWakeFd {-1};
volatile sig_atomic_t g_terminate = 0;

void Wake(int fd)
{
    if (fd < 0)
        return;
    // Adds 1 to the eventfd counter; a single read in the loop clears the whole count, so several
    // wakes before one poll cost one pass.
    const uint64_t one = 1;
    const ssize_t n = write(fd, &one, sizeof one);
    (void)n;
}

// Does only async-signal-safe work: sets a flag and writes the eventfd; the loop turns the flag
// into a stop control.
void OnTerminate(int)
{
    g_terminate = 1;
    Wake(g_signalWakeFd.load());
}

bool EqualNoCase(const char* a, const std::string& b)
{
    return a != nullptr && strcasecmp(a, b.c_str()) == 0;
}

// Returns a connected socket, or -1 when the path does not fit, the connection fails or the peer
// runs as neither this process's effective user nor root.
int ConnectToHost(const std::string& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zero-initialised address
    // supplies.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return -1;
    path.copy(addr.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    pid_t pid = 0;
    uid_t uid = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        !protocol::PeerCredentials(fd, pid, uid) || (uid != geteuid() && uid != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The service thread: runs the service's main function and says when it ends.
// It owns the argument vector, which lives as long as the thread uses it.
struct ServiceThread {
    std::vector<std::string> args;
    std::vector<char*> argv;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

void CloseDispatcher()
{
    std::lock_guard<std::mutex> guard(g_dispatcher.lock);
    // Cleared first so that a late SIGTERM stops writing to the eventfd before it is closed.
    g_signalWakeFd.store(-1);
    if (g_dispatcher.wakeFd >= 0)
        close(g_dispatcher.wakeFd);
    if (g_dispatcher.hostFd >= 0)
        close(g_dispatcher.hostFd);
    g_dispatcher.wakeFd = -1;
    g_dispatcher.hostFd = -1;
    // Clearing active lets a later StartServiceCtrlDispatcher in the same process run again.
    g_dispatcher.active = false;
    g_dispatcher.registered = false;
    g_dispatcher.handler = nullptr;
    g_dispatcher.context = nullptr;
    g_dispatcher.queue.clear();
}

} // namespace

// Returns true only after the loop ends; false with 87, 1063, 1083 or 1056 when setup fails.
bool StartServiceCtrlDispatcher(const ServiceTableEntry* table)
{
    if (table == nullptr || table[0].serviceName == nullptr || table[0].serviceProc == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const char* socketPath = std::getenv("TARSEL_SERVICE_SOCKET");
    const char* hostName = std::getenv("TARSEL_SERVICE_NAME");
    const char* notify = std::getenv("NOTIFY_SOCKET");
    const bool underHost = socketPath != nullptr && *socketPath != '\0';
    const bool underSystemd = notify != nullptr && *notify != '\0';
    if (!underHost && !underSystemd) {
        SetLastError(kErrorFailedServiceControllerConnect);
        return false;
    }

    // The entry of the service to run: the host names it; under systemd the first.
    const ServiceTableEntry* entry = &table[0];
    // The host's name is matched case-insensitively, so a host naming "Spooler" runs an entry
    // named "spooler"; entries without a main function are skipped.
    if (underHost && hostName != nullptr) {
        entry = nullptr;
        for (const ServiceTableEntry* e = table; e->serviceName != nullptr; ++e)
            if (EqualNoCase(e->serviceName, hostName) && e->serviceProc != nullptr) {
                entry = e;
                break;
            }
        if (entry == nullptr) {
            SetLastError(kErrorServiceNotInExe);
            return false;
        }
    }

    {
        std::lock_guard<std::mutex> guard(g_dispatcher.lock);
        if (g_dispatcher.active) {
            SetLastError(kErrorServiceAlreadyRunning);
            return false;
        }
        // Set before connecting so that a concurrent second call fails with 1056; every failure
        // after this point must call CloseDispatcher.
        g_dispatcher.active = true;
        g_dispatcher.serviceName = entry->serviceName;
        g_dispatcher.stopped = false;
        g_dispatcher.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    // The service name is always the first argument; the host's start arguments follow it.
    std::vector<std::string> args {entry->serviceName};
    if (underHost) {
        const int fd = ConnectToHost(socketPath);
        protocol::Packet hello;
        hello.kind = protocol::kHello;
        std::snprintf(hello.name, sizeof hello.name, "%s", entry->serviceName);
        protocol::Packet start;
        if (fd < 0 || !protocol::Send(fd, hello) || protocol::Receive(fd, start, kStartTimeoutMs) != 1 ||
            start.kind != protocol::kStart) {
            if (fd >= 0)
                close(fd);
            CloseDispatcher();
            SetLastError(kErrorFailedServiceControllerConnect);
            return false;
        }
        // The start arguments, each ending with its zero.
        const char* p = reinterpret_cast<const char*>(start.data);
        const char* end = p + start.dataSize;
        // start.value is the argument count. For data "a\0b\0" with value 2, args becomes {name,
        // "a", "b"}; a last string without its zero is dropped.
        for (uint32_t i = 0; i < start.value && p < end; ++i) {
            const void* zero = std::memchr(p, '\0', static_cast<size_t>(end - p));
            if (zero == nullptr)
                break;
            args.emplace_back(p);
            p = static_cast<const char*>(zero) + 1;
        }
        // hostFd is published only after the handshake, so SetServiceStatus cannot send a status
        // before the start packet has arrived.
        std::lock_guard<std::mutex> guard(g_dispatcher.lock);
        g_dispatcher.hostFd = fd;
    }

    int wakeFd = -1;
    int hostFd = -1;
    {
        std::lock_guard<std::mutex> guard(g_dispatcher.lock);
        wakeFd = g_dispatcher.wakeFd;
        hostFd = g_dispatcher.hostFd;
    }
    struct sigaction oldTerm {};
    // The SIGTERM handler is installed only under systemd, and the previous one is restored after
    // the loop.
    if (underSystemd) {
        g_terminate = 0;
        g_signalWakeFd.store(wakeFd);
        struct sigaction sa {};
        sa.sa_handler = OnTerminate;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, &oldTerm);
    }

    // The service's main function on a thread of its own.
    auto serviceThread = std::make_shared<ServiceThread>();
    serviceThread->args = std::move(args);
    for (std::string& a : serviceThread->args)
        serviceThread->argv.push_back(a.data());
    serviceThread->argv.push_back(nullptr);
    const ServiceMainFunction proc = entry->serviceProc;
    // The worker sets done under the lock and notifies, so the wait after the loop can end early.
    std::thread worker([proc, serviceThread] {
        proc(static_cast<uint32_t>(serviceThread->args.size()), serviceThread->argv.data());
        std::lock_guard<std::mutex> guard(serviceThread->lock);
        serviceThread->done = true;
        serviceThread->ended.notify_all();
    });

    int deadHostFd = -1;
    // The dispatcher loop: controls from the host and from inside the process.
    for (;;) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {hostFd, POLLIN, 0}};
        // The 100 ms timeout makes the loop recheck g_terminate and stopped even without a wake;
        // once the host is gone only the eventfd is polled.
        const int n = poll(fds, hostFd >= 0 ? 2 : 1, 100);
        // An interrupted poll, as when SIGTERM arrives, simply runs the loop again.
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0 && (fds[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            const ssize_t r = read(wakeFd, &count, sizeof count);
            (void)r;
        }
        if (g_terminate != 0) {
            g_terminate = 0;
            PostServiceControl(kControlStop, 0);
        }
        // POLLHUP and POLLERR also lead to a Receive, so a closed socket yields a negative result
        // and is handled below.
        if (hostFd >= 0 && n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            protocol::Packet p;
            const int r = protocol::Receive(hostFd, p, 0);
            if (r == 1 && p.kind == protocol::kControl) {
                PendingControl c;
                c.control = p.control;
                c.eventType = p.eventType;
                c.data.assign(p.data, p.data + p.dataSize);
                c.fromHost = true;
                c.seq = p.seq;
                std::lock_guard<std::mutex> guard(g_dispatcher.lock);
                g_dispatcher.queue.push_back(std::move(c));
            } else if (r < 0) {
                // The host is gone: nobody can stop the service any more, so stop it now.
                std::lock_guard<std::mutex> guard(g_dispatcher.lock);
                // The dead socket stays open until after the loop, while hostFd = -1 stops any
                // further replies and status sends.
                deadHostFd = hostFd;
                hostFd = -1;
                g_dispatcher.hostFd = -1;
                PendingControl c;
                c.control = kControlStop;
                g_dispatcher.queue.push_back(std::move(c));
            }
        }
        // Controls from inside the process (and SIGTERM) wait for the
        // handler; the host's are answered at once without one.
        std::deque<PendingControl> waiting;
        // The lock is released while a handler runs, so a handler may call SetServiceStatus or
        // PostServiceControl without deadlocking.
        for (;;) {
            PendingControl c;
            HandlerExFunction handler = nullptr;
            void* context = nullptr;
            {
                std::lock_guard<std::mutex> guard(g_dispatcher.lock);
                if (g_dispatcher.queue.empty())
                    break;
                c = std::move(g_dispatcher.queue.front());
                g_dispatcher.queue.pop_front();
                if (g_dispatcher.registered) {
                    handler = g_dispatcher.handler;
                    context = g_dispatcher.context;
                } else if (!c.fromHost) {
                    waiting.push_back(std::move(c));
                    continue;
                }
            }
            // Host controls that arrive before a handler is registered are answered with 1061.
            uint32_t result = kErrorServiceCannotAcceptCtrl;
            if (handler != nullptr)
                result = handler(c.control, c.eventType, c.data.empty() ? nullptr : c.data.data(), context);
            if (c.fromHost && hostFd >= 0) {
                protocol::Packet done;
                done.kind = protocol::kControlDone;
                done.seq = c.seq;
                done.control = c.control;
                done.value = result;
                // sendLock keeps this reply from interleaving with status packets sent by other
                // threads.
                std::lock_guard<std::mutex> guard(g_dispatcher.sendLock);
                protocol::Send(hostFd, done);
            }
        }
        std::lock_guard<std::mutex> guard(g_dispatcher.lock);
        // Held-back controls go back to the front in their old order: waiting [A, B] is pushed
        // front as B, then A, giving [A, B, ...].
        while (!waiting.empty()) {
            g_dispatcher.queue.push_front(std::move(waiting.back()));
            waiting.pop_back();
        }
        // Checked only after the queue has been drained, so controls queued before the stopped
        // report have reached the handler or been put back.
        if (g_dispatcher.stopped)
            break;
    }

    // The service has reported stopped: give its main function time to return.
    {
        std::unique_lock<std::mutex> guard(serviceThread->lock);
        serviceThread->ended.wait_for(guard, std::chrono::milliseconds(kServiceThreadWaitMs),
                                      [&] { return serviceThread->done; });
    }
    bool joined = false;
    {
        std::lock_guard<std::mutex> guard(serviceThread->lock);
        joined = serviceThread->done;
    }
    // A main function that does not return in time is left to end on its own.
    if (joined)
        worker.join();
    else
        worker.detach();
    // The dead host socket is closed only here, after the loop no longer uses it.
    if (deadHostFd >= 0)
        close(deadHostFd);
    if (underSystemd)
        sigaction(SIGTERM, &oldTerm, nullptr);
    CloseDispatcher();
    return true;
}

// The name must match the running entry case-insensitively. Registering again replaces the handler
// and context.
StatusHandle RegisterServiceCtrlHandlerEx(const char* serviceName, HandlerExFunction handler, void* context)
{
    std::lock_guard<std::mutex> guard(g_dispatcher.lock);
    if (!g_dispatcher.active) {
        SetLastError(kErrorFailedServiceControllerConnect);
        return 0;
    }
    if (!EqualNoCase(serviceName, g_dispatcher.serviceName) || handler == nullptr) {
        SetLastError(kErrorServiceNotInExe);
        return 0;
    }
    g_dispatcher.handler = handler;
    g_dispatcher.context = context;
    g_dispatcher.registered = true;
    // Wakes the loop so that in-process controls held back for want of a handler are retried.
    Wake(g_dispatcher.wakeFd); // controls may be waiting for the handler
    return kTheStatusHandle;
}

// Returns false with 6 for a wrong handle or before registration, and also when a send to the host
// or to systemd fails.
bool SetServiceStatus(StatusHandle handle, const ServiceStatus& status)
{
    int hostFd = -1;
    {
        std::lock_guard<std::mutex> guard(g_dispatcher.lock);
        if (handle != kTheStatusHandle || !g_dispatcher.active || !g_dispatcher.registered) {
            SetLastError(kErrorInvalidHandle);
            return false;
        }
        hostFd = g_dispatcher.hostFd;
    }
    bool ok = true;
    if (hostFd >= 0) {
        protocol::Packet p;
        p.kind = protocol::kStatus;
        p.status = status;
        std::lock_guard<std::mutex> guard(g_dispatcher.sendLock);
        ok = protocol::Send(hostFd, p);
    }
    // Read at each call; when both a host and systemd are present, both get the report.
    const char* notify = std::getenv("NOTIFY_SOCKET");
    if (notify != nullptr && *notify != '\0')
        ok = SystemdNotify(SystemdNotifyText(status)) && ok;
    // Even a report whose sending failed ends the dispatcher loop once it says stopped.
    if (status.currentState == kServiceStopped) {
        std::lock_guard<std::mutex> guard(g_dispatcher.lock);
        g_dispatcher.stopped = true;
        Wake(g_dispatcher.wakeFd);
    }
    if (!ok)
        SetLastError(kErrorInvalidHandle);
    return ok;
}

// The event data is copied, so the caller may reuse its buffer at once. The control code is not
// checked here, and the call fails with 1062 when no dispatcher is active.
bool PostServiceControl(uint32_t control, uint32_t eventType, const void* eventData, size_t eventDataSize)
{
    if (eventDataSize > kMaxEventData || (eventDataSize != 0 && eventData == nullptr)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    PendingControl c;
    c.control = control;
    c.eventType = eventType;
    if (eventDataSize != 0)
        c.data.assign(static_cast<const uint8_t*>(eventData), static_cast<const uint8_t*>(eventData) + eventDataSize);
    std::lock_guard<std::mutex> guard(g_dispatcher.lock);
    if (!g_dispatcher.active) {
        SetLastError(kErrorServiceNotActive);
        return false;
    }
    g_dispatcher.queue.push_back(std::move(c));
    Wake(g_dispatcher.wakeFd);
    return true;
}

} // namespace platform::scm
