// Runs vcomd for a test or the demo in the current machine root: records
// port pairs with `vcomd add`, starts `vcomd run` in the background, waits
// until it serves every pair, and stops it by its pid.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vcom {

class VcomdProcess {
public:
    // `programDirectory`: where vcomd is; empty for $TARSEL_BIN, else the
    // directory of the running program.
    explicit VcomdProcess(std::string programDirectory = {});
    ~VcomdProcess() { Stop(); }
    VcomdProcess(const VcomdProcess&) = delete;
    VcomdProcess& operator=(const VcomdProcess&) = delete;

    // Runs `vcomd add port peer`; true when it succeeded.
    bool AddPair(const std::string& port, const std::string& peer);

    // Starts `vcomd run` (with --pace when asked) and waits up to 10 s until
    // every port of every pair recorded through AddPair answers on the line
    // channel.
    bool Start(bool pace = false);

    // SIGTERM, up to 5 s for it to end, then SIGKILL. The exit code, or -1
    // when it was not running.
    int Stop();

    pid_t Pid() const { return m_pid; }

    // Runs vcomd with the arguments and waits for it; its exit code, and its
    // standard output in `out` when given.
    int RunCommand(const std::vector<std::string>& args, std::string* out = nullptr) const;

private:
    pid_t Spawn(const std::vector<std::string>& args, int stdoutFd) const;

    std::string m_program;
    std::vector<std::string> m_ports;
    pid_t m_pid = -1;
};

} // namespace vcom
