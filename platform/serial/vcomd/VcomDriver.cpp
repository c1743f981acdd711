#include "VcomDriver.h"

#include "Root.h"
#include "pipe/NamedPipe.h"
#include "serial/ComName.h"
#include "serial/PortSettings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vcom {

namespace {

using namespace platform::serial;

// Bytes kept here per direction beyond the ptys' own buffers.
constexpr size_t kMaxToward = 4096;
// How often ends that nobody holds are looked at for a new user.
constexpr int kIdleCheckMs = 20;
constexpr uint32_t kRequestTimeoutMs = 500;
constexpr auto kRestartWait = std::chrono::milliseconds(2000);

uint64_t NowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

bool Hung(int master)
{
    pollfd p {master, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

size_t Pending(const std::vector<uint8_t>& v, size_t pos) { return v.size() - pos; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithIgnoreCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Upper(text[i]) != Upper(prefix[i]))
            return false;
    }
    return true;
}

} // namespace

VcomDriver::~VcomDriver()
{
    while (!m_pairs.empty())
        RemovePair(m_pairs.size() - 1);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

// ---------------------------------------------------------------- set-up

bool VcomDriver::OpenEnd(End& end)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0)
        return false;
    char name[64];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return false;
    }
    // Raw from the start, so that a program that opens the port without
    // configuring it sees no echo and no translation. Opening and closing
    // the slave once marks the end as unused: the master reports a hang-up
    // until a program opens the port.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        return false;
    }
    PortSettings defaults;
    ApplyPortSettings(slave, defaults);
    close(slave);
    end.master = master;
    end.slavePath = name;
    end.open = false;
    end.rts = end.dtr = false;
    return true;
}

void VcomDriver::CloseEnd(End& end)
{
    Unlink(end);
    if (end.master >= 0) {
        close(end.master);
        end.master = -1;
    }
    end.open = false;
}

// Links ports/COMn to the end's pty. A link left by an earlier run (into
// /dev/pts) is replaced; anything else in the way is left alone and the end
// is not linked.
bool VcomDriver::Link(End& end)
{
    std::string path;
    if (!ComPortPath(end.name, path))
        return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        char target[256];
        const ssize_t n = S_ISLNK(st.st_mode) ? readlink(path.c_str(), target, sizeof target - 1) : -1;
        if (n <= 0 || std::string_view(target, static_cast<size_t>(n)).substr(0, 9) != "/dev/pts/") {
            fprintf(stderr, "vcomd: %s is in use by something else, not replaced\n", path.c_str());
            return false;
        }
    }
    const std::string temp = platform::PortsDirectory() + "/." + end.name + ".new";
    unlink(temp.c_str());
    if (symlink(end.slavePath.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        fprintf(stderr, "vcomd: cannot link %s: %d\n", path.c_str(), errno);
        return false;
    }
    end.linkPath = path;
    return true;
}

void VcomDriver::Unlink(End& end)
{
    if (end.linkPath.empty())
        return;
    char target[256];
    const ssize_t n = readlink(end.linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, static_cast<size_t>(n)) == end.slavePath)
        unlink(end.linkPath.c_str());
    end.linkPath.clear();
}

bool VcomDriver::StartPair(const devices::VirtualPortDevice& device)
{
    auto pair = std::make_unique<Pair>();
    pair->instanceId = device.instanceId;
    if (!CanonicalComName(device.portName, pair->ends[0].name) ||
        !CanonicalComName(device.peerPortName, pair->ends[1].name) ||
        pair->ends[0].name == pair->ends[1].name) {
        fprintf(stderr, "vcomd: %s: port names \"%s\" and \"%s\" are not a pair of COM names\n",
                device.instanceId.c_str(), device.portName.c_str(), device.peerPortName.c_str());
        return false;
    }
    for (End& e : pair->ends) {
        End* other = nullptr;
        if (FindEnd(e.name, &other) != nullptr) {
            fprintf(stderr, "vcomd: %s: %s is served already\n", device.instanceId.c_str(), e.name.c_str());
            return false;
        }
    }
    for (End& e : pair->ends) {
        if (!OpenEnd(e)) {
            fprintf(stderr, "vcomd: %s: cannot make a pty: %d\n", device.instanceId.c_str(), errno);
            for (End& made : pair->ends)
                CloseEnd(made);
            return false;
        }
        Link(e);
    }
    fprintf(stderr, "vcomd: %s: %s (%s) <-> %s (%s)\n", pair->instanceId.c_str(), pair->ends[0].name.c_str(),
            pair->ends[0].slavePath.c_str(), pair->ends[1].name.c_str(), pair->ends[1].slavePath.c_str());
    m_pairs.push_back(std::move(pair));
    return true;
}

