/*
 * Derives every machine-wide path from one root directory, creates that layout, and finds the
 * directory of the running executable. Both the root and the program directory can be overridden
 * for the process, and both overrides are guarded by g_rootLock. Each path function calls
 * RootDirectory afresh, so a change made through SetRootDirectory moves every later path.
 * EnsureRootLayout builds the tree through MakeDirectory, which makes any missing parents with
 * MakeParents.
 */
#include "Root.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::mutex g_rootLock;
// Empty means no override is set; it is guarded by g_rootLock like the program directory override.
std::string g_rootOverride;
std::string g_programDirectoryOverride; // guarded by g_rootLock
} // namespace

std::string RootDirectory()
{
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        // The lock is held only while the override is read; the environment is read outside it.
        if (!g_rootOverride.empty())
            return g_rootOverride;
    }
    const char* env = std::getenv("TARSEL_ROOT");
    if (env != nullptr && *env != '\0')
        return env;
    return "/var/lib/tarsel";
}

void SetRootDirectory(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_rootOverride = dir;
}

std::string RegistryPath() { return RootDirectory() + "/registry.db"; }
std::string RunDirectory() { return RootDirectory() + "/run"; }
std::string PipeDirectory() { return RootDirectory() + "/run/pipe"; }
std::string PortsDirectory() { return RootDirectory() + "/ports"; }
// Unlike the other paths this one ends with '/', so EnsureRootLayout spells out root + "/log"
// instead of using it.
std::string LogDirectory() { return RootDirectory() + "/log/"; }
std::string EventLogPath() { return RootDirectory() + "/eventlog.log"; }

namespace {

// Makes the missing parents of a directory, leaving the mode of those that
// exist alone.
void MakeParents(const std::string& dir)
{
    // Example: "/a/b/c" gives the parent "/a/b", which is made after "/a" when neither exists; a
    // name at the top ("/a") or one without any '/' has no parent to make.
    const auto slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string parent = dir.substr(0, slash);
    struct stat st {};
    if (stat(parent.c_str(), &st) == 0)
        return;
    MakeParents(parent);
    // Its failure is not checked here; the caller's own mkdir reports a parent that could not be
    // made.
    mkdir(parent.c_str(), 0755);
}

} // namespace

bool MakeDirectory(const std::string& dir, unsigned mode)
{
    if (dir.empty())
        return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return false;
        // The mode is only changed on a directory owned by the effective user; a directory owned
        // by another account is left as it is and still counts as success.
        if (st.st_uid == geteuid() && (st.st_mode & 07777) != mode)
            chmod(dir.c_str(), mode);
        return true;
    }
    MakeParents(dir);
    // EEXIST is accepted when the directory was made by someone else in between; the final stat
    // still checks that it is a directory.
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    chmod(dir.c_str(), mode); // the umask must not widen or narrow the mode
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureRootLayout()
{
    const std::string root = RootDirectory();
    // The order makes run before run/pipe, and && stops at the first directory that cannot be
    // made.
    return MakeDirectory(root, 0755) && MakeDirectory(RunDirectory(), 0700) &&
           MakeDirectory(PipeDirectory(), 0700) && MakeDirectory(PortsDirectory(), 0755) &&
           MakeDirectory(root + "/log", 0755);
}

void SetProgramDirectory(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_programDirectoryOverride = dir;
}

std::string ProgramDirectory()
{
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        if (!g_programDirectoryOverride.empty())
            return g_programDirectoryOverride;
    }
    char buf[4096];
    // readlink appends no terminating zero, so the text is built from the count n. Example:
    // "/usr/bin/svc" gives "/usr/bin", and "/svc" gives "/".
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string ProgramPath(const std::string& name) { return ProgramDirectory() + "/" + name; }

} // namespace platform
