// Processes, the stand-in for CreateProcess, OpenProcess, TerminateProcess,
// GetExitCodeProcess and the process list.
//
// Programs are started with posix_spawn and an argument vector, never through
// a shell, and only from the program directory: a Windows image name such as
// "QELS.EXE" or "DocuvaneInterface.exe" names the program of that name (the
// extension dropped) found there in any letter case. A started program gets
// no descriptor of ours (everything is O_CLOEXEC), an empty signal mask and
// default signal actions.
//
// A Process is a handle: it names one process by a pidfd, so termination and
// waits reach that process even after its pid has been reused. Image paths of
// running processes come from /proc/<pid>/exe; WindowsImagePath turns them
// into the form the system compares (upper-cased, '\' separators), so a text
// such as "\TREVALO" keeps its meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::process {

// What ExitCode gives while the process runs (STILL_ACTIVE).
constexpr uint32_t kStillActive = 259;

// Win32 error codes of Spawn and Open.
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kGenFailure = 31;

// The path of the program that a Windows image name names: the name without
// its ".exe" (any case) compared in any letter case with the entries of the
// program directory. Empty when there is none, or when the name holds a path.
std::string FindProgram(const std::string& imageName);

// A path in the form the system compares image paths in: every '/' becomes
// '\' and every letter is upper-cased ("/opt/t/Trevalo" -> "\OPT\T\TREVALO").
std::string WindowsImagePath(const std::string& path);

struct SpawnOptions {
    bool newProcessGroup = false; // CREATE_NEW_PROCESS_GROUP: its own process group
};

class Process {
public:
    Process() = default;
    ~Process() { Close(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    // Starts the program at `path` (absolute) with `args` after argv[0],
    // which is the path. False with the reason in `error`.
    static bool Spawn(const std::string& path, const std::vector<std::string>& args, Process& out,
                      uint32_t& error, const SpawnOptions& options = {});

    // A handle to a running process by its pid. False (kInvalidParameter)
    // when there is no such process.
    static bool Open(pid_t pid, Process& out, uint32_t& error);

    bool IsValid() const { return m_pidfd >= 0; }
    pid_t Pid() const { return m_pid; }

    // Ends the process at once (SIGKILL); its exit code becomes `exitCode`.
    bool Terminate(uint32_t exitCode);

    // Waits up to timeoutMs (0: not at all) for the process to end; true
    // when it has ended.
    bool Wait(uint32_t timeoutMs);

    // kStillActive while it runs. Once it has ended: the code given to
    // Terminate when this handle ended it, else for a program this process
    // started its exit status (128 + the signal when a signal ended it), and
    // 0 for another's process, whose status only its parent learns.
    uint32_t ExitCode();

    // Lets go of the process; it runs on. A program this process started is
    // reaped once it ends, so none is left as a zombie.
    void Close();

private:
    void Reap(bool block);

    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_child = false;
    bool m_ended = false;
    bool m_terminated = false;
    uint32_t m_exitCode = kStillActive;
};

// The pids of running processes, at most `max` of them, in /proc order.
std::vector<pid_t> EnumProcesses(size_t max = 1024);

// The path of the program a process runs (/proc/<pid>/exe); empty when it
// cannot be read (another user's process, a kernel thread, gone).
std::string ProcessImagePath(pid_t pid);

} // namespace platform::process
