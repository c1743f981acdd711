/*
 * Writes, enables and removes systemd unit files for services, and sends notify datagrams for a
 * running program. InstallSystemdUnit builds the unit from SystemdUnitName, SystemdUnitText and
 * ServiceLogDirectory. SystemdUnitText quotes words with Quote and flattens the description with
 * OneLine. The text goes into a side file that is then renamed into place, and RemoveSystemdUnit
 * deletes both the unit and its link. Both run systemctl daemon-reload only in the system unit
 * directory. SystemdNotifyText and SystemdNotify work apart from the unit files.
 */
#include "SystemdUnit.h"

#include "Root.h"
#include "registry/Registry.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::scm {

namespace {

namespace reg = platform::reg;

constexpr const char* kSystemUnitDirectory = "/etc/systemd/system";

// One word of a unit's command line or assignment: quoted, with backslash,
// quote, '%' and '$' escaped as systemd reads them.
std::string Quote(const std::string& word)
{
    std::string out = "\"";
    // Example: a%b$c becomes "a%%b$$c" and a"b becomes "a\"b". Line breaks are dropped, since a
    // raw one would end the assignment in the unit file.
    for (const char c : word) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '%')
            out += '%';
        if (c == '$')
            out += '$';
        if (c == '\n' || c == '\r')
            continue;
        out += c;
    }
    return out + "\"";
}

