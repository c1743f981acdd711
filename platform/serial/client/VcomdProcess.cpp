/*
 * Drives the vcomd program as child processes started through posix_spawn. Spawn builds argv and
 * can redirect the child's standard output. RunCommand uses it for one-shot commands and waits for
 * them to exit, while Start keeps the pid of a long-running run process and polls the line channel
 * until each port recorded by AddPair answers. WaitExit reaps a child, and Stop and the destructor
 * end the background process with SIGTERM and then SIGKILL.
 */
#include "VcomdProcess.h"

#include "Root.h"
#include "serial/VcomLines.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vcom {

namespace {

// Returns the exit code, or 128 plus the signal number for a signalled child (SIGKILL gives 137).
// Returns -1 when waitpid fails and -2 when timeoutMs passes first. A negative timeout blocks,
// zero checks once, and any other value polls every 5 ms.
int WaitExit(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR)
            return -1;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return -2;
        if (r == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

VcomdProcess::VcomdProcess(std::string programDirectory)
{
    if (programDirectory.empty()) {
        const char* bin = std::getenv("TARSEL_BIN");
        // An empty TARSEL_BIN counts as unset.
        programDirectory = bin != nullptr && *bin != '\0' ? std::string(bin) : platform::ProgramDirectory();
    }
    m_program = programDirectory + "/vcomd";
}

pid_t VcomdProcess::Spawn(const std::vector<std::string>& args, int stdoutFd) const
{
    // storage owns the strings that argv points into, so it must outlive posix_spawn. argv[0] is
    // the program path.
    std::vector<std::string> storage {m_program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    // The child starts with no blocked signals, whatever the caller blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not errno, and any failure yields pid
    // -1.
    if (posix_spawn(&pid, m_program.c_str(), &actions, &attr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int VcomdProcess::RunCommand(const std::vector<std::string>& args, std::string* out) const
{
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the child. Only the dup2 copy on
    // descriptor 1 survives the exec.
    if (out != nullptr && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = Spawn(args, fds[1]);
    // The parent's write end is closed at once, so the read loop sees end of file when the child's
    // output closes.
    if (fds[1] >= 0)
        close(fds[1]);
    if (pid < 0) {
        if (fds[0] >= 0)
            close(fds[0]);
        return -1;
    }
    if (out != nullptr) {
        out->clear();
        char buf[1024];
        // Reads to end of file before waiting, so a child blocked on a full pipe cannot stall the
        // wait.
        for (;;) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0)
                out->append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        close(fds[0]);
    }
    return WaitExit(pid, -1);
}

bool VcomdProcess::AddPair(const std::string& port, const std::string& peer)
{
    // Only pairs that vcomd accepted are recorded for Start to wait on.
    if (RunCommand({"add", port, peer}) != 0)
        return false;
    m_ports.push_back(port);
    m_ports.push_back(peer);
    return true;
}

bool VcomdProcess::Start(bool pace)
{
    // A second start is refused while a pid is held.
    if (m_pid > 0)
        return false;
    std::vector<std::string> args {"run"};
    if (pace)
        args.push_back("--pace");
    m_pid = Spawn(args, -1);
    if (m_pid < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& port : m_ports) {
        platform::serial::VcomLineState state;
        // The ports are checked in turn against one shared 10 s deadline. A non-zero VcomGetLines
        // result means that port is not served yet.
        while (platform::serial::VcomGetLines(port, state) != 0) {
            // With a zero timeout, WaitExit returns -2 only while the child still runs. Any other
            // result means it was reaped, so the pid is dropped without calling Stop.
            if (WaitExit(m_pid, 0) != -2) { // it ended: another vcomd, or no root
                m_pid = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                Stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

int VcomdProcess::Stop()
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    int code = WaitExit(m_pid, 5000);
    if (code == -2) {
        // After 5 s the child is killed and then waited for without limit.
        kill(m_pid, SIGKILL);
        code = WaitExit(m_pid, -1);
    }
    m_pid = -1;
    return code;
}

} // namespace vcom
