/*
 * Carries Win32-style named pipes over Unix domain stream sockets kept in the pipe directory.
 * PipeSocketPath maps a pipe name to a socket path, and NamedPipe::Connect and
 * NamedPipeServer::Accept produce connected NamedPipe objects after checking the peer's user. Both
 * sides then read and write without blocking, using poll against a steady-clock deadline. Servers
 * create and remove their socket files under an exclusive lock on the directory and remember each
 * file's device and inode, so that Close removes only the socket it made.
 */
#include "pipe/NamedPipe.h"

#include "Root.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Accepted in any letter case and stripped, so "\\.\pipe\name" and "name" map to the same socket.
constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// Between two connect attempts while waiting for a pipe.
constexpr int kConnectRetryMs = 10;

// Folds only A to Z, leaving every other byte as it is.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i]))
            return false;
    }
    return true;
}

// Deadlines of kernel waits run on the monotonic system clock: a clock that a
// test drives cannot shorten a poll().
using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point DeadlineIn(uint32_t ms) { return SteadyClock::now() + std::chrono::milliseconds(ms); }

// Whole milliseconds left until the deadline, rounded up so that a wait never
// ends before it; 0 once it has passed.
int MsLeft(SteadyClock::time_point deadline)
{
    // Traced: 1.2 ms left gives 2 and 0.3 ms gives 1; the cap keeps the result within poll's int.
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

// Closes its fd on destruction unless Release handed it over, so every early return below closes a
// half-made socket.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Polls one fd until an event or the deadline. The events seen, 0 at the
// deadline, -1 on an error.
int WaitFor(int fd, short events, SteadyClock::time_point deadline)
{
    for (;;) {
        pollfd p {fd, events, 0};
        // The timeout is recomputed on each turn, so retries after EINTR or an early wakeup never
        // wait past the deadline.
        const int r = poll(&p, 1, MsLeft(deadline));
        if (r > 0)
            return p.revents;
        if (r == 0) {
            if (MsLeft(deadline) == 0)
                return 0;
            continue; // woken a little early
        }
        if (errno != EINTR)
            return -1;
    }
}

bool MakeAddress(const std::string& path, sockaddr_un& addr, socklen_t& len)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, which the zeroing of addr supplies; len counts
    // it.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    path.copy(addr.sun_path, path.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Only our own user and root may be on the other end.
bool PeerAllowed(int fd)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the peer's credentials from when the connection was made; a short answer
    // counts as not allowed.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == geteuid() || cred.uid == 0;
}

// True unless the socket at `path` plainly has nobody behind it. Something
// that cannot be probed counts as alive, so it is never removed.
bool SomethingAnswers(const sockaddr_un& addr, socklen_t len)
{
    UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (probe.Get() < 0)
        return true;
    if (connect(probe.Get(), reinterpret_cast<const sockaddr*>(&addr), len) == 0)
        return true;
    // ECONNREFUSED means a socket file with no listener and ENOENT means the file is gone; any
    // other failure, such as a full queue of waiting clients, counts as alive.
    return errno != ECONNREFUSED && errno != ENOENT;
}

// Creators and closers of pipes hold this lock on the pipe directory, so that
// a server never removes a socket another one has just made.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir)
        : m_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd.Get() < 0)
            return;
        // Retried on EINTR; the lock lasts until m_fd is closed along with this object.
        while (flock(m_fd.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_locked = false;
                return;
            }
        }
        m_locked = true;
    }
    bool Locked() const { return m_locked; }

private:
    UniqueFd m_fd;
    bool m_locked = false;
};

} // namespace

bool PipeSocketPath(std::string_view name, std::string& path)
{
    std::string_view rest = name;
    if (StartsWithIgnoreCase(rest, kPipePrefix))
        rest.remove_prefix(kPipePrefix.size());
    // Refusing '/' keeps the result a single entry inside the pipe directory; a backslash stays an
    // ordinary character.
    if (rest.empty() || rest == "." || rest == ".." || rest.find('/') != std::string_view::npos ||
        rest.find('\0') != std::string_view::npos)
        return false;
    std::string full = PipeDirectory();
    full += '/';
    // Folded to lower case, so "Pipe" and "PIPE" name the same socket.
    for (const char c : rest)
        full += FoldAscii(c);
    // Checked here, so MakeAddress accepts every path this returns.
    if (full.size() >= sizeof(sockaddr_un::sun_path))
        return false;
    path = std::move(full);
    return true;
}