void VcomDriver::RemovePair(size_t index)
{
    for (End& e : m_pairs[index]->ends)
        CloseEnd(e);
    m_pairs.erase(m_pairs.begin() + static_cast<std::ptrdiff_t>(index));
}

VcomDriver::End* VcomDriver::FindEnd(const std::string& name, End** other)
{
    for (auto& pair : m_pairs) {
        for (int i = 0; i < 2; ++i) {
            if (pair->ends[i].name == name) {
                *other = &pair->ends[1 - i];
                return &pair->ends[i];
            }
        }
    }
    return nullptr;
}

// Reads the device again: new names move the links, a device that has gone
// (or is no virtual port any more) is no longer served, a new one is served.
uint32_t VcomDriver::RestartDevice(const std::string& instanceId)
{
    size_t index = m_pairs.size();
    for (size_t i = 0; i < m_pairs.size(); ++i) {
        if (StartsWithIgnoreCase(m_pairs[i]->instanceId, instanceId) &&
            m_pairs[i]->instanceId.size() == instanceId.size())
            index = i;
    }
    devices::VirtualPortDevice device;
    const uint32_t st = devices::ReadVirtualPortDevice(instanceId, device);
    if (st != 0 || !devices::IsVirtualPortHardwareId(device.hardwareId)) {
        if (index == m_pairs.size())
            return st != 0 ? st : 2;
        fprintf(stderr, "vcomd: %s: removed\n", instanceId.c_str());
        RemovePair(index);
        return 0;
    }
    if (index == m_pairs.size())
        return StartPair(device) ? 0 : 87;

    Pair& pair = *m_pairs[index];
    std::string names[2];
    if (!CanonicalComName(device.portName, names[0]) || !CanonicalComName(device.peerPortName, names[1]) ||
        names[0] == names[1])
        return 87;
    for (int i = 0; i < 2; ++i) {
        End* other = nullptr;
        const End* holder = FindEnd(names[i], &other);
        if (holder != nullptr && holder != &pair.ends[0] && holder != &pair.ends[1])
            return 183;
    }
    for (int i = 0; i < 2; ++i) {
        End& e = pair.ends[i];
        if (e.name == names[i] && !e.linkPath.empty())
            continue;
        Unlink(e);
        e.name = names[i];
    }
    for (End& e : pair.ends) {
        if (e.linkPath.empty())
            Link(e);
    }
    fprintf(stderr, "vcomd: %s: restarted as %s <-> %s\n", pair.instanceId.c_str(), pair.ends[0].name.c_str(),
            pair.ends[1].name.c_str());
    return 0;
}

// ---------------------------------------------------------------- data

// Brings an end's open flag in step with its master: the hang-up clears when
// a program opens the port and returns when the last one closes it.
void VcomDriver::Sync(Pair& pair, int i)
{
    End& e = pair.ends[i];
    const bool hung = Hung(e.master);
    if (!e.open && !hung) {
        e.open = true;
        e.dueNs = 0;
    } else if (e.open && hung) {
        Hang(pair, i);
    }
}

// The last user of an end closed it: what it wrote before closing still goes
// across, what was on its way to it is dropped, and its lines go down.
void VcomDriver::Hang(Pair& pair, int i)
{
    End& e = pair.ends[i];
    End& o = pair.ends[1 - i];
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = read(e.master, buf, sizeof buf);
        if (n <= 0)
            break;
        if (o.open)
            o.toward.insert(o.toward.end(), buf, buf + n);
    }
    e.open = false;
    e.rts = e.dtr = false;
    e.toward.clear();
    e.towardPos = 0;
}

