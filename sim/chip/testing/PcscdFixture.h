// A PC/SC resource manager of the test's own with the virtual reader driver
// and the chip simulator: a temporary reader.conf.d names the reader
// "Tarsel ePassport Reader" on a free pair of loopback ports, pcscd runs in
// the foreground with its output in a file, and chipsim plays the card.
// Everything started is stopped by its pid (SIGTERM, a bounded wait, SIGKILL).
//
// The daemon runs beside any pcscd of the machine's: privatepcscd gives it a
// run directory of this process's own in /run/pcscd's place, and
// PCSCLITE_CSOCK_NAME, set for the whole process (and the programs it starts)
// before main, points the clients at its socket there. The client library
// reads that name once, at its first call, so every fixture of a process
// uses the same directory, one at a time. Mounting the directory needs
// root; without it the fixture says why the test is skipped. Tests using it
// share the ctest resource lock "pcscd", which keeps their free port picks
// apart.
#pragma once

#include "E2eSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sched.h>
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pcscd_testing {

constexpr const char* kPcscdProgram = "/usr/sbin/pcscd";
constexpr const char* kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
// The launcher in the program directory that gives pcscd its own run directory.
constexpr const char* kPrivatePcscdProgram = "privatepcscd";
constexpr const char* kReaderFriendlyName = "Tarsel ePassport Reader";
// The names the driver's two slots get from the resource manager.
constexpr const char* kReaderName = "Tarsel ePassport Reader 00 00";
constexpr const char* kSecondReaderName = "Tarsel ePassport Reader 00 01";

// The run directory of this process's daemons, made before main, and the
// socket in it that PCSCLITE_CSOCK_NAME names; empty when it could not be made.
const std::string& PrivateRunDirectory();
const std::string& PrivateSocket();

// True when a child of this process may make a mount namespace of its own
// (root in a container may lack the right).
inline bool MountNamespaceAllowed()
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Why the daemon cannot be run here; empty when it can.
inline std::string SkipReason()
{
    if (geteuid() != 0)
        return "needs root: the test's own pcscd gets a private /run/pcscd mounted for it";
    static const bool allowed = MountNamespaceAllowed();  // asked once a process
    if (!allowed)
        return "needs the right to make a mount namespace: the test's own pcscd gets a private /run/pcscd";
    return {};
}

// What is missing to run the daemon at all (a failure, not a skip: ./dev
// setup installs pcscd and vsmartcard-vpcd).
inline std::string MissingPrograms()
{
    std::string missing;
    for (const char* path : {kPcscdProgram, kVpcdDriver}) {
        if (!std::filesystem::exists(path))
            missing += std::string(missing.empty() ? "" : ", ") + path;
    }
    return missing;
}

// A loopback port that is free together with the next one; 0 when none was found.
inline uint16_t FreePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int a = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int b = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        uint16_t port = 0;
        if (a >= 0 && b >= 0 && bind(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
            && getsockname(a, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port = ntohs(addr.sin_port);
            addr.sin_port = htons(static_cast<uint16_t>(port + 1));
            if (port == 65535 || bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                port = 0;
        }
        if (a >= 0)
            close(a);
        if (b >= 0)
            close(b);
        if (port != 0)
            return port;
    }
    return 0;
}

// The readers the resource manager lists now; empty when it does not answer.
std::vector<std::string> ListedReaders();
bool Listed(const std::string& name);
// True when the reader of that name holds a card now.
bool CardPresent(const std::string& reader);

class PcscdFixture {
public:
    // `dir`: a directory of the test's own (its temporary root).
    explicit PcscdFixture(std::string dir, std::string binDir)
        : m_dir(std::move(dir)), m_binDir(std::move(binDir))
    {
    }
    ~PcscdFixture()
    {
        m_chip.Stop();
        m_pcscd.Stop();
    }
    PcscdFixture(const PcscdFixture&) = delete;
    PcscdFixture& operator=(const PcscdFixture&) = delete;

    uint16_t Port() const { return m_port; }
    const std::string& LogPath() const { return m_log; }
    std::string Log() const { return e2e::ReadFile(m_log); }

    // Writes a reader.conf.d with the reader (of that friendly name) on a
    // free port pair (a new pair each time), starts pcscd and waits until it
    // lists the reader's first slot. An empty text on success, else what
    // went wrong.
    std::string Start(const std::string& friendlyName = kReaderFriendlyName)
    {
        m_port = FreePortPair();
        if (m_port == 0)
            return "no free port pair";
        const std::string conf = m_dir + "/reader.conf.d-" + std::to_string(m_port);
        std::filesystem::create_directories(conf);
        char text[512];
        snprintf(text, sizeof text,
                 "FRIENDLYNAME \"%s\"\nDEVICENAME /dev/null:0x%X\nLIBPATH %s\nCHANNELID 0x%X\n",
                 friendlyName.c_str(), m_port, kVpcdDriver, m_port);
        e2e::WriteFile(conf + "/vpcd", text);
        m_log = m_dir + "/pcscd-" + std::to_string(m_port) + ".log";
        if (PrivateRunDirectory().empty())
            return "no private run directory for pcscd";
        if (!m_pcscd.Start({m_binDir + "/" + kPrivatePcscdProgram, PrivateRunDirectory(), kPcscdProgram,
                            "--foreground", "--debug", "-c", conf},
                           m_log))
            return "pcscd did not start";
        const std::string first = friendlyName + " 00 00";
        if (!e2e::WaitUntil([&first] { return Listed(first); }))
            return "pcscd did not list \"" + first + "\"; its output: " + Log();
        return {};
    }

    // Stops pcscd (and the card, which loses its driver).
    void StopDaemon()
    {
        m_chip.Stop();
        m_pcscd.Stop();
    }

    bool DaemonRunning() const { return m_pcscd.Running(); }

    // Starts chipsim on the reader's port with the faults named (and further
    // options of chipsim's), and waits until the card is in the reader.
    // False when it did not arrive.
    bool StartChip(const std::vector<std::string>& faults = {}, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {m_binDir + "/chipsim", "--port", std::to_string(m_port)};
        args.insert(args.end(), options.begin(), options.end());
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        if (!m_chip.Start(args, m_dir + "/chipsim.log"))
            return false;
        return e2e::WaitUntil([] { return CardPresent(kReaderName); });
    }

    // Stops chipsim and waits until the resource manager has seen the card
    // go, so that a card started next is not taken for the one that went.
    void StopChip()
    {
        if (!m_chip.Running())
            return;
        m_chip.Stop();
        if (m_pcscd.Running())
            e2e::WaitUntil([] { return !CardPresent(kReaderName); });
    }

private:
    std::string m_dir;
    std::string m_binDir;
    std::string m_log;
    uint16_t m_port = 0;
    e2e::Child m_pcscd;
    e2e::Child m_chip;
};

} // namespace pcscd_testing
