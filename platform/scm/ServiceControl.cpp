/*
 * Runs a service control manager on top of the registry. Each service is a key under the Services
 * key of the local machine hive, and its runtime files (.status, .history, .lock, .sock) sit in
 * the run directory's scm folder. Handles are small numbers that map to Entry records in one
 * process-wide table guarded by a mutex. OpenSCManager gives the manager handle that creating,
 * opening and locking need, and each service handle carries its record's key name and the rights
 * that later calls check. Calls that fail return false or 0 and leave a code in a thread-local for
 * LastError. StartService spawns servicehost and reads its result from a pipe, ControlService
 * talks to the running host over a Unix socket, and whether a host runs is judged by probing the
 * flock on its .lock file.
 */
#include "ServiceControl.h"

#include "Root.h"
#include "ServiceProtocol.h"
#include "SystemdUnit.h"
#include "registry/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so StartService can pass a filtered copy of this process's environment to
// posix_spawn.
extern char** environ;

namespace platform::scm {

namespace {

using namespace platform::reg;

// Parent key of every service record; ServiceKeyPath appends the service name below it.
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// Both limits sit 5 s above the host's own 30 s, which leaves time for the host's own time-out
// report to arrive.
constexpr int kStartTimeoutMs = 35000;   // the host gives up on the program after 30 s
constexpr int kControlTimeoutMs = 35000; // the host gives up on the handler after 30 s

// Per thread, so concurrent callers do not overwrite each other's code; Fail, FailHandle and
// SetLastError set it and LastError reads it.
thread_local uint32_t t_lastError = 0;

// Manager entries use only rights, Service entries also the record's key name, and Lock entries
// own the flock'd descriptor in lockFd, which stays -1 for the other types.
struct Entry {
    enum Type { Manager, Service, Lock } type = Manager;
    uint32_t rights = 0;
    std::string name; // services: the record's key name
    int lockFd = -1;
};

std::mutex g_handlesLock; // guards g_handles and g_nextHandle
std::map<ScHandle, Entry> g_handles;
// Starts at 1 because 0 is the failure value that callers test for.
ScHandle g_nextHandle = 1;

// Takes the next counter value under the lock, and skips 0 if the counter has wrapped round to it,
// so a valid handle is never mistaken for a failure.
ScHandle AddHandle(Entry entry)
{
    std::lock_guard<std::mutex> lock(g_handlesLock);
    ScHandle h = g_nextHandle++;
    if (h == 0)
        h = g_nextHandle++;
    g_handles[h] = std::move(entry);
    return h;
}

// Copies the entry out so the caller can use it after the lock is released. A handle of the wrong
// type counts as missing, so a manager handle passed where a service handle is expected gives an
// invalid-handle error.
bool FindHandle(ScHandle h, Entry::Type type, Entry& out)
{
    std::lock_guard<std::mutex> lock(g_handlesLock);
    const auto it = g_handles.find(h);
    if (it == g_handles.end() || it->second.type != type)
        return false;
    out = it->second;
    return true;
}

// Lets callers write `return Fail(code);` in functions that return bool; FailHandle below does the
// same for functions that return a handle.
bool Fail(uint32_t error)
{
    t_lastError = error;
    return false;
}

ScHandle FailHandle(uint32_t error)
{
    t_lastError = error;
    return 0;
}

// Null, empty, "." and "localhost" mean this machine; OpenSCManager refuses any other name as
// remote.
bool IsLocal(const char* machine)
{
    if (machine == nullptr)
        return true;
    const std::string m(machine);
    return m.empty() || m == "." || m == "localhost";
}

// Folds ASCII letters only and leaves other bytes as they are, which matches the registry's
// ASCII-only case folding.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Opens a service record; kFileNotFound when the key is missing or holds no
// service.
Status OpenRecord(const std::string& name, uint32_t rights, Key& out)
{
    const Status s = Key::Open(Hive::LocalMachine, ServiceKeyPath(name), rights, out);
    if (s != kSuccess)
        return s;
    uint32_t type = 0;
    // A key without a "Type" DWORD is not a service. It is closed so that `out` is not left open
    // when the call fails.
    if (out.GetDword("Type", type) != kSuccess) {
        out.Close();
        return kFileNotFound;
    }
    return kSuccess;
}

// True only when DeleteFlag exists, reads as a DWORD and is nonzero; a missing value or one of
// another type counts as not marked.
bool MarkedForDelete(const Key& record)
{
    uint32_t flag = 0;
    return record.GetDword("DeleteFlag", flag) == kSuccess && flag != 0;
}

// Returns the last path component as the registry stores it. A service opened as "mysvc" but
// created as "MySvc" therefore gets the name "MySvc".
std::string KeyName(const Key& key)
{
    const std::string& p = key.Path();
    const auto slash = p.find_last_of('\\');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}


// Owns one descriptor and closes it at scope exit. Release hands ownership to the caller, as for
// the lock fd and the pipe's write end, and Reset closes the old descriptor before taking the new
// one.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Reads exactly `size` bytes within timeoutMs; false on time-out or EOF.
bool ReadFull(int fd, void* buf, size_t size, int timeoutMs)
{
    size_t got = 0;
    while (got < size) {
        pollfd p {fd, POLLIN, 0};
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        const ssize_t n = read(fd, static_cast<char*>(buf) + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The access right a control needs.
uint32_t RightFor(uint32_t control)
{
    // Any control code not listed here, including the user-defined codes, needs
    // kServiceUserDefinedControl.
    switch (control) {
    case kControlStop: return kServiceStop;
    case kControlPause:
    case kControlContinue: return kServicePauseContinue;
    case kControlInterrogate: return kServiceInterrogate;
    default: return kServiceUserDefinedControl;
    }
}

} // namespace

uint32_t LastError() { return t_lastError; }

// Removes the registry tree, the systemd unit when a unit directory is known, and the status and
// history files. Each step's failure is ignored, so this also cleans up a record that was only
// partly written.
void RemoveServiceRecord(const std::string& name)
{
    Key services;
    if (Key::Open(Hive::LocalMachine, kServicesKey, kKeyAllAccess, services) == kSuccess)
        services.DeleteTree(name);
    const std::string dir = SystemdUnitDirectory();
    if (!dir.empty())
        RemoveSystemdUnit(dir, name);
    unlink(RuntimePath(name, ".status").c_str());
    unlink(RuntimePath(name, ".history").c_str());
}
void SetLastError(uint32_t error) { t_lastError = error; }

// Does not check the name; callers run ValidServiceName first or pass a name taken from an
// existing key.
std::string ServiceKeyPath(const std::string& name) { return std::string(kServicesKey) + "\\" + name; }

// The name becomes both a registry path component and a file name under the run directory. It is
// rejected when empty, longer than 80 bytes, "." or "..", or when it holds a slash, a backslash or
// a control byte.
bool ValidServiceName(const std::string& name)
{
    if (name.empty() || name.size() > 80 || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Lowercases the name so every spelling of a service reaches the same files; for example "MySvc"
// with ".status" gives <run>/scm/mysvc.status.
std::string RuntimePath(const std::string& name, const char* suffix)
{
    return RunDirectory() + "/scm/" + Lower(name) + suffix;
}

// Splits on spaces and tabs that fall outside double quotes. Each quote toggles quoting and is
// dropped, with no escape for a literal quote; for example `"C:\a b\x.exe" -v` gives {"C:\a
// b\x.exe", "-v"}.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '"')
                quoted = !quoted;
            else
                word += line[i];
            ++i;
        }
        out.push_back(word);
    }
    // An empty first word, as from `"" -v`, means there is no program, so the whole result is
    // cleared.
    if (!out.empty() && out[0].empty())
        out.clear();
    return out;
}

// Writes little-endian 32-bit fields: reset period, two zero fields, the action count, then the
// action offset (20, written as 0x14, or 0 when there are no actions), then a type and delay pair
// for each action. Two actions give 20 + 16 = 36 bytes.
std::vector<uint8_t> EncodeFailureActions(const FailureActions& actions)
{
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(actions.resetPeriodSec);
    put(0); // reboot message: none
    put(0); // command: none
    put(static_cast<uint32_t>(actions.actions.size()));
    put(actions.actions.empty() ? 0 : 0x14); // where the actions begin
    for (const FailureAction& a : actions.actions) {
        put(a.type);
        put(a.delayMs);
    }
    return out;
}

// Reads the header at fixed offsets and ignores the fields at 4, 8 and 16, so the actions are read
// from byte 20 whatever the stored offset says.
bool DecodeFailureActions(const std::vector<uint8_t>& data, FailureActions& out)
{
    auto get = [&data](size_t at) {
        return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
               static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    };
    if (data.size() < 20)
        return false;
    const uint32_t count = get(12);
    // Compares by division, so count * 8 cannot overflow; 36 bytes allow at most (36 - 20) / 8 = 2
    // actions.
    if (count > (data.size() - 20) / 8)
        return false;
    out.resetPeriodSec = get(0);
    out.actions.clear();
    for (uint32_t i = 0; i < count; ++i)
        out.actions.push_back({get(20 + 8 * i), get(24 + 8 * i)});
    return true;
}

// Expects seven unsigned numbers. Returns false when the file is missing, when fewer than seven
// parse, or when the state lies outside the range from stopped to paused; the 'e' mode flag opens
// the file close-on-exec.
bool ReadStatusFile(const std::string& name, ServiceStatus& s)
{
    FILE* f = std::fopen(RuntimePath(name, ".status").c_str(), "re");
    if (f == nullptr)
        return false;
    const int n = std::fscanf(f, "%u %u %u %u %u %u %u", &s.serviceType, &s.currentState, &s.controlsAccepted,
                              &s.win32ExitCode, &s.serviceSpecificExitCode, &s.checkPoint, &s.waitHint);
    std::fclose(f);
    return n == 7 && s.currentState >= kServiceStopped && s.currentState <= kServicePaused;
}

// Writes to a ".new" file and renames it over the status file, so a reader sees either the old
// line or the new one, never part of one.
bool WriteStatusFile(const std::string& name, const ServiceStatus& s)
{
    // Creates the run directory and its scm folder, readable only by their owner, since neither
    // may exist yet.
    if (!MakeDirectory(RunDirectory(), 0700) || !MakeDirectory(RunDirectory() + "/scm", 0700))
        return false;
    const std::string path = RuntimePath(name, ".status");
    const std::string tmp = path + ".new";
    FILE* f = std::fopen(tmp.c_str(), "we");
    if (f == nullptr)
        return false;
    const int n = std::fprintf(f, "%u %u %u %u %u %u %u\n", s.serviceType, s.currentState, s.controlsAccepted,
                               s.win32ExitCode, s.serviceSpecificExitCode, s.checkPoint, s.waitHint);
    // fclose is checked because buffered output can fail only when it is flushed.
    const bool ok = std::fclose(f) == 0 && n > 0;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// Appends one line in the status file's format. When the file has grown past 256 KiB it is deleted
// first, so the history starts over.
bool AppendStatusHistory(const std::string& name, const ServiceStatus& s)
{
    const std::string path = RuntimePath(name, ".history");
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > 256 * 1024)
        unlink(path.c_str());
    FILE* f = std::fopen(path.c_str(), "ae");
    if (f == nullptr)
        return false;
    const int n = std::fprintf(f, "%u %u %u %u %u %u %u\n", s.serviceType, s.currentState, s.controlsAccepted,
                               s.win32ExitCode, s.serviceSpecificExitCode, s.checkPoint, s.waitHint);
    return std::fclose(f) == 0 && n > 0;
}

// Reads records until a line does not yield seven numbers, so a cut-off last line ends the list.
std::vector<ServiceStatus> ReadStatusHistory(const std::string& name)
{
    std::vector<ServiceStatus> out;
    FILE* f = std::fopen(RuntimePath(name, ".history").c_str(), "re");
    if (f == nullptr)
        return out;
    ServiceStatus s;
    while (std::fscanf(f, "%u %u %u %u %u %u %u", &s.serviceType, &s.currentState, &s.controlsAccepted,
                       &s.win32ExitCode, &s.serviceSpecificExitCode, &s.checkPoint, &s.waitHint) == 7)
        out.push_back(s);
    std::fclose(f);
    return out;
}

// Another holder's exclusive flock makes a non-blocking shared lock fail with EWOULDBLOCK, which
// is read as "running". A missing file or any other flock error counts as not running, and a
// shared lock that succeeds is released at once.
bool HostRunning(const std::string& name)
{
    Fd fd(open(RuntimePath(name, ".lock").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    if (flock(fd.Get(), LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    flock(fd.Get(), LOCK_UN);
    return false;
}

// Accepts only the local machine and a null database or "ServicesActive" (any case). Creating the
// Services key makes sure a new store has it. The rights are stored here without a check; each
// later call checks the right it needs.
ScHandle OpenSCManager(const char* machine, const char* database, uint32_t rights)
{
    if (!IsLocal(machine))
        return FailHandle(kErrorRemoteUnavailable);
    if (database != nullptr && !EqualNoCase(database, "ServicesActive"))
        return FailHandle(kErrorDatabaseDoesNotExist);
    Key services;
    if (Key::Create(Hive::LocalMachine, kServicesKey, kKeyRead, services) != kSuccess)
        return FailHandle(kErrorAccessDenied);
    Entry e;
    e.type = Entry::Manager;
    e.rights = rights;
    return AddHandle(e);
}

// Checks the manager right, the name and the arguments, refuses a clash of service name or display
// name, writes the record values, installs the systemd unit and clears old runtime files. The
// password argument is not used.
ScHandle CreateService(ScHandle manager, const char* name, const char* displayName, uint32_t rights,
                       uint32_t serviceType, uint32_t startType, uint32_t errorControl, const char* binaryPath,
                       const char* loadOrderGroup, uint32_t* tagId, const char* dependencies,
                       const char* account, const char* /*password: never stored*/)
{
    Entry m;
    if (!FindHandle(manager, Entry::Manager, m))
        return FailHandle(kErrorInvalidHandle);
    if ((m.rights & kScManagerCreateService) == 0)
        return FailHandle(kErrorAccessDenied);
    const std::string n = name != nullptr ? name : "";
    if (!ValidServiceName(n))
        return FailHandle(kErrorInvalidName);
    // The start type may be at most kServiceDisabled and the error control at most 3.
    if (binaryPath == nullptr || *binaryPath == '\0' || startType > kServiceDisabled || errorControl > 3)
        return FailHandle(kErrorInvalidParameter);
    // An empty or null display name falls back to the service name.
    const std::string display = displayName != nullptr && *displayName != '\0' ? displayName : n;

    Key record;
    // An existing record blocks the name unless it is marked for delete. When it is marked and its
    // host has stopped, it is removed here so the name can be reused; while the host runs, the
    // call is refused.
    if (OpenRecord(n, kKeyRead, record) == kSuccess) {
        if (!MarkedForDelete(record))
            return FailHandle(kErrorServiceExists);
        if (HostRunning(n))
            return FailHandle(kErrorServiceMarkedForDelete);
        record.Close();
        RemoveServiceRecord(n); // marked, and its program has ended: it is gone
    }
    Key services;
    if (Key::Open(Hive::LocalMachine, kServicesKey, kKeyRead, services) != kSuccess)
        return FailHandle(kErrorAccessDenied);
    // Compares the new display name with every other record's, ignoring case. The record with the
    // same name is skipped, and subkeys without a Type value are skipped because OpenRecord fails
    // on them.
    for (uint32_t i = 0;; ++i) {
        std::string sub;
        if (services.EnumKey(i, sub) != kSuccess)
            break;
        if (EqualNoCase(sub, n))
            continue;
        Key other;
        std::string otherDisplay;
        if (OpenRecord(sub, kKeyRead, other) == kSuccess && other.GetString("DisplayName", otherDisplay) == kSuccess &&
            EqualNoCase(otherDisplay, display))
            return FailHandle(kErrorDuplicateServiceName);
    }

    Key created;
    if (Key::Create(Hive::LocalMachine, ServiceKeyPath(n), kKeyAllAccess, created) != kSuccess)
        return FailHandle(kErrorAccessDenied);
    // The && chain stops at the first value that cannot be written.
    bool ok = created.SetDword("Type", serviceType) == kSuccess &&
              created.SetDword("Start", startType) == kSuccess &&
              created.SetDword("ErrorControl", errorControl) == kSuccess &&
              created.SetString("ImagePath", binaryPath, kRegExpandSz) == kSuccess &&
              created.SetString("DisplayName", display) == kSuccess &&
              created.SetString("ObjectName", account != nullptr && *account != '\0' ? account : "LocalSystem") ==
                  kSuccess;
    if (ok && loadOrderGroup != nullptr && *loadOrderGroup != '\0')
        ok = created.SetString("Group", loadOrderGroup) == kSuccess;
    if (ok && dependencies != nullptr && *dependencies != '\0') {
        // A list of names, each ending with its zero, the list with one more.
        std::vector<std::string> names;
        // The list is zero-separated and ends with an extra zero; for example "a\0b\0\0" gives
        // {"a", "b"}.
        for (const char* p = dependencies; *p != '\0'; p += std::strlen(p) + 1)
            names.emplace_back(p);
        ok = created.SetMultiString("DependOnService", names) == kSuccess;
    }
    // On any failed write the partly written record is removed, so no half-made service stays
    // behind.
    if (!ok) {
        created.Close();
        RemoveServiceRecord(n);
        return FailHandle(kErrorAccessDenied);
    }
    // No tags are assigned; 0 is reported.
    if (tagId != nullptr)
        *tagId = 0;
    const std::string unitDir = SystemdUnitDirectory();
    // The last argument says whether the start type is automatic; the result of installing the
    // unit is not checked.
    if (!unitDir.empty())
        InstallSystemdUnit(unitDir, n, display, binaryPath, startType == kServiceAutoStart);
    // Deletes status and history left by an earlier service of the same name, so
    // QueryServiceStatus reports this one as never started.
    unlink(RuntimePath(n, ".status").c_str());
    unlink(RuntimePath(n, ".history").c_str());

    Entry e;
    e.type = Entry::Service;
    e.rights = rights;
    // The handle keeps the name as the key stores it, not as the caller spelled it.
    e.name = KeyName(created);
    return AddHandle(e);
}

// Needs kScManagerConnect on the manager and an existing record with a Type value. The service
// rights are recorded unchecked and tested by each later call.
ScHandle OpenService(ScHandle manager, const char* name, uint32_t rights)
{
    Entry m;
    if (!FindHandle(manager, Entry::Manager, m))
        return FailHandle(kErrorInvalidHandle);
    if ((m.rights & kScManagerConnect) == 0)
        return FailHandle(kErrorAccessDenied);
    const std::string n = name != nullptr ? name : "";
    if (!ValidServiceName(n))
        return FailHandle(kErrorInvalidName);
    Key record;
    if (OpenRecord(n, kKeyRead, record) != kSuccess)
        return FailHandle(kErrorServiceDoesNotExist);
    Entry e;
    e.type = Entry::Service;
    e.rights = rights;
    e.name = KeyName(record);
    return AddHandle(e);
}

// The handle's entry and its service record, when the handle is a service
// handle with `needed` rights and the record is still there; otherwise false
// with the error set.
static bool OpenServiceRecord(ScHandle service, uint32_t needed, uint32_t keyRights, Entry& e, Key& record)
{
    if (!FindHandle(service, Entry::Service, e))
        return Fail(kErrorInvalidHandle);
    if ((e.rights & needed) == 0)
        return Fail(kErrorAccessDenied);
    // The handle is still valid here, so a record that has vanished is reported as marked for
    // delete rather than as missing.
    if (OpenRecord(e.name, keyRights, record) != kSuccess)
        return Fail(kErrorServiceMarkedForDelete);
    return true;
}

// Needs kDelete. A running service only gets DeleteFlag set, and its record stays. running() is
// checked again after setting the flag: if the service stopped in between, the record is removed
// here instead.
bool DeleteService(ScHandle service)
{
    Entry e;
    Key record;
    if (!OpenServiceRecord(service, kDelete, kKeyAllAccess, e, record))
        return false;
    if (MarkedForDelete(record))
        return Fail(kErrorServiceMarkedForDelete);
    // A service counts as stopped once it has reported so, even while its
    // program is still on its way out.
    auto running = [&e] {
        ServiceStatus s;
        return HostRunning(e.name) && !(ReadStatusFile(e.name, s) && s.currentState == kServiceStopped);
    };
    if (running()) {
        // The record stays until the service has stopped; its host removes it.
        if (record.SetDword("DeleteFlag", 1) != kSuccess)
            return Fail(kErrorAccessDenied);
        if (running())
            return true;
    }
    record.Close();
    RemoveServiceRecord(e.name);
    return true;
}

// Refuses a missing, marked, disabled or already running service. It then spawns servicehost with
// the ready pipe on fd 3, waits for that process to exit, and takes the result from the pipe.
bool StartService(ScHandle service, uint32_t argc, const char* const* argv)
{
    Entry e;
    if (!FindHandle(service, Entry::Service, e))
        return Fail(kErrorInvalidHandle);
    if ((e.rights & kServiceStart) == 0)
        return Fail(kErrorAccessDenied);
    {
        Key record;
        if (OpenRecord(e.name, kKeyRead, record) != kSuccess)
            return Fail(kErrorServiceDoesNotExist);
        if (MarkedForDelete(record))
            return Fail(kErrorServiceMarkedForDelete);
        uint32_t start = 0;
        if (record.GetDword("Start", start) == kSuccess && start == kServiceDisabled)
            return Fail(kErrorServiceDisabled);
    }
    if (HostRunning(e.name))
        return Fail(kErrorServiceAlreadyRunning);
    const std::string host = ProgramPath("servicehost");
    if (access(host.c_str(), X_OK) != 0)
        return Fail(kErrorFileNotFound);

    // Both pipe ends are close-on-exec; only the dup2 onto 3 in the child leaves a copy open
    // across exec.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return Fail(kErrorAccessDenied);
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    if (writeEnd.Get() == 3) {
        // dup2 onto itself would leave close-on-exec set.
        const int moved = fcntl(writeEnd.Get(), F_DUPFD_CLOEXEC, 10);
        if (moved < 0)
            return Fail(kErrorAccessDenied);
        // Reset closes the original fd 3, so only the moved copy is duplicated onto 3 in the
        // child.
        writeEnd.Reset(moved);
    }

    // The host's argv[0] is its path, followed by the ready fd and the service name; the caller's
    // arguments come after, with null entries passed as empty strings.
    std::vector<std::string> args {host, "--ready-fd", "3", e.name};
    for (uint32_t i = 0; i < argc && argv != nullptr; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    std::vector<char*> av;
    for (std::string& a : args)
        av.push_back(a.data());
    av.push_back(nullptr);

    // The host gets the machine root of this process, whatever set it.
    std::vector<std::string> env;
    // Copies the environment without any TARSEL_ROOT entries and then adds exactly one, set to
    // this process's root.
    for (char** p = environ; p != nullptr && *p != nullptr; ++p)
        if (std::strncmp(*p, "TARSEL_ROOT=", 12) != 0)
            env.emplace_back(*p);
    env.push_back("TARSEL_ROOT=" + RootDirectory());
    std::vector<char*> ev;
    for (std::string& s : env)
        ev.push_back(s.data());
    ev.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The host's standard input, output and error all go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, host.c_str(), &actions, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end right after the spawn. If every writer then exits without
    // writing, the read sees EOF instead of waiting out the whole time-out.
    close(writeEnd.Release());
    if (rc != 0)
        return Fail(kErrorFileNotFound);
    // The host leaves a child of its own to do the work and ends at once.
    int wstatus = 0;
    // Reaps the host process and retries on EINTR. Its exit status is not used; the outcome comes
    // through the pipe.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // The result arrives as a raw uint32 in this machine's byte order; a time-out or EOF gives
    // kErrorServiceRequestTimeout.
    uint32_t result = kErrorServiceRequestTimeout;
    if (!ReadFull(readEnd.Get(), &result, sizeof result, kStartTimeoutMs))
        result = kErrorServiceRequestTimeout;
    if (result != kErrorSuccess)
        return Fail(result);
    return true;
}

// Checks the handle, the arguments and the right the control needs, then connects to the host's
// socket, checks the peer's identity, sends one control packet and waits for one reply.
bool ControlService(ScHandle service, uint32_t control, ServiceStatus& status, uint32_t eventType,
                    const void* eventData, size_t eventDataSize)
{
    Entry e;
    if (!FindHandle(service, Entry::Service, e))
        return Fail(kErrorInvalidHandle);
    // Control codes must lie from 1 to 255, and event data may be at most kMaxEventData bytes and
    // must be non-null when its size is nonzero.
    if (control == 0 || control > 255 || eventDataSize > kMaxEventData || (eventDataSize != 0 && eventData == nullptr))
        return Fail(kErrorInvalidParameter);
    if ((e.rights & RightFor(control)) == 0)
        return Fail(kErrorAccessDenied);
    if (!HostRunning(e.name))
        return Fail(kErrorServiceNotActive);

    Fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return Fail(kErrorServiceNotActive);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string path = RuntimePath(e.name, ".sock");
    // sun_path must hold the path and its terminating zero. addr is zero-filled, so copy() leaves
    // the terminator in place.
    if (path.size() >= sizeof addr.sun_path)
        return Fail(kErrorInvalidName);
    path.copy(addr.sun_path, path.size());
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return Fail(kErrorServiceNotActive);
    pid_t pid = 0;
    uid_t uid = 0;
    // Only a peer running as this process's effective user or as root is accepted as the host.
    if (!protocol::PeerCredentials(fd.Get(), pid, uid) || (uid != geteuid() && uid != 0))
        return Fail(kErrorAccessDenied);

    protocol::Packet p;
    p.kind = protocol::kControl;
    p.control = control;
    p.eventType = eventType;
    p.dataSize = static_cast<uint32_t>(eventDataSize);
    if (eventDataSize != 0)
        std::memcpy(p.data, eventData, eventDataSize);
    if (!protocol::Send(fd.Get(), p))
        return Fail(kErrorServiceNotActive);
    protocol::Packet reply;
    const int r = protocol::Receive(fd.Get(), reply, kControlTimeoutMs);
    // Receive returns 0 when the time-out runs out and a negative value on error or a closed
    // connection.
    if (r == 0)
        return Fail(kErrorServiceRequestTimeout);
    if (r < 0 || reply.kind != protocol::kReply)
        return Fail(kErrorServiceNotActive);
    // The status is copied before the result is checked, so the caller gets the host's status even
    // when the host reports an error.
    status = reply.status;
    if (reply.value != kErrorSuccess)
        return Fail(reply.value);
    return true;
}

// Returns true once the handle and its right pass, even if the record is gone. With no status
// file, the state is made up: start-pending if a host runs, otherwise stopped with a never-started
// code.
bool QueryServiceStatus(ScHandle service, ServiceStatus& status)
{
    Entry e;
    if (!FindHandle(service, Entry::Service, e))
        return Fail(kErrorInvalidHandle);
    if ((e.rights & kServiceQueryStatus) == 0)
        return Fail(kErrorAccessDenied);
    ServiceStatus s;
    const bool running = HostRunning(e.name);
    if (!ReadStatusFile(e.name, s)) {
        Key record;
        uint32_t type = kServiceWin32OwnProcess;
        if (OpenRecord(e.name, kKeyRead, record) == kSuccess)
            record.GetDword("Type", type);
        s = ServiceStatus {};
        s.serviceType = type;
        s.currentState = running ? kServiceStartPending : kServiceStopped;
        s.win32ExitCode = running ? 0 : kErrorServiceNeverStarted;
    } else if (!running && s.currentState != kServiceStopped) {
        // The host is gone without its final report.
        s.currentState = kServiceStopped;
        s.controlsAccepted = 0;
        s.win32ExitCode = kErrorProcessAborted;
        s.checkPoint = 0;
        s.waitHint = 0;
    }
    status = s;
    return true;
}

// Needs kServiceChangeConfig; the encoded actions replace any earlier value as REG_BINARY.
bool ChangeServiceFailureActions(ScHandle service, const FailureActions& actions)
{
    Entry e;
    Key record;
    if (!OpenServiceRecord(service, kServiceChangeConfig, kKeyAllAccess, e, record))
        return false;
    const std::vector<uint8_t> data = EncodeFailureActions(actions);
    if (record.SetValue("FailureActions", kRegBinary, data.data(), static_cast<uint32_t>(data.size())) != kSuccess)
        return Fail(kErrorAccessDenied);
    return true;
}

// A missing value gives empty actions and success; a value too short to decode gives
// kErrorInvalidParameter.
bool QueryServiceFailureActions(ScHandle service, FailureActions& actions)
{
    Entry e;
    Key record;
    if (!OpenServiceRecord(service, kServiceQueryConfig, kKeyRead, e, record))
        return false;
    std::vector<uint8_t> data;
    actions = FailureActions {};
    if (record.GetBinary("FailureActions", data) != kSuccess)
        return true; // none set
    if (!DecodeFailureActions(data, actions))
        return Fail(kErrorInvalidParameter);
    return true;
}

// Fills only these five fields; a value that is missing leaves its field zero or empty, and the
// call still succeeds.
bool QueryServiceConfig(ScHandle service, ServiceConfig& config)
{
    Entry e;
    Key record;
    if (!OpenServiceRecord(service, kServiceQueryConfig, kKeyRead, e, record))
        return false;
    config = ServiceConfig {};
    record.GetDword("Type", config.serviceType);
    record.GetDword("Start", config.startType);
    record.GetDword("ErrorControl", config.errorControl);
    record.GetString("ImagePath", config.binaryPath);
    record.GetString("DisplayName", config.displayName);
    return true;
}

// Takes a non-blocking exclusive flock on database.lock. Each call opens the file anew, so a
// second lock attempt fails even within this process. The descriptor belongs to the Lock entry
// until it is unlocked or closed.
ScHandle LockServiceDatabase(ScHandle manager)
{
    Entry m;
    if (!FindHandle(manager, Entry::Manager, m))
        return FailHandle(kErrorInvalidHandle);
    if ((m.rights & kScManagerLock) == 0)
        return FailHandle(kErrorAccessDenied);
    if (!MakeDirectory(RunDirectory(), 0700) || !MakeDirectory(RunDirectory() + "/scm", 0700))
        return FailHandle(kErrorAccessDenied);
    Fd fd(open((RunDirectory() + "/scm/database.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.Get() < 0)
        return FailHandle(kErrorAccessDenied);
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return FailHandle(1055); // ERROR_SERVICE_DATABASE_LOCKED
    Entry e;
    e.type = Entry::Lock;
    e.lockFd = fd.Release();
    return AddHandle(e);
}

// Accepts only Lock handles; closing the descriptor releases the flock.
bool UnlockServiceDatabase(ScHandle lock)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(g_handlesLock);
        const auto it = g_handles.find(lock);
        if (it == g_handles.end() || it->second.type != Entry::Lock)
            return Fail(1071); // ERROR_INVALID_SERVICE_LOCK
        fd = it->second.lockFd;
        g_handles.erase(it);
    }
    if (fd >= 0)
        close(fd);
    return true;
}

// Accepts a handle of any type. For a Lock entry the descriptor is closed, so closing a lock
// handle also unlocks the database.
bool CloseServiceHandle(ScHandle handle)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(g_handlesLock);
        const auto it = g_handles.find(handle);
        if (it == g_handles.end())
            return Fail(kErrorInvalidHandle);
        fd = it->second.lockFd;
        g_handles.erase(it);
    }
    if (fd >= 0)
        close(fd);
    return true;
}

// Returns an empty string, without setting an error, when the handle is not a service handle.
std::string ServiceNameOf(ScHandle service)
{
    Entry e;
    return FindHandle(service, Entry::Service, e) ? e.name : std::string();
}

} // namespace platform::scm