void VcomDriver::ReadFrom(Pair& pair, int i)
{
    End& e = pair.ends[i];
    End& o = pair.ends[1 - i];
    const size_t pending = Pending(o.toward, o.towardPos);
    if (pending >= kMaxToward)
        return;
    uint8_t buf[kMaxToward];
    const ssize_t n = read(e.master, buf, kMaxToward - pending);
    if (n < 0) {
        if (errno == EIO)
            Hang(pair, i);
        return;
    }
    // Whether anybody is at the other end is asked now, not taken from the
    // last look, so bytes sent just after the other side opened still arrive.
    Sync(pair, 1 - i);
    if (!o.open || n == 0)
        return;
    if (o.towardPos > 0 && o.towardPos == o.toward.size()) {
        o.toward.clear();
        o.towardPos = 0;
    }
    // Pacing: bytes that find the line idle go out from now on; bytes behind
    // others keep the schedule of those.
    if (m_options.pace && Pending(o.toward, o.towardPos) == 0) {
        const uint64_t now = NowNs();
        if (o.dueNs < now)
            o.dueNs = now;
    }
    o.toward.insert(o.toward.end(), buf, buf + n);
}

uint64_t VcomDriver::CharacterNs(const End& sender) const
{
    PortSettings s;
    if (sender.master < 0 || !ReadPortSettings(sender.master, s) || s.baud == 0)
        return 0;
    return static_cast<uint64_t>(CharacterHalfBits(s)) * 500000000u / s.baud;
}

void VcomDriver::WriteTo(Pair& pair, int i, uint64_t now)
{
    End& e = pair.ends[i];
    size_t pending = Pending(e.toward, e.towardPos);
    if (pending == 0)
        return;
    size_t count = pending;
    uint64_t charNs = 0;
    if (m_options.pace) {
        if (now < e.dueNs)
            return;
        // Every byte whose time has come: a wake-up later than one character
        // time sends the bytes it is behind by, so the line keeps its rate.
        charNs = CharacterNs(pair.ends[1 - i]);
        if (charNs > 0)
            count = std::min<uint64_t>(pending, 1 + (now - e.dueNs) / charNs);
    }
    const ssize_t n = write(e.master, e.toward.data() + e.towardPos, count);
    if (n < 0) {
        if (errno == EIO)
            Hang(pair, i);
        return;
    }
    e.towardPos += static_cast<size_t>(n);
    if (e.towardPos == e.toward.size()) {
        e.toward.clear();
        e.towardPos = 0;
    }
    // The next byte's time follows from this one's, not from now: the
    // schedule stays on the line's rate, in nanoseconds.
    if (m_options.pace && n > 0)
        e.dueNs += static_cast<uint64_t>(n) * charNs;
}

// ---------------------------------------------------------------- lines