// ---------------------------------------------------------------- NamedPipe

NamedPipe::NamedPipe(NamedPipe&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

NamedPipe& NamedPipe::operator=(NamedPipe&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void NamedPipe::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

PipeStatus NamedPipe::Connect(std::string_view name, uint32_t timeoutMs, NamedPipe& out)
{
    // Closed first, so that on any failure out holds no connection.
    out.Close();
    std::string path;
    sockaddr_un addr {};
    socklen_t len = 0;
    if (!PipeSocketPath(name, path) || !MakeAddress(path, addr, len))
        return kPipeInvalidName;

    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        // A fresh socket for each attempt, since a socket whose connect failed is not reused.
        UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.Get() < 0)
            return kPipeFailure;
        PipeStatus last;
        if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
            // A peer of another user is refused, and fd closes the socket.
            if (!PeerAllowed(fd.Get()))
                return kPipeAccessDenied;
            out.m_fd = fd.Release();
            return kPipeOk;
        }
        // A missing pipe and a busy one are both retried until the deadline, so a client can wait
        // for a server not yet started; with timeout 0 there is exactly one attempt.
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            last = kPipeNotFound;
            break;
        case ECONNREFUSED: // a socket nobody listens on (yet), or not a socket
        case EAGAIN:       // the server's queue of waiting clients is full
        case EINTR:
            last = kPipeBusy;
            break;
        case EACCES:
        case EPERM:
            return kPipeAccessDenied;
        default:
            return kPipeFailure;
        }
        const int left = MsLeft(deadline);
        if (left == 0)
            return last;
        // Never sleeps past the deadline.
        usleep(static_cast<useconds_t>(std::min<int>(left, kConnectRetryMs)) * 1000u);
    }
}

PipeStatus NamedPipe::Read(void* buf, size_t size, size_t& got, uint32_t timeoutMs)
{
    got = 0;
    if (m_fd < 0)
        return kPipeInvalidHandle;
    // A zero-byte read succeeds without touching the socket.
    if (size == 0)
        return kPipeOk;
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        // Returns whatever is queued, up to size, so one Read may give fewer bytes than one Write
        // sent.
        const ssize_t n = recv(m_fd, buf, size, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return kPipeOk;
        }
        // 0 from recv means the peer closed its end after everything it sent was read.
        if (n == 0)
            return kPipeBroken;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == EBADF ? kPipeInvalidHandle : kPipeBroken;
        // A hang-up or error seen by poll is left for the next recv to report.
        const int events = WaitFor(m_fd, POLLIN, deadline);
        if (events == 0)
            return kPipeTimeout;
        if (events < 0)
            return kPipeFailure;
    }
}

PipeStatus NamedPipe::Peek(size_t& available) const
{
    available = 0;
    if (m_fd < 0)
        return kPipeInvalidHandle;
    int n = 0;
    if (ioctl(m_fd, FIONREAD, &n) != 0)
        return kPipeFailure;
    if (n > 0) {
        available = static_cast<size_t>(n);
        return kPipeOk;
    }
    // 0 bytes queued is normal while connected; only a closed peer makes it broken.
    if (!IsConnected()) {
        // The peer may have sent its last bytes just before closing.
        if (ioctl(m_fd, FIONREAD, &n) == 0 && n > 0) {
            available = static_cast<size_t>(n);
            return kPipeOk;
        }
        return kPipeBroken;
    }
    return kPipeOk;
}

PipeStatus NamedPipe::Write(const void* data, size_t size, uint32_t timeoutMs, size_t* written)
{
    // written gets the bytes sent so far, even when the write times out or fails part way.
    size_t sent = 0;
    PipeStatus status = kPipeOk;
    if (m_fd < 0) {
        status = kPipeInvalidHandle;
    } else {
        const auto* bytes = static_cast<const uint8_t*>(data);
        const auto deadline = DeadlineIn(timeoutMs);
        while (sent < size) {
            // MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising SIGPIPE in this
            // process.
            const ssize_t n = send(m_fd, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const int events = WaitFor(m_fd, POLLOUT, deadline);
                if (events == 0) {
                    status = kPipeTimeout;
                    break;
                }
                if (events < 0) {
                    status = kPipeFailure;
                    break;
                }
                continue; // room, or a hang-up that the next send reports
            }
            // A send returning 0 for a non-empty rest also ends here, as failure.
            status = (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN))
                         ? kPipeClosing
                         : kPipeFailure;
            break;
        }
    }
    if (written != nullptr)
        *written = sent;
    return status;
}

