/*
 * Gives both sides of a device bus built from one directory, in which each device instance N is a
 * Unix seqpacket socket named N beside a descriptor file N.desc of key=value lines. ListenOn puts
 * a listening socket in place under its final name in one step, and WriteFileByRename replaces a
 * file whole. A client finds devices with ListDevices and claims one with ConnectDevice, which
 * holds an exclusive lock on the descriptor file for as long as lockFd stays open. The other
 * functions are the shared reading, parsing and polling steps.
 */
#include "hid/BusFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::hid::bus {

bool ReadSmallFile(int fd, std::string& text)
{
    text.clear();
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        text.append(buf, static_cast<size_t>(n));
        // Reading fails once the text passes kMaxDescriptorText, so an endless or oversized file
        // cannot keep growing it.
        if (text.size() > kMaxDescriptorText)
            return false;
    }
}

int Remaining(SteadyClock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count();
    // Milliseconds left, 0 once the end has passed, and at most 2^30 so the value fits poll's int
    // timeout.
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

int PollOne(int fd, short events, uint32_t timeoutMs, short& revents)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        // After an interruption the wait is worked out again from the fixed end, so retries never
        // stretch the total past timeoutMs; a result of 0 means the time ran out.
        const int n = ::poll(&p, 1, Remaining(end));
        if (n >= 0) {
            revents = p.revents;
            return n;
        }
        if (errno != EINTR)
            return -1;
    }
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must be shorter than sun_path so that its terminating zero fits; a longer path is
    // refused, not cut.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool ValidText(const std::string& s)
{
    if (s.size() > kMaxStringLength)
        return false;
    // Control characters below 0x20 are refused; DEL and bytes of 0x80 and above are allowed.
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool ParseNumber(const std::string& text, int base, uint32_t max, uint32_t& out)
{
    // More than 10 characters is refused before parsing. A sign is refused after it, so only plain
    // digits count and "-1" cannot wrap into a large value; ParseNumber("12", 10, 9, out) fails
    // since 12 is over 9.
    if (text.empty() || text.size() > 10)
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || end == nullptr || *end != '\0' || text[0] == '-' || text[0] == '+' || v > max)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool ParseKeyValues(const std::string& text,
                    const std::function<bool(const std::string& key, const std::string& value)>& take)
{
    if (text.size() > kMaxDescriptorText)
        return false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // The split is at the first '=', so "a=b=c" gives the key "a" and the value "b=c". Lines
        // without '=' are skipped, and a false from take stops the parse.
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !take(line.substr(0, eq), line.substr(eq + 1)))
            return false;
    }
    return true;
}

int ListenOn(const std::string& path)
{
    // The socket is bound under a passing name and listens before it takes
    // its own: its appearance makes a device present, and a client that
    // connects as soon as it sees it must not be refused for a socket that
    // does not listen yet.
    const std::string passing = path + ".new";
    sockaddr_un addr{};
    // After both checks addr holds the passing name, which is the one bound. Because the passing
    // name is the longer one, path fits as well.
    if (!FillAddress(path, addr) || !FillAddress(passing, addr))
        return -1;
    ::unlink(passing.c_str());  // left behind by a simulator that died
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // rename replaces whatever stands at path, so the socket appears under its name already
    // listening.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
        ::rename(passing.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(passing.c_str());
        return -1;
    }
    return fd;
}

bool WriteFileByRename(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // One write must take the whole text; a short write counts as failure and the temporary file
    // is removed.
    const bool wrote = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!wrote || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::vector<std::pair<uint32_t, std::string>> ListDevices(const std::string& dir, uint32_t maxInstance)
{
    std::vector<std::pair<uint32_t, std::string>> found;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return found;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Only names of the form <number>.desc count. The instance must be 1 to maxInstance, and
        // its socket, named by the number alone, must exist.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".desc") != 0)
            continue;
        uint32_t instance = 0;
        const std::string number = name.substr(0, name.size() - 5);
        if (!ParseNumber(number, 10, maxInstance, instance) || instance == 0)
            continue;
        struct stat st {};
        if (::stat((dir + "/" + number).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        const int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        std::string text;
        const bool read = ReadSmallFile(fd, text);
        ::close(fd);
        // A descriptor file that cannot be read, or that is too long, is skipped instead of
        // failing the whole list.
        if (read)
            found.emplace_back(instance, std::move(text));
    }
    ::closedir(d);
    // readdir gives no order, so the list is sorted by instance number.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

uint32_t ConnectDevice(const std::string& socketPath, int& lockFd, int& sock, std::string& descText)
{
    lockFd = sock = -1;
    const std::string descPath = socketPath + ".desc";
    // The descriptor file is both the lock and the source of descText; opening it fails for a
    // missing device before any socket is made.
    const int lock = ::open(descPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0)
        return errno == ENOENT ? 2 : errno == EACCES ? 5 : 31;
    // LOCK_NB makes a device that another client has already claimed fail at once with 32 instead
    // of waiting.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(lock);
        return e == EWOULDBLOCK ? 32 : 31;
    }
    sockaddr_un addr{};
    if (!ReadSmallFile(lock, descText) || !FillAddress(socketPath, addr)) {
        ::close(lock);
        return 2;
    }
    const int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s < 0) {
        ::close(lock);
        return 31;
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(s);
        ::close(lock);
        // A socket that is gone or no longer listening maps to 2, just like a missing descriptor
        // file.
        return (e == ENOENT || e == ECONNREFUSED) ? 2 : e == EACCES ? 5 : 31;
    }
    // Both descriptors are handed over only on success; every failure path closes what it opened
    // and leaves both at -1.
    lockFd = lock;
    sock = s;
    return 0;
}

} // namespace platform::hid::bus
