// Helpers of the end-to-end tests: programs started with an argument vector
// and stopped by their pid, files in the temporary root, and waits with a
// bound (a bound, never a measure).
#pragma once

#include "Root.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace e2e {

// One program started for a test; stopped by its pid with the signal given
// (SIGTERM unless told otherwise) when the test ends. With `input` its
// standard input is a pipe that Say writes lines to.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string>& args, const std::string& outputFile = {}, int stopSignal = SIGTERM)
    {
        Start(args, outputFile, stopSignal);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Start(const std::vector<std::string>& args, const std::string& outputFile = {}, int stopSignal = SIGTERM,
               bool input = false)
    {
        Stop();
        m_stopSignal = stopSignal;
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2] = {-1, -1};
        if (input && pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (!outputFile.empty()) {
            posix_spawn_file_actions_addopen(&fa, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
        }
        if (input)
            posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        const int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (input) {
            close(fds[0]);
            m_input = fds[1];
        }
        if (rc != 0)
            m_pid = -1;
        return m_pid > 0;
    }

    // Writes one line to the program's standard input.
    bool Say(const std::string& line)
    {
        // A program that has ended does not end the test with SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        const std::string text = line + "\n";
        return m_input >= 0 && ::write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // The stop signal, then up to 20 s for the program to end, then SIGKILL.
    // The exit code, or -1 when it did not exit normally.
    int Stop()
    {
        if (m_input >= 0) {
            close(m_input);
            m_input = -1;
        }
        if (m_pid <= 0)
            return m_status;
        ::kill(m_pid, m_stopSignal);
        int status = 0;
        pid_t r = 0;
        for (int i = 0; i < 2000; ++i) {
            r = ::waitpid(m_pid, &status, WNOHANG);
            if (r != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (r == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_status = -1;
        } else {
            m_status = r == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        m_pid = -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;  // the write end of the program's standard input, or -1
    int m_stopSignal = SIGTERM;
    int m_status = -1;
};

// Runs a program to its end; its exit code and, when asked, its output.
inline int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string text;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out != nullptr)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Polls the condition every 20 ms for at most `boundMs`.
inline bool WaitUntil(const std::function<bool()>& condition, int boundMs = 20000)
{
    for (int waited = 0; waited <= boundMs; waited += 20) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// How often `part` stands in `text` (overlapping places count).
inline size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Bytes as hidsim's script writes them.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace e2e
