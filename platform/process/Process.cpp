/*
 * Starts, opens, waits for and ends processes through pidfds, and lists running pids and their
 * program paths. Spawn and Open fill a Process with a pid and its pidfd. Wait polls the pidfd and
 * calls Reap, which collects a started child's status with waitpid, or only marks another's
 * process ended. Terminate signals through the pidfd and records the caller's code, and Reap keeps
 * that code. Close puts a started child that still runs on a shared orphan list, and ReapOrphans,
 * run by Spawn and EnumProcesses, empties it as those children end.
 */
#include "process/Process.h"

#include "Root.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform::process {

namespace {

// The pidfd calls, made directly: the C library's header of this release
// declares them without C linkage.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u)); }
int PidfdSendSignal(int fd, int sig) { return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0u)); }

// Programs this process started whose handles were closed while they ran:
// reaped whenever a program is started or the process list is read.
std::mutex g_orphanLock;
std::vector<pid_t> g_orphans;

// Drops each orphan that waitpid collects without waiting, or that is no longer our child
// (ECHILD). The rest stay for a later call.
void ReapOrphans()
{
    std::lock_guard<std::mutex> lock(g_orphanLock);
    g_orphans.erase(std::remove_if(g_orphans.begin(), g_orphans.end(),
                                   [](pid_t pid) {
                                       int status = 0;
                                       const pid_t r = waitpid(pid, &status, WNOHANG);
                                       return r == pid || (r < 0 && errno == ECHILD);
                                   }),
                    g_orphans.end());
}

// Folds an errno value into the Win32 codes of Process.h. For example, ENOTDIR gives
// kFileNotFound, and any value not listed gives kGenFailure.
uint32_t ErrorOf(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    case EACCES:
    case EPERM: return kAccessDenied;
    case EINVAL: return kInvalidParameter;
    default: return kGenFailure;
    }
}

} // namespace

// Looks for the name without its ".exe" among the program directory's entries, in any case, and
// keeps only executable ones: "QELS.EXE" becomes "QELS", which matches an entry "Qels".
std::string FindProgram(const std::string& imageName)
{
    if (imageName.empty() || imageName.find('/') != std::string::npos || imageName.find('\\') != std::string::npos)
        return {};
    std::string base = imageName;
    // Only a name longer than the extension loses it, so ".exe" alone stays as it is and is looked
    // up under that name.
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".exe") == 0)
        base.resize(base.size() - 4);
    // Refuses the names of the directory itself and its parent, which readdir lists too.
    if (base.empty() || base == "." || base == "..")
        return {};
    const std::string dir = ProgramDirectory();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return {};
    std::string found;
    for (dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
        if (strcasecmp(e->d_name, base.c_str()) != 0)
            continue;
        const std::string path = dir + "/" + e->d_name;
        if (access(path.c_str(), X_OK) == 0) {
            // An exact match wins over one that differs only in case.
            if (found.empty() || base == e->d_name)
                found = path;
        }
    }
    closedir(d);
    return found;
}

std::string WindowsImagePath(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Takes the pid, pidfd and child flag and resets them in the source, so its destructor neither
// closes the pidfd nor orphans the child; the state flags are copied.
Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_pidfd(std::exchange(other.m_pidfd, -1)),
      m_child(std::exchange(other.m_child, false)),
      m_ended(other.m_ended),
      m_terminated(other.m_terminated),
      m_exitCode(other.m_exitCode)
{
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        // Closes what this handle held first, so a running child it started goes to the orphan
        // list and is still reaped later.
        Close();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::exchange(other.m_pidfd, -1);
        m_child = std::exchange(other.m_child, false);
        m_ended = other.m_ended;
        m_terminated = other.m_terminated;
        m_exitCode = other.m_exitCode;
    }
    return *this;
}

bool Process::Spawn(const std::string& path, const std::vector<std::string>& args, Process& out, uint32_t& error,
                    const SpawnOptions& options)
{
    out.Close();
    ReapOrphans();
    error = 0;
    if (path.empty() || path[0] != '/') {
        error = kInvalidParameter;
        return false;
    }
    // The strings are copied because posix_spawn wants non-const char pointers. argv[0] is always
    // the path, so `args` start at argv[1].
    std::vector<std::string> copy;
    copy.reserve(args.size() + 1);
    copy.push_back(path);
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // An empty mask with SETSIGMASK, and these five signals with SETSIGDEF, give the child default
    // handling of them whatever this process blocks or catches.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    if (options.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's own pid its process group id.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    // posix_spawn returns an errno value rather than setting errno, so rc itself goes to ErrorOf.
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = ErrorOf(rc);
        return false;
    }
    // The child is not reaped yet, so its pid still names it.
    const int fd = PidfdOpen(pid);
    // Without a pidfd this handle cannot reach the child, so it is killed and reaped here and
    // leaves no zombie. The error is taken from errno before kill can change it.
    if (fd < 0) {
        error = ErrorOf(errno);
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    out.m_pid = pid;
    out.m_pidfd = fd;
    out.m_child = true;
    out.m_ended = false;
    out.m_terminated = false;
    out.m_exitCode = kStillActive;
    return true;
}

