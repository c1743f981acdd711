// vcomd: the virtual serial port driver. Pairs of ports stand in for the
// outside driver's virtual ports: the service opens one end, the host
// software the other.
//
//   vcomd add COMa COMb            records a port device for the pair COMa (the
//                                  service's end) and COMb (the host's end); a
//                                  running driver serves it at once
//   vcomd run [--pace]             serves every port device until stopped
//                                  (SIGTERM or SIGINT); --pace sends bytes one
//                                  by one at the sender's baud rate
//   vcomd set COMn rts=1|0 dtr=1|0 sets the lines of one end (either or both)
//   vcomd get COMn                 shows the lines of one end
//
// Everything lives in the machine root ($TARSEL_ROOT).
#include "Root.h"
#include "VcomDriver.h"
#include "serial/ComName.h"
#include "serial/VcomLines.h"
#include "serial/VirtualPortDevices.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using namespace platform::serial;

int Usage()
{
    fprintf(stderr,
            "usage: vcomd add COMa COMb\n"
            "       vcomd run [--pace]\n"
            "       vcomd set COMn rts=1|0 dtr=1|0\n"
            "       vcomd get COMn\n");
    return 2;
}

int Add(const char* port, const char* peer)
{
    std::string id;
    const uint32_t st = devices::AddVirtualPortPair(port, peer, id);
    if (st == 183) {
        fprintf(stderr, "vcomd: %s or %s is a virtual port already\n", port, peer);
        return 1;
    }
    if (st != 0) {
        fprintf(stderr, "vcomd: cannot add the pair %s %s: error %u\n", port, peer, st);
        return 1;
    }
    // A driver that runs already starts serving the new device.
    VcomRestartDevice(id);
    printf("%s\n", id.c_str());
    return 0;
}

int Run(bool pace)
{
    if (!platform::EnsureRootLayout()) {
        fprintf(stderr, "vcomd: cannot prepare the machine root %s\n", platform::RootDirectory().c_str());
        return 1;
    }
    const std::string lockPath = platform::RunDirectory() + "/vcomd.lock";
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        fprintf(stderr, "vcomd: already running in %s\n", platform::RootDirectory().c_str());
        return 1;
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, nullptr); // before any thread starts
    signal(SIGPIPE, SIG_IGN);
    const int stopFd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stopFd < 0) {
        fprintf(stderr, "vcomd: signalfd: %s\n", strerror(errno));
        return 1;
    }
    int code = 0;
    {
        vcom::VcomDriver driver(vcom::VcomDriver::Options {pace});
        code = driver.Run(stopFd);
    }
    close(stopFd);
    close(lockFd);
    return code;
}

bool ParseFlag(const char* arg, const char* name, int& value)
{
    const size_t len = strlen(name);
    if (strncasecmp(arg, name, len) != 0 || arg[len] != '=' || (arg[len + 1] != '0' && arg[len + 1] != '1') ||
        arg[len + 2] != '\0')
        return false;
    value = arg[len + 1] - '0';
    return true;
}

void PrintLines(const std::string& port, const VcomLineState& s)
{
    printf("%s RTS=%d DTR=%d CTS=%d DSR=%d DCD=%d\n", port.c_str(), s.rts, s.dtr, s.cts, s.dsr, s.dcd);
}

int Lines(int argc, char** argv, bool set)
{
    std::string port;
    if (!CanonicalComName(argv[2], port)) {
        fprintf(stderr, "vcomd: %s is not a COM name\n", argv[2]);
        return 2;
    }
    int rts = -1, dtr = -1;
    for (int i = 3; i < argc; ++i) {
        int v = 0;
        if (ParseFlag(argv[i], "rts", v) && rts < 0)
            rts = v;
        else if (ParseFlag(argv[i], "dtr", v) && dtr < 0)
            dtr = v;
        else
            return Usage();
    }
    if (set != (rts >= 0 || dtr >= 0))
        return Usage();
    VcomLineState state;
    const uint32_t st = set ? VcomSetLines(port, rts, dtr, &state) : VcomGetLines(port, state);
    if (st != 0) {
        fprintf(stderr, "vcomd: %s: %s\n", port.c_str(),
                st == 2 ? "no such virtual port (is vcomd running?)" : ("error " + std::to_string(st)).c_str());
        return 1;
    }
    PrintLines(port, state);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "add" && argc == 4)
        return Add(argv[2], argv[3]);
    if (command == "run" && argc == 2)
        return Run(false);
    if (command == "run" && argc == 3 && strcmp(argv[2], "--pace") == 0)
        return Run(true);
    if (command == "set" && argc >= 4)
        return Lines(argc, argv, true);
    if (command == "get" && argc == 3)
        return Lines(argc, argv, false);
    return Usage();
}
