// privatepcscd RUNDIR PROGRAM [ARG...]
//
// Runs PROGRAM (pcscd) in a mount namespace of its own in which RUNDIR is
// mounted over /run/pcscd, then execs it, so that the daemon keeps its
// socket and its pid file in RUNDIR and leaves the machine's own daemon (and
// its /run/pcscd) alone. pcscd takes that directory from its build, not from
// the environment; its clients find RUNDIR/pcscd.comm through
// PCSCLITE_CSOCK_NAME. Needs root. The process id stays the daemon's, so the
// caller stops it by pid.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kDaemonRunDirectory = "/run/pcscd";

int Fail(const char* what)
{
    std::fprintf(stderr, "privatepcscd: %s: %s\n", what, std::strerror(errno));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argv[1][0] != '/' || argv[2][0] != '/') {
        std::fprintf(stderr, "usage: privatepcscd RUNDIR PROGRAM [ARG...] (absolute paths)\n");
        return 2;
    }
    if (unshare(CLONE_NEWNS) != 0)
        return Fail("a mount namespace of its own");
    // Nothing mounted here reaches the machine's namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Fail("making the mounts private");
    // The mount point; a machine without a pcscd of its own may not have it.
    if (mkdir(kDaemonRunDirectory, 0755) != 0 && errno != EEXIST)
        return Fail(kDaemonRunDirectory);
    if (mount(argv[1], kDaemonRunDirectory, nullptr, MS_BIND, nullptr) != 0)
        return Fail("mounting the run directory");
    execv(argv[2], argv + 2);
    return Fail(argv[2]);
}