bool Process::Open(pid_t pid, Process& out, uint32_t& error)
{
    out.Close();
    error = 0;
    if (pid <= 0) {
        error = kInvalidParameter;
        return false;
    }
    const int fd = PidfdOpen(pid);
    if (fd < 0) {
        // ESRCH, no such process, becomes kInvalidParameter; other errors are folded by ErrorOf.
        error = errno == ESRCH ? kInvalidParameter : ErrorOf(errno);
        return false;
    }
    out.m_pid = pid;
    out.m_pidfd = fd;
    out.m_child = false;
    out.m_ended = false;
    out.m_terminated = false;
    out.m_exitCode = kStillActive;
    return true;
}

bool Process::Terminate(uint32_t exitCode)
{
    if (m_pidfd < 0)
        return false;
    if (m_ended)
        return false;
    if (PidfdSendSignal(m_pidfd, SIGKILL) != 0)
        return false;
    // Only the flag and code are set here. m_ended waits for Reap, so Wait still reports when the
    // process has really gone. A second Terminate after that fails on m_ended.
    m_terminated = true;
    m_exitCode = exitCode;
    return true;
}

void Process::Reap(bool block)
{
    if (m_ended || m_pidfd < 0)
        return;
    if (m_child) {
        int status = 0;
        pid_t r;
        // With WNOHANG, waitpid returns 0 while the child runs, and Reap then leaves every field
        // as it was. EINTR retries.
        while ((r = waitpid(m_pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r != m_pid)
            return;
        m_ended = true;
        // A code given to Terminate wins. Otherwise exit(7) gives 7, and death by SIGKILL gives
        // 128 + 9 = 137.
        if (!m_terminated) {
            if (WIFEXITED(status))
                m_exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                m_exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
        }
        return;
    }
    // Reap reaches another's process only from Wait, after its pidfd became readable. Its status
    // cannot be read, so it gets 0 unless this handle terminated it.
    m_ended = true;
    if (!m_terminated)
        m_exitCode = 0;
}

bool Process::Wait(uint32_t timeoutMs)
{
    if (m_pidfd < 0)
        return true;
    if (m_ended)
        return true;
    pollfd p {m_pidfd, POLLIN, 0};
    int rc;
    // poll takes an int, so the timeout is capped at INT_MAX. 0 polls once without waiting, and an
    // EINTR restarts with the whole timeout.
    while ((rc = poll(&p, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF)))) < 0 && errno == EINTR) {
    }
    // A timeout and a poll error both count as not ended.
    if (rc <= 0)
        return false;
    // The pidfd is readable once the process has ended.
    Reap(true);
    return m_ended;
}

uint32_t Process::ExitCode()
{
    if (m_pidfd < 0)
        return m_exitCode;
    // Polls once, so each call can notice an end that has just happened. A closed handle keeps the
    // code and state it had when closed.
    Wait(0);
    return m_ended ? m_exitCode : kStillActive;
}

void Process::Close()
{
    if (m_pidfd < 0)
        return;
    // A started child that has not ended gets one reap without waiting. If it still runs, its pid
    // is queued so a later ReapOrphans collects it.
    if (m_child && !m_ended) {
        Reap(false);
        if (!m_ended) {
            std::lock_guard<std::mutex> lock(g_orphanLock);
            g_orphans.push_back(m_pid);
        }
    }
    close(m_pidfd);
    m_pidfd = -1;
    m_pid = -1;
    m_child = false;
}

std::vector<pid_t> EnumProcesses(size_t max)
{
    ReapOrphans();
    std::vector<pid_t> pids;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return pids;
    for (dirent* e = readdir(d); e != nullptr && pids.size() < max; e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Only entries that are wholly a positive decimal number are pids; names such as "self"
        // fail the end check.
        if (end != e->d_name && *end == '\0' && pid > 0)
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(d);
    return pids;
}

std::string ProcessImagePath(pid_t pid)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    char buf[4096];
    // readlink neither adds a terminator nor reports a cut, so the length n bounds the string. A
    // failed read gives an empty path.
    const ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace platform::process