// Line breaks become spaces, so a display name cannot end the Description= line and begin a
// directive of its own.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// Runs systemctl daemon-reload and waits for it. A failed spawn or exit status is not reported, so
// the unit files stay as written either way.
void SystemdReload()
{
    const char* argv[] = {"systemctl", "daemon-reload", nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return;
    int status = 0;
    // Retries waitpid on EINTR so the reload has finished before the caller goes on.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::string SystemdUnitDirectory()
{
    // A non-empty override is used as given, with none of the checks below.
    const char* dir = std::getenv("TARSEL_SYSTEMD_UNIT_DIR");
    if (dir != nullptr && *dir != '\0')
        return dir;
    struct stat st {};
    // An empty result tells the caller to write no unit.
    if (stat("/run/systemd/system", &st) != 0 || !S_ISDIR(st.st_mode) || geteuid() != 0 ||
        RootDirectory() != "/var/lib/tarsel")
        return {};
    return kSystemUnitDirectory;
}

std::string SystemdUnitName(const std::string& serviceName)
{
    std::string out;
    for (const char c : serviceName)
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out + ".service";
}

std::string SystemdUnitText(const std::string& displayName, const std::string& imagePath, const std::string& root,
                            const std::vector<std::string>& writablePaths)
{
    std::string exec;
    // Each word from SplitCommandLine is quoted on its own, so the image path "/opt/my dir/prog"
    // -x becomes two quoted words, the first still holding its space.
    for (const std::string& word : SplitCommandLine(imagePath))
        exec += (exec.empty() ? "" : " ") + Quote(word);
    // '-': a path that is missing does not keep the service from starting.
    std::string writable = Quote("-" + root);
    // The root always comes first. Empty entries and a repeat of the root are skipped, so root /r
    // with {"", "/r", "/var/log/s"} gives "-/r" "-/var/log/s".
    for (const std::string& path : writablePaths)
        if (!path.empty() && path != root)
            writable += " " + Quote("-" + path);
    // TARSEL_ROOT in Environment= hands the program the same root that ReadWritePaths= leaves
    // writable.
    return "[Unit]\n"
           "Description=" + OneLine(displayName) + "\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" + exec + "\n"
           "Environment=" + Quote("TARSEL_ROOT=" + root) + "\n"
           "Restart=on-failure\n"
           "RestartSec=250ms\n"
           // Root stays (hidraw, ttys, the machine root), confined to what it needs.
           "NoNewPrivileges=yes\n"
           "ProtectSystem=strict\n"
           "ReadWritePaths=" + writable + "\n"
           "ProtectHome=yes\n"
           "PrivateTmp=yes\n"
           "ProtectKernelTunables=yes\n"
           "ProtectKernelModules=yes\n"
           "ProtectControlGroups=yes\n"
           "RestrictAddressFamilies=AF_UNIX AF_NETLINK\n"
           "RestrictNamespaces=yes\n"
           "LockPersonality=yes\n"
           "MemoryDenyWriteExecute=yes\n"
           "SystemCallArchitectures=native\n"
           "DevicePolicy=closed\n"
           "DeviceAllow=char-hidraw rw\n"
           "DeviceAllow=char-tty* rw\n"
           "DeviceAllow=char-pts rw\n"
           "DeviceAllow=char-video4linux rw\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

std::string ServiceLogDirectory(const std::string& serviceName)
{
    reg::Key key;
    // The key is opened read-only. A missing key, a missing value or an empty value all give an
    // empty result, which adds no writable path.
    if (reg::Key::Open(reg::Hive::LocalMachine, ServiceKeyPath(serviceName) + "\\Parameters\\Settings", reg::kKeyRead,
                       key) != reg::kSuccess)
        return {};
    std::string value;
    if (key.GetString("Log Directory", value) != reg::kSuccess || value.empty())
        return {};
    // The value is a prefix of the file name: the file goes into the
    // directory that the text up to its last '/' names.
    const size_t slash = value.rfind('/');
    // Only absolute values with a slash count: "/var/log/svc/trace" gives "/var/log/svc", "/trace"
    // gives "/", and "trace" gives empty.
    if (slash == std::string::npos || value[0] != '/')
        return {};
    return slash == 0 ? "/" : value.substr(0, slash);
}

bool InstallSystemdUnit(const std::string& directory, const std::string& serviceName,
                        const std::string& displayName, const std::string& imagePath, bool enable)
{
    const std::string unit = SystemdUnitName(serviceName);
    const std::string path = directory + "/" + unit;
    // The log directory is always passed; SystemdUnitText drops it when it is empty or equals the
    // root.
    const std::string text =
        SystemdUnitText(displayName, imagePath, RootDirectory(), {ServiceLogDirectory(serviceName)});
    // Writing to a side file and renaming it means a reader never sees a half-written unit, and
    // rename replaces an existing unit in one step.
    const std::string tmp = path + ".new";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fchmod sets exactly 0644, because the mode given to open is reduced by the process umask.
    fchmod(fd, 0644);
    close(fd);
    // On a short write or a failed rename, the side file is removed and any earlier unit is left
    // as it was.
    if (!written || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    bool ok = true;
    if (enable) {
        const std::string wants = directory + "/multi-user.target.wants";
        // The directory may already exist, so its result is not checked; a real failure shows up
        // as a failed symlink.
        MakeDirectory(wants, 0755);
        const std::string link = wants + "/" + unit;
        // symlink fails when the name exists, so any old link is removed first.
        unlink(link.c_str());
        ok = symlink(path.c_str(), link.c_str()) == 0;
    }
    // The reload runs even when the link failed, since the unit file itself has been replaced.
    if (directory == kSystemUnitDirectory)
        SystemdReload();
    return ok;
}

bool RemoveSystemdUnit(const std::string& directory, const std::string& serviceName)
{
    const std::string unit = SystemdUnitName(serviceName);
    const std::string link = directory + "/multi-user.target.wants/" + unit;
    const std::string path = directory + "/" + unit;
    // A file that was never there counts as removed, so removing twice still returns true. errno
    // is read right after each unlink.
    const bool linkGone = unlink(link.c_str()) == 0 || errno == ENOENT;
    const bool unitGone = unlink(path.c_str()) == 0 || errno == ENOENT;
    if (directory == kSystemUnitDirectory)
        SystemdReload();
    return linkGone && unitGone;
}

// Stopped reports win32ExitCode, for example "STATUS=Stopped (exit code 5)\n". Any state not
// listed gives STATUS=Unknown.
std::string SystemdNotifyText(const ServiceStatus& status)
{
    switch (status.currentState) {
    case kServiceRunning: return "READY=1\nSTATUS=Running\n";
    case kServiceStopPending: return "STOPPING=1\nSTATUS=Stopping\n";
    case kServiceStartPending: return "STATUS=Starting\n";
    case kServiceStopped: {
        char buf[64];
        // 64 bytes hold the text even with a ten-digit code.
        std::snprintf(buf, sizeof buf, "STATUS=Stopped (exit code %u)\n", status.win32ExitCode);
        return buf;
    }
    case kServicePausePending: return "STATUS=Pausing\n";
    case kServicePaused: return "STATUS=Paused\n";
    case kServiceContinuePending: return "STATUS=Continuing\n";
    default: return "STATUS=Unknown\n";
    }
}

bool SystemdNotify(const std::string& message)
{
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (socketPath == nullptr || *socketPath == '\0')
        return false;
    const std::string path(socketPath);
    if (path[0] != '/' && path[0] != '@')
        return false;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // A path that would fill sun_path is refused, which keeps room for the zero a filesystem path
    // needs.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    path.copy(addr.sun_path, path.size());
    // For '@', the first byte becomes zero and the length stops at the name's last byte, since an
    // abstract name is counted by length: "@n" gives the offset plus 2. A filesystem path also
    // counts its terminating zero, which the zeroed addr supplies.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (path[0] == '@')
        addr.sun_path[0] = '\0'; // the abstract namespace
    else
        ++len;
    // A fresh unconnected datagram socket is made for each message and closed right after, whether
    // or not sendto worked.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t n = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&addr), len);
    close(fd);
    return n == static_cast<ssize_t>(message.size());
}

} // namespace platform::scm