bool NamedPipe::IsConnected() const
{
    if (m_fd < 0)
        return false;
    // POLLRDHUP shows the peer has shut down its writing, so a closed peer reads as not connected
    // even while bytes it sent are still queued.
    pollfd p {m_fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0)
        return true; // nothing learnt; a read or write will tell
    return (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) == 0;
}

pid_t NamedPipe::PeerProcessId() const
{
    if (m_fd < 0)
        return -1;
    ucred cred {};
    socklen_t len = sizeof cred;
    // -1 when the credentials are unavailable or carry no process id.
    if (getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.pid <= 0)
        return -1;
    return cred.pid;
}

// ---------------------------------------------------------- NamedPipeServer

PipeStatus NamedPipeServer::Create(std::string_view name)
{
    // Any socket this server held is closed, and its file removed, before the new one is made.
    Close();
    std::string path;
    sockaddr_un addr {};
    socklen_t len = 0;
    if (!PipeSocketPath(name, path) || !MakeAddress(path, addr, len))
        return kPipeInvalidName;
    const std::string dir = path.substr(0, path.find_last_of('/'));
    if (!MakeDirectory(RunDirectory(), 0700) || !MakeDirectory(dir, 0700))
        return kPipeFailure;

    // Held until Create returns, across the bind, any removal of a stale socket and listen, so no
    // other server's socket can vanish in between.
    DirectoryLock lock(dir);
    if (!lock.Locked())
        return kPipeFailure;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0)
        return kPipeFailure;
    const auto* sa = reinterpret_cast<const sockaddr*>(&addr);
    if (bind(fd.Get(), sa, len) != 0) {
        if (errno == EACCES || errno == EPERM)
            return kPipeAccessDenied;
        if (errno != EADDRINUSE)
            return kPipeFailure;
        // EADDRINUSE means a file already sits at the path.
        struct stat st {};
        // lstat does not follow a symlink, so a link to a socket is not taken for one.
        if (lstat(path.c_str(), &st) != 0)
            return kPipeFailure;
        if (!S_ISSOCK(st.st_mode))
            return kPipeAccessDenied; // never remove what is not a socket
        if (SomethingAnswers(addr, len))
            return kPipeBusy;
        // ENOENT from unlink is accepted: the file is already gone.
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return kPipeFailure;
        if (bind(fd.Get(), sa, len) != 0)
            return errno == EADDRINUSE ? kPipeBusy : kPipeFailure;
    }
    struct stat st {};
    // Device and inode are taken after listen, so Close can tell this socket from a later one at
    // the same path; on failure the file just bound is removed.
    if (listen(fd.Get(), SOMAXCONN) != 0 || stat(path.c_str(), &st) != 0) {
        unlink(path.c_str());
        return kPipeFailure;
    }
    m_fd = fd.Release();
    m_path = path;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return kPipeOk;
}

PipeStatus NamedPipeServer::Accept(NamedPipe& out, uint32_t timeoutMs)
{
    if (m_fd < 0)
        return kPipeInvalidHandle;
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c >= 0) {
            NamedPipe conn(c);
            // A peer of another user is answered with access denied rather than skipped; conn
            // closes its socket.
            if (!PeerAllowed(c))
                return kPipeAccessDenied; // closed with conn
            out = std::move(conn);
            return kPipeOk;
        }
        // ECONNABORTED, a client gone before it was accepted, is retried.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return kPipeFailure;
        const int events = WaitFor(m_fd, POLLIN, deadline);
        if (events == 0)
            return kPipeTimeout;
        // An event without POLLIN, such as an error on the listener, ends the wait as a failure.
        if (events < 0 || (events & POLLIN) == 0)
            return kPipeFailure;
    }
}

void NamedPipeServer::Close()
{
    if (m_fd < 0)
        return;
    {
        // Under the same lock as Create, the file is removed only while its device and inode still
        // match the socket this server bound, so a socket that replaced it is left alone; the fd
        // is closed even if the lock or lstat fails.
        DirectoryLock lock(m_path.substr(0, m_path.find_last_of('/')));
        struct stat st {};
        if (lock.Locked() && lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev &&
            st.st_ino == m_ino)
            unlink(m_path.c_str());
        close(m_fd);
    }
    m_fd = -1;
    m_path.clear();
    m_dev = 0;
    m_ino = 0;
}

} // namespace platform