std::string VcomDriver::HandleRequest(const std::string& line)
{
    VcomRequest request;
    if (!ParseVcomRequest(line, request))
        return "ERR 87";
    if (request.kind == VcomRequest::Kind::Restart) {
        if (!StartsWithIgnoreCase(request.instance, std::string(devices::kPortsEnumerator) + "\\"))
            return "ERR 2";
        auto restart = std::make_shared<Restart>();
        restart->instanceId = request.instance;
        std::unique_lock<std::mutex> lock(m_lock);
        m_restarts.push_back(restart);
        const uint64_t one = 1;
        if (write(m_wakeFd, &one, sizeof one) < 0) {
            // the counter is full, so the main loop is awake anyway
        }
        if (!m_restartDone.wait_for(lock, kRestartWait, [&] { return restart->done; }))
            return "ERR 121";
        return restart->result == 0 ? "OK" : "ERR " + std::to_string(restart->result);
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (request.kind == VcomRequest::Kind::Status) {
        for (const auto& p : m_pairs) {
            if (p->instanceId.size() == request.instance.size() &&
                StartsWithIgnoreCase(p->instanceId, request.instance))
                return "OK " + p->ends[0].name + " " + p->ends[1].name;
        }
        return "ERR 2";
    }
    Pair* pair = nullptr;
    int i = 0;
    for (auto& p : m_pairs) {
        for (int k = 0; k < 2; ++k) {
            if (p->ends[k].name == request.port) {
                pair = p.get();
                i = k;
            }
        }
    }
    if (pair == nullptr)
        return "ERR 2";
    // A port opened and closed since the main loop last looked must not
    // keep lines that its closing dropped.
    Sync(*pair, i);
    Sync(*pair, 1 - i);
    End* end = &pair->ends[i];
    End* other = &pair->ends[1 - i];
    if (request.kind == VcomRequest::Kind::Set) {
        if (request.rts >= 0)
            end->rts = request.rts != 0;
        if (request.dtr >= 0)
            end->dtr = request.dtr != 0;
    }
    return FormatVcomLineState(VcomLineState {end->rts, end->dtr, other->rts, other->dtr, other->dtr});
}

void VcomDriver::LineThread(platform::NamedPipeServer& server)
{
    while (!m_stop.load()) {
        platform::NamedPipe client;
        if (server.Accept(client, 100) != platform::kPipeOk)
            continue;
        std::string line;
        char buf[kVcomMaxLine];
        bool complete = false;
        while (!complete && line.size() < kVcomMaxLine) {
            size_t got = 0;
            if (client.Read(buf, sizeof buf, got, kRequestTimeoutMs) != platform::kPipeOk)
                break;
            line.append(buf, got);
            const size_t nl = line.find('\n');
            if (nl != std::string::npos) {
                line.resize(nl);
                complete = true;
            }
        }
        if (!complete)
            continue; // a silent or endless client is dropped
        const std::string reply = HandleRequest(line) + "\n";
        client.Write(reply.data(), reply.size(), kRequestTimeoutMs);
    }
}

// ---------------------------------------------------------------- run

int VcomDriver::Run(int stopFd)
{
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0 || !platform::EnsureRootLayout()) {
        fprintf(stderr, "vcomd: cannot prepare the machine root %s\n", platform::RootDirectory().c_str());
        return 1;
    }
    platform::NamedPipeServer server;
    if (server.Create(kVcomLinePipe) != platform::kPipeOk) {
        fprintf(stderr, "vcomd: cannot serve the line channel\n");
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& device : devices::ListVirtualPortDevices())
            StartPair(device);
    }
    std::thread lines([this, &server] { LineThread(server); });

    std::vector<pollfd> fds;
    std::vector<std::pair<Pair*, int>> who;
    while (!m_stop.load()) {
        fds.clear();
        who.clear();
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({m_wakeFd, POLLIN, 0});
        int64_t timeoutNs = -1; // none
        auto shorten = [&timeoutNs](int64_t ns) {
            if (timeoutNs < 0 || ns < timeoutNs)
                timeoutNs = ns;
        };
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const uint64_t now = NowNs();
            for (auto& pair : m_pairs) {
                for (int i = 0; i < 2; ++i) {
                    End& e = pair->ends[i];
                    const End& o = pair->ends[1 - i];
                    if (!e.open) {
                        shorten(int64_t {kIdleCheckMs} * 1000000);
                        continue;
                    }
                    short events = 0;
                    if (Pending(o.toward, o.towardPos) < kMaxToward)
                        events |= POLLIN;
                    if (Pending(e.toward, e.towardPos) > 0) {
                        if (!m_options.pace || e.dueNs <= now) {
                            events |= POLLOUT;
                        } else {
                            shorten(static_cast<int64_t>(e.dueNs - now));
                        }
                    }
                    fds.push_back({e.master, events, 0});
                    who.emplace_back(pair.get(), i);
                }
            }
        }
        timespec timeout {};
        if (timeoutNs >= 0) {
            timeout.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
            timeout.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
        }
        if (ppoll(fds.data(), fds.size(), timeoutNs >= 0 ? &timeout : nullptr, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;

        std::lock_guard<std::mutex> lock(m_lock);
        if (fds[1].revents != 0) {
            uint64_t count = 0;
            if (read(m_wakeFd, &count, sizeof count) < 0) {
                // nothing to take: woken by an earlier request
            }
        }
        // Pairs are only added and removed here, below, so `who` still holds.
        const uint64_t now = NowNs();
        for (size_t k = 0; k < who.size(); ++k) {
            auto [pair, i] = who[k];
            const short revents = fds[k + 2].revents;
            if (!pair->ends[i].open)
                continue;
            if ((revents & (POLLHUP | POLLERR)) != 0) {
                Sync(*pair, i);
                continue;
            }
            if ((revents & POLLIN) != 0)
                ReadFrom(*pair, i);
            if (pair->ends[i].open)
                WriteTo(*pair, i, now);
        }
        for (auto& pair : m_pairs) {
            for (int i = 0; i < 2; ++i) {
                if (!pair->ends[i].open)
                    Sync(*pair, i);
            }
        }
        while (!m_restarts.empty()) {
            auto restart = m_restarts.front();
            m_restarts.pop_front();
            restart->result = RestartDevice(restart->instanceId);
            restart->done = true;
        }
        m_restartDone.notify_all();
    }
    m_stop.store(true);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& restart : m_restarts) {
            restart->result = 121;
            restart->done = true;
        }
        m_restarts.clear();
        m_restartDone.notify_all();
    }
    lines.join();
    return 0;
}

} // namespace vcom
