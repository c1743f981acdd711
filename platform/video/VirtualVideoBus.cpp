/*
 * Implements both ends of the virtual video bus: the host side (VirtualCamera, a Device) and the
 * camera side (VirtualCameraEndpoint). A camera plugs by writing a descriptor file beside a
 * listening Unix socket in the bus directory. Enumeration parses those descriptors, and opening
 * connects, holds a lock descriptor and starts a reader thread. Requests and replies are
 * fixed-size messages matched by id: Call blocks on a condition variable until the reader files
 * the reply. Frames travel through a shared-memory ring whose descriptor comes with the start
 * reply. Each frame notice names a slot, and the host sends a release after the callback so the
 * camera can reuse that slot.
 */
#include "video/VirtualVideoBus.h"

#include "Root.h"
#include "hid/BusFiles.h"
#include "video/VideoPaths.h"
#include "video/VirtualVideoProtocol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::video {

// With waitMs above 0 it first waits up to that long for room to send; with 0 it tries once. It
// succeeds only when the whole message went out in one non-blocking send. MSG_NOSIGNAL makes a
// closed peer show up as false instead of raising SIGPIPE.
bool vvideo::SendMessage(int sock, const void* data, size_t size, uint32_t waitMs, int fd)
{
    short revents = 0;
    if (waitMs > 0 && hid::bus::PollOne(sock, POLLOUT, waitMs, revents) <= 0)
        return false;
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The control buffer is sized and aligned for exactly one descriptor. It is attached only when
    // fd is given, so a plain message carries no ancillary data.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    return ::sendmsg(sock, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(size);
}

namespace {

using namespace platform::hid::bus;
using namespace vvideo;

// ParseSizes accepts at most this many sizes, each side at most kMaxSide pixels.
constexpr size_t kMaxSizes = 16;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kReplyWaitMs = 2000;  // a camera answers a request within this

std::string SocketPathOf(uint32_t instance)
{
    return VirtualVideoBusDirectory() + "/" + std::to_string(instance);
}

// Parses a comma-separated list such as "640x480,1280x720". An item without 'x', a side that is
// zero or above 4096, or a seventeenth item fails the whole list. An empty text yields an empty
// list and succeeds.
bool ParseSizes(const std::string& text, std::vector<FrameSize>& out)
{
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t x = item.find('x');
        uint32_t w = 0, h = 0;
        if (x == std::string::npos || !ParseNumber(item.substr(0, x), 10, kMaxSide, w) ||
            !ParseNumber(item.substr(x + 1), 10, kMaxSide, h) || w == 0 || h == 0 || out.size() >= kMaxSizes)
            return false;
        out.push_back({w, h});
    }
    return true;
}

// The host's end of one virtual camera: the locked descriptor, the connected
// socket, and a thread that reads the camera's replies and frame notices.
class VirtualCamera : public Device {
public:
    VirtualCamera(DeviceInfo info, VirtualCameraDescriptor desc, int lockFd, int sock)
        : Device(std::move(info)), m_desc(std::move(desc)), m_lock(lockFd), m_sock(sock)
    {
        // The thread captures this, so the destructor must join it before any member it reads goes
        // away.
        m_reader = std::thread([this] { Read(); });
    }

    // The order matters. Streaming stops while the reader still runs, so the stop request can get
    // its reply. Then m_stop and the shutdown end the reader, and it is joined before the ring it
    // reads is unmapped and the descriptors are closed.
    ~VirtualCamera() override
    {
        StopStreaming();
        m_stop = true;
        ::shutdown(m_sock, SHUT_RDWR);
        m_reader.join();
        UnmapRing();
        ::close(m_sock);
        ::close(m_lock);  // releases the flock
    }

    VideoStatus ListFrameSizes(std::vector<FrameSize>& out) override
    {
        out.clear();
        if (!IsConnected())
            return kVideoDeviceNotConnected;
        // The sizes come from the descriptor read at open, so no request goes to the camera.
        out = m_desc.sizes;
        return kVideoOk;
    }

    VideoStatus SetFrameSize(uint32_t width, uint32_t height) override
    {
        ReplyMessage r;
        // The size is recorded only once the camera accepts it; kVideoNotSupported or any other
        // failure leaves m_size as it was.
        const VideoStatus status = Call({kOpSetSize, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)}, r);
        if (status == kVideoOk) {
            std::lock_guard<std::mutex> g(m_lockState);
            m_size = {width, height};
        }
        return status;
    }

    FrameSize CurrentFrameSize() const override
    {
        std::lock_guard<std::mutex> g(m_lockState);
        return m_size;
    }

    VideoStatus GetProperty(PropertySet set, int32_t property, int32_t& value, int32_t& flags) override
    {
        ReplyMessage r;
        const VideoStatus status = Call({kOpGetProperty, 0, static_cast<int32_t>(set), property}, r);
        if (status == kVideoOk) {
            // On failure, value and flags keep whatever the caller passed in.
            value = r.a;
            flags = r.b;
        }
        return status;
    }

    VideoStatus SetProperty(PropertySet set, int32_t property, int32_t value, int32_t flags) override
    {
        ReplyMessage r;
        return Call({kOpSetProperty, 0, static_cast<int32_t>(set), property, value, flags}, r);
    }

    VideoStatus GetMakerProperty(uint32_t number, uint32_t& value) override
    {
        ReplyMessage r;
        // The number and value cross the message as int32, and the casts keep all 32 bits; for
        // example, 0xFFFFFFFF travels as -1 and comes back unchanged.
        const VideoStatus status = Call({kOpGetMaker, 0, static_cast<int32_t>(number)}, r);
        if (status == kVideoOk)
            value = static_cast<uint32_t>(r.a);
        return status;
    }

    VideoStatus SetMakerProperty(uint32_t number, uint32_t value) override
    {
        ReplyMessage r;
        return Call({kOpSetMaker, 0, static_cast<int32_t>(number), static_cast<int32_t>(value)}, r);
    }

    VideoStatus StartStreaming(FrameCallback callback) override
    {
        if (!callback)
            return kVideoInvalidParameter;
        // A width of 0 means no SetFrameSize has succeeded yet.
        if (CurrentFrameSize().width == 0)
            return kVideoNotReady;
        // The callback lock is held from the start request until the ring is
        // mapped and the callback set: the camera sends its first frames as
        // soon as it has answered, and the reader thread, which takes the
        // answer without this lock, waits with those frames until they can be
        // delivered instead of dropping them. No frame notice can come before
        // the answer: the camera streams only from this request on.
        std::lock_guard<std::mutex> g(m_lockCallback);
        // A callback already in place means the stream is running. Only the callback is swapped:
        // no start request goes out and the ring stays mapped.
        if (m_callback) {
            m_callback = std::move(callback);
            return kVideoOk;
        }
        ReplyMessage r;
        int ringFd = -1;
        // The start reply carries the slot count in a, the slot size in b, and the ring's memory
        // descriptor as the passed fd.
        const VideoStatus status = Call({kOpStart, 0}, r, &ringFd);
        if (status != kVideoOk)
            return status;
        // If the ring cannot be mapped, the camera is told to stop again so it does not stream to
        // a host with no callback. MapRing has already closed the descriptor.
        if (!MapRing(ringFd, r.a, r.b)) {
            ReplyMessage ignored;
            Call({kOpStop, 0}, ignored);
            return kVideoGenFailure;
        }
        m_callback = std::move(callback);
        return kVideoOk;
    }

    VideoStatus StopStreaming() override
    {
        bool was = false;
        {
            // Taking the lock waits for a callback that is running.
            std::lock_guard<std::mutex> g(m_lockCallback);
            // Clearing the callback first makes Deliver skip frames that arrive while the stop
            // request is in flight; those slots are still released.
            was = static_cast<bool>(m_callback);
            m_callback = nullptr;
        }
        // Without a callback nothing was streaming, so no request is sent. This makes repeated
        // calls, and the destructor's call, cost nothing.
        if (!was)
            return kVideoOk;
        ReplyMessage r;
        const VideoStatus status = Call({kOpStop, 0}, r);
        // A camera that has gone counts as stopped.
        return status == kVideoDeviceNotConnected ? kVideoOk : status;
    }

    bool IsStreaming() const override
    {
        std::lock_guard<std::mutex> g(m_lockCallback);
        // A callback left set when the camera went does not count as streaming.
        return m_callback && m_connected;
    }

    bool IsConnected() const override { return m_connected; }

private:
    // Sends a request and waits for its reply. kVideoDeviceNotConnected once
    // the camera has gone; kVideoTimeout when it does not answer.
    VideoStatus Call(Request request, ReplyMessage& reply, int* fd = nullptr)
    {
        // m_lockState is held across the send and the wait (wait_for releases it while waiting).
        // So only one call is in flight at a time, and m_waiting names it.
        std::unique_lock<std::mutex> g(m_lockState);
        if (!m_connected)
            return kVideoDeviceNotConnected;
        // Ids count up from 1, because m_waiting uses 0 for "nobody waiting".
        request.id = ++m_nextId;
        const uint32_t id = request.id;
        // The send itself may wait up to kReplyWaitMs for room; a failed send is taken as a camera
        // that has gone.
        if (!SendMessage(m_sock, &request, sizeof request, kReplyWaitMs))
            return kVideoDeviceNotConnected;  // gone, or taking nothing any more
        m_waiting = id;
        // The wait ends when this id's reply is filed or the reader marks the camera gone; the
        // predicate also covers spurious wakeups.
        const bool answered = m_replied.wait_for(g, std::chrono::milliseconds(kReplyWaitMs), [&] {
            return m_replies.count(id) != 0 || !m_connected;
        });
        m_waiting = 0;
        const auto it = m_replies.find(id);
        if (it == m_replies.end())
            return answered ? kVideoDeviceNotConnected : kVideoTimeout;
        reply = it->second.first;
        // A passed descriptor goes to a caller that asked for one; otherwise it is closed here.
        if (fd != nullptr)
            *fd = it->second.second;
        else if (it->second.second >= 0)
            ::close(it->second.second);
        m_replies.erase(it);
        // The camera's own status is returned, so an error reply still counts as answered and
        // reply holds its fields.
        return reply.status;
    }

    // Called with m_lockCallback held.
    bool MapRing(int fd, int32_t slots, int32_t slotSize)
    {
        struct stat st {};
        // The ring is accepted only with 1 to 64 slots of positive size and a backing file at
        // least slots × slotSize bytes long. For example, 4 slots of 921600 bytes need 3686400
        // bytes. The product is formed in 64 bits.
        const bool fits = fd >= 0 && slots > 0 && slots <= 64 && slotSize > 0 && ::fstat(fd, &st) == 0 &&
                          static_cast<uint64_t>(st.st_size) >= static_cast<uint64_t>(slots) * slotSize;
        void* map = fits ? ::mmap(nullptr, static_cast<size_t>(slots) * slotSize, PROT_READ, MAP_SHARED, fd, 0)
                         : MAP_FAILED;
        // The descriptor is closed on every path; a successful mapping keeps the memory reachable
        // without it.
        if (fd >= 0)
            ::close(fd);
        if (map == MAP_FAILED)
            return false;
        // An earlier mapping is released only once the new one has succeeded.
        UnmapRing();
        m_ring = static_cast<const uint8_t*>(map);
        m_slots = static_cast<uint32_t>(slots);
        m_slotSize = static_cast<size_t>(slotSize);
        return true;
    }

    void UnmapRing()
    {
        if (m_ring != nullptr)
            ::munmap(const_cast<uint8_t*>(m_ring), m_slots * m_slotSize);
        m_ring = nullptr;
        m_slots = 0;
        m_slotSize = 0;
    }

    // The reader thread: replies to the waiting caller, frames to the
    // callback (each slot given back afterwards).
    void Read()
    {
        // Polling in 100 ms steps means m_stop is noticed within that time even with no traffic;
        // the destructor's shutdown also ends a poll early.
        while (!m_stop) {
            short revents = 0;
            const int n = PollOne(m_sock, POLLIN, 100, revents);
            if (n == 0)
                continue;
            if (n < 0)
                break;
            // Only a read whose length is exactly one ReplyMessage or one FrameNotice is acted on
            // below.
            uint8_t buf[64];
            iovec iov{buf, sizeof buf};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive.
            const ssize_t r = ::recvmsg(m_sock, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            // EAGAIN and EINTR retry. Any other error, or a zero-length read, ends the loop and
            // marks the camera gone.
            if (r < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (r <= 0)
                break;  // the camera closed its end or went
            int fd = -1;
            // Only the first passed descriptor is kept; any further ones are closed.
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                    int got = -1;
                    std::memcpy(&got, CMSG_DATA(c), sizeof got);
                    if (fd < 0)
                        fd = got;
                    else
                        ::close(got);
                }
            uint32_t kind = 0;
            // A message shorter than its kind field keeps kind 0 and is discarded.
            if (r >= static_cast<ssize_t>(sizeof kind))
                std::memcpy(&kind, buf, sizeof kind);
            if (kind == kMsgReply && r == static_cast<ssize_t>(sizeof(ReplyMessage))) {
                ReplyMessage reply;
                std::memcpy(&reply, buf, sizeof reply);
                std::lock_guard<std::mutex> g(m_lockState);
                // Only the answer a call waits for is kept: one nobody asked
                // for (or one that came too late) is dropped.
                if (reply.id != 0 && reply.id == m_waiting && m_replies.count(reply.id) == 0) {
                    // The descriptor is filed with the reply so Call can hand it out or close it;
                    // the continue skips the close below.
                    m_replies[reply.id] = {reply, fd};
                    m_replied.notify_all();
                    continue;
                }
            }
            // A descriptor that was not filed with a reply (one on a frame notice, or on a dropped
            // reply) is closed here.
            if (fd >= 0)
                ::close(fd);
            if (kind == kMsgFrame && r == static_cast<ssize_t>(sizeof(FrameNotice))) {
                FrameNotice notice;
                std::memcpy(&notice, buf, sizeof notice);
                Deliver(notice);
            }
        }
        // However the loop ended, the camera is marked gone and descriptors of unclaimed replies
        // are closed. A waiting Call is woken so it returns kVideoDeviceNotConnected without
        // sitting out the timeout.
        std::lock_guard<std::mutex> g(m_lockState);
        m_connected = false;
        for (auto& [id, reply] : m_replies)
            if (reply.second >= 0)
                ::close(reply.second);
        m_replies.clear();
        m_replied.notify_all();
    }

    // The callback runs with m_lockCallback held, which is how StopStreaming waits for a running
    // callback; the release goes out only after the lock is dropped.
    void Deliver(const FrameNotice& notice)
    {
        {
            std::lock_guard<std::mutex> g(m_lockCallback);
            // A notice is checked against the ring before its slot is read:
            // the camera is another process.
            const uint64_t expected = static_cast<uint64_t>(notice.width) * notice.height * 3;
            // The expected length is formed in 64 bits; for example, 640×480 gives 921600.
            // Requiring it to equal the notice's length and to fit one slot, with the slot index
            // below m_slots, keeps the view inside the mapped ring.
            if (m_callback && m_ring != nullptr && notice.slot < m_slots && notice.length == expected &&
                notice.length <= m_slotSize) {
                Frame frame;
                frame.data = m_ring + notice.slot * m_slotSize;
                frame.length = static_cast<size_t>(notice.length);
                frame.width = notice.width;
                frame.height = notice.height;
                frame.sequence = notice.sequence;
                frame.sampleTime = notice.sampleTime;
                m_callback(frame);
            }
        }
        // The release is sent even for a frame that was not delivered, so the camera gets every
        // slot back. The low 32 bits of frameId let the camera ignore a release for a slot it has
        // since refilled.
        const Request release{kOpRelease, 0, static_cast<int32_t>(notice.slot),
                              static_cast<int32_t>(notice.frameId & 0xFFFFFFFF)};
        SendMessage(m_sock, &release, sizeof release, kReplyWaitMs);
    }

    const VirtualCameraDescriptor m_desc;
    // Held for the handle's lifetime; closing it in the destructor ends the exclusive hold.
    const int m_lock;
    const int m_sock;
    std::thread m_reader;
    // Set only by the destructor, to end the reader loop.
    std::atomic<bool> m_stop{false};
    // Cleared only by the reader on exit; from then on Call answers kVideoDeviceNotConnected.
    std::atomic<bool> m_connected{true};

    mutable std::mutex m_lockState;  // guards m_size, m_nextId, m_waiting, m_replies
    std::condition_variable m_replied;
    FrameSize m_size;
    uint32_t m_nextId = 0;
    uint32_t m_waiting = 0;  // the request a call waits on (0: none)
    // Replies by id, each with its passed descriptor (-1 for none). At most the one reply the
    // current call waits for is held, and Call removes it.
    std::map<uint32_t, std::pair<ReplyMessage, int>> m_replies;

    mutable std::mutex m_lockCallback;  // guards m_callback and the ring; held while the callback runs
    FrameCallback m_callback;
    const uint8_t* m_ring = nullptr;
    uint32_t m_slots = 0;
    size_t m_slotSize = 0;
};

} // namespace

// Each camera has a socket named by its instance number here, with a ".desc" descriptor file
// beside it.
std::string VirtualVideoBusDirectory()
{
    return RunDirectory() + "/vvideo";
}

// One key=value line per field, with sizes such as "sizes=640x480,1280x720". The name comes last
// on its own line.
std::string FormatCameraDescriptor(const VirtualCameraDescriptor& d)
{
    char text[160];
    snprintf(text, sizeof text, "instance=%u\nvendor=%04x\nproduct=%04x\ninterface=%d\ninterfaces=%u\nmaker=%d\n",
             d.instance, d.vendorId, d.productId, d.interfaceNumber, d.interfaceCount, d.makerProperties ? 1 : 0);
    std::string s = text;
    s += "sizes=";
    for (size_t i = 0; i < d.sizes.size(); ++i)
        s += (i ? "," : "") + std::to_string(d.sizes[i].width) + "x" + std::to_string(d.sizes[i].height);
    s += "\nname=" + d.name + "\n";
    return s;
}

// Fills a local copy, so out changes only on success. Instance, vendor and product are required;
// the other keys keep their defaults when absent, and the callback accepts unknown keys.
bool ParseCameraDescriptor(const std::string& text, VirtualCameraDescriptor& out)
{
    VirtualCameraDescriptor d;
    bool haveInstance = false, haveVendor = false, haveProduct = false;
    const bool parsed = ParseKeyValues(text, [&](const std::string& key, const std::string& value) {
        uint32_t v = 0;
        if (key == "instance") {
            // Instance 0 is refused, as is any number above kMaxVirtualCameraInstance.
            if (!ParseNumber(value, 10, kMaxVirtualCameraInstance, v) || v == 0)
                return false;
            d.instance = v;
            haveInstance = true;
        } else if (key == "vendor" || key == "product") {
            if (!ParseNumber(value, 16, 0xFFFF, v))
                return false;
            (key == "vendor" ? d.vendorId : d.productId) = static_cast<uint16_t>(v);
            (key == "vendor" ? haveVendor : haveProduct) = true;
        } else if (key == "interface" || key == "interfaces") {
            if (!ParseNumber(value, 10, 0xFF, v) || (key == "interfaces" && v == 0))
                return false;
            if (key == "interface")
                d.interfaceNumber = static_cast<int>(v);
            else
                d.interfaceCount = v;
        } else if (key == "maker") {
            // Only 0 or 1 is accepted.
            if (!ParseNumber(value, 10, 1, v))
                return false;
            d.makerProperties = v == 1;
        } else if (key == "sizes") {
            // A bad sizes list fails the whole descriptor.
            return ParseSizes(value, d.sizes);
        } else if (key == "name") {
            if (!ValidText(value))
                return false;
            d.name = value;
        }
        return true;
    });
    if (!parsed || !haveInstance || !haveVendor || !haveProduct)
        return false;
    out = d;
    return true;
}

DeviceInfo VirtualCameraInfo(const VirtualCameraDescriptor& d)
{
    VideoIdentity id;
    id.vendorId = d.vendorId;
    id.productId = d.productId;
    id.interfaceNumber = d.interfaceNumber;
    id.interfaceCount = d.interfaceCount;
    // For example, instance 3 gives the instance part "0&3".
    id.instance = "0&" + std::to_string(d.instance);
    DeviceInfo info;
    info.backend = DeviceInfo::Backend::Virtual;
    info.node = SocketPathOf(d.instance);
    info.path = VideoDevicePath(id);
    info.friendlyName = d.name;
    info.vendorId = d.vendorId;
    info.productId = d.productId;
    info.interfaceNumber = d.interfaceNumber;
    return info;
}

std::vector<DeviceInfo> EnumerateVirtualCameras()
{
    std::vector<DeviceInfo> out;
    // A descriptor whose instance differs from the number ListDevices gives it is skipped, so the
    // socket path built from it agrees with where the camera listens.
    for (const auto& [instance, text] : ListDevices(VirtualVideoBusDirectory(), kMaxVirtualCameraInstance)) {
        VirtualCameraDescriptor desc;
        if (ParseCameraDescriptor(text, desc) && desc.instance == instance)
            out.push_back(VirtualCameraInfo(desc));
    }
    return out;
}

VideoStatus OpenVirtualCamera(const DeviceInfo& info, DeviceHandle& out)
{
    out.reset();
    int lockFd = -1, sock = -1;
    std::string text;
    // ConnectDevice's failure statuses are returned unchanged.
    const VideoStatus status = ConnectDevice(info.node, lockFd, sock, text);
    if (status != kVideoOk)
        return status;
    VirtualCameraDescriptor desc;
    // The sizes list comes from the descriptor text ConnectDevice returns, not from the
    // DeviceInfo. Text that does not parse is answered as a device that has gone, and both
    // descriptors are closed.
    if (!ParseCameraDescriptor(text, desc)) {
        ::close(sock);
        ::close(lockFd);
        return kVideoFileNotFound;
    }
    // The camera object takes over lockFd and sock and closes them in its destructor.
    out = std::make_shared<VirtualCamera>(info, std::move(desc), lockFd, sock);
    return kVideoOk;
}

// ---- the camera's end ------------------------------------------------------

bool VirtualCameraEndpoint::Plug(const VirtualCameraDescriptor& d)
{
    // Plug first unplugs any earlier camera, so a second Plug replaces it. The descriptor is
    // checked by formatting it and parsing it back, so a camera plugs only if its descriptor would
    // parse back; at least one size is required.
    Unplug();
    VirtualCameraDescriptor check;
    if (d.instance == 0 || d.instance > kMaxVirtualCameraInstance || d.sizes.empty() ||
        !ParseCameraDescriptor(FormatCameraDescriptor(d), check))
        return false;
    if (!MakeDirectory(VirtualVideoBusDirectory(), 0700))
        return false;
    // Every slot is as big as the largest offered frame, so any size the host picks fits. For
    // example, sizes 640x480 and 1280x720 give slots of 2764800 bytes.
    size_t largest = 0;
    for (const FrameSize& s : d.sizes)
        largest = std::max<size_t>(largest, static_cast<size_t>(s.width) * s.height * 3);
    // The ring is anonymous memory; its descriptor is what the start reply passes to the host.
    m_ring = ::memfd_create("vvideo-ring", MFD_CLOEXEC);
    if (m_ring < 0 || ::ftruncate(m_ring, static_cast<off_t>(largest * kRingSlots)) != 0) {
        Unplug();
        return false;
    }
    void* map = ::mmap(nullptr, largest * kRingSlots, PROT_READ | PROT_WRITE, MAP_SHARED, m_ring, 0);
    if (map == MAP_FAILED) {
        Unplug();
        return false;
    }
    m_ringMap = static_cast<uint8_t*>(map);
    m_slotSize = largest;
    m_desc = d;
    m_socketPath = SocketPathOf(d.instance);
    m_descPath = m_socketPath + ".desc";
    // The descriptor first, whole: whoever sees the socket appear finds it.
    if (!WriteFileByRename(m_descPath, FormatCameraDescriptor(d))) {
        Unplug();
        return false;
    }
    // If listening fails, the descriptor file just written is removed again.
    m_listen = ListenOn(m_socketPath);
    if (m_listen < 0) {
        ::unlink(m_descPath.c_str());
        Unplug();
        return false;
    }
    // A fresh plug has no frame size, so a start request is refused until the host sets one.
    m_size = {};
    return true;
}

void VirtualCameraEndpoint::Unplug()
{
    if (m_listen >= 0) {
        // The socket goes first: the removal is seen when it disappears.
        ::unlink(m_socketPath.c_str());
        ::unlink(m_descPath.c_str());
        // Passing nullptr makes the streaming-off notice go to the handler last given to Serve.
        DropConnection(nullptr);
        ::close(m_listen);
        m_listen = -1;
    }
    // The ring is released whether or not a socket existed, so Unplug also undoes a Plug that
    // failed partway.
    if (m_ringMap != nullptr)
        ::munmap(m_ringMap, m_slotSize * kRingSlots);
    m_ringMap = nullptr;
    if (m_ring >= 0)
        ::close(m_ring);
    m_ring = -1;
    m_slotSize = 0;
}

// Closing the connection also discards queued requests and frees every slot, since no release can
// come any more. A running stream is reported ended to the given handler, or else to m_handler.
void VirtualCameraEndpoint::DropConnection(VirtualCameraHandler* handler)
{
    if (m_conn >= 0) {
        ::close(m_conn);
        m_conn = -1;
    }
    m_requests.clear();
    std::fill(std::begin(m_slotBusy), std::end(m_slotBusy), false);
    if (handler == nullptr)
        handler = m_handler;
    if (m_streaming) {
        m_streaming = false;
        if (handler != nullptr)
            handler->OnStreaming(false);
    }
}

void VirtualCameraEndpoint::AcceptPending(VirtualCameraHandler* handler)
{
    if (m_listen < 0)
        return;
    // Take the newest connection: a host that opens the camera again
    // replaces the earlier one.
    for (;;) {
        // Accepting loops until none is pending, and each new connection drops the one before it.
        const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0)
            break;
        DropConnection(handler);
        m_conn = c;
    }
}

// Accepts any new host and reads pending messages without waiting. False when there is no host or
// the host has closed.
bool VirtualCameraEndpoint::IsConnected()
{
    AcceptPending(nullptr);
    return m_conn >= 0 && ReadHost(nullptr, 0);
}

// Waits up to timeoutMs for input, then drains everything readable without blocking. Releases take
// effect at once, so slots free up between Serve calls. Other requests queue up to 64, and the
// rest are dropped. False only once the host connection is gone.
bool VirtualCameraEndpoint::ReadHost(VirtualCameraHandler* handler, uint32_t timeoutMs)
{
    if (m_conn < 0)
        return false;
    short revents = 0;
    // Nothing readable within the timeout, or a poll error, leaves the connection as it is.
    if (PollOne(m_conn, POLLIN, timeoutMs, revents) <= 0)
        return true;
    for (;;) {
        uint8_t buf[64];
        const ssize_t r = ::recv(m_conn, buf, sizeof buf, MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            DropConnection(handler);
            return false;
        }
        if (r != static_cast<ssize_t>(sizeof(Request)))
            continue;  // not a request of this bus: ignored
        Request q;
        std::memcpy(&q, buf, sizeof q);
        // A release frees its slot only when the index is in range and the low 32 bits match the
        // frame the slot last held.
        if (q.op == kOpRelease) {
            // A release left over from an earlier streaming run names a
            // frame the slot no longer holds.
            if (q.a >= 0 && static_cast<unsigned>(q.a) < kRingSlots &&
                static_cast<uint32_t>(q.b) == static_cast<uint32_t>(m_slotFrame[q.a] & 0xFFFFFFFF))
                m_slotBusy[q.a] = false;
        } else if (m_requests.size() < 64) {
            m_requests.emplace_back(buf, buf + r);
        }
    }
}

// Handles at most one queued request per call and returns right after it; with none, it waits
// until timeoutMs has passed. It remembers the handler for later connection drops.
void VirtualCameraEndpoint::Serve(VirtualCameraHandler& handler, uint32_t timeoutMs)
{
    m_handler = &handler;
    const auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        AcceptPending(&handler);
        if (!m_requests.empty()) {
            // The request is taken off the queue before it is handled.
            const std::vector<uint8_t> request = std::move(m_requests.front());
            m_requests.pop_front();
            HandleRequest(handler, request);
            return;
        }
        const int left = Remaining(end);
        if (m_listen < 0) {
            // Unplugged, the call still takes its full timeout, so a caller's loop keeps its pace.
            std::this_thread::sleep_for(std::chrono::milliseconds(left));  // unplugged: nobody to serve
            return;
        }
        if (m_conn >= 0) {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {m_conn, POLLIN, 0}};
            // The listening socket is polled too, so a host connecting ends the wait and is
            // accepted on the next round; only the connection's readiness leads to a read.
            if (::poll(p, 2, left) > 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                ReadHost(&handler, 0);
        } else {
            short revents = 0;
            PollOne(m_listen, POLLIN, static_cast<uint32_t>(left), revents);
        }
        // The loop keeps going until a request is queued or the time is up.
        if (m_requests.empty() && Remaining(end) == 0)
            return;
    }
}

// ReadHost queues only messages exactly one Request long, so the copy always has enough bytes.
void VirtualCameraEndpoint::HandleRequest(VirtualCameraHandler& handler, const std::vector<uint8_t>& bytes)
{
    Request q;
    std::memcpy(&q, bytes.data(), sizeof q);
    switch (q.op) {
    case kOpSetSize: {
        const FrameSize size{static_cast<uint32_t>(q.a), static_cast<uint32_t>(q.b)};
        // Only sizes listed in the descriptor are accepted.
        if (std::find(m_desc.sizes.begin(), m_desc.sizes.end(), size) == m_desc.sizes.end()) {
            Reply(q.id, kVideoNotSupported);
            return;
        }
        m_size = size;
        handler.OnFrameSize(size);
        Reply(q.id, kVideoOk);
        return;
    }
    case kOpStart:
        if (m_size.width == 0) {
            Reply(q.id, kVideoNotReady);
            return;
        }
        // The reply passes the ring's descriptor. If it cannot be sent, streaming does not begin.
        if (!Reply(q.id, kVideoOk, static_cast<int32_t>(kRingSlots), static_cast<int32_t>(m_slotSize), m_ring))
            return;
        // Every start, even one while already streaming, frees the slots and resets the counts;
        // the handler hears only of a change in state.
        std::fill(std::begin(m_slotBusy), std::end(m_slotBusy), false);
        m_sequence = 0;
        m_dropped = 0;
        if (!m_streaming) {
            m_streaming = true;
            handler.OnStreaming(true);
        }
        return;
    case kOpStop:
        // Stop is answered even when the camera was not streaming.
        Reply(q.id, kVideoOk);
        if (m_streaming) {
            m_streaming = false;
            handler.OnStreaming(false);
        }
        return;
    case kOpGetProperty:
    case kOpSetProperty: {
        // The set number is checked before it is cast to the enum.
        if (q.a != static_cast<int32_t>(PropertySet::VideoProcAmp) &&
            q.a != static_cast<int32_t>(PropertySet::CameraControl)) {
            Reply(q.id, kVideoInvalidParameter);
            return;
        }
        const PropertySet set = static_cast<PropertySet>(q.a);
        // The request's value and flags go to the handler, and whatever the handler leaves in them
        // goes back in the reply.
        int32_t value = q.c, flags = q.d;
        const VideoStatus status = q.op == kOpGetProperty ? handler.OnGetProperty(set, q.b, value, flags)
                                                          : handler.OnSetProperty(set, q.b, value, flags);
        Reply(q.id, status, value, flags);
        return;
    }
    case kOpGetMaker:
    case kOpSetMaker: {
        // Without maker properties, these requests are refused without reaching the handler.
        if (!m_desc.makerProperties) {
            Reply(q.id, kVideoNotSupported);
            return;
        }
        uint32_t value = static_cast<uint32_t>(q.b);
        const VideoStatus status = q.op == kOpGetMaker ? handler.OnGetMakerProperty(static_cast<uint32_t>(q.a), value)
                                                       : handler.OnSetMakerProperty(static_cast<uint32_t>(q.a), value);
        Reply(q.id, status, static_cast<int32_t>(value));
        return;
    }
    default:
        Reply(q.id, kVideoInvalidParameter);
        return;
    }
}

// Without a connection nothing is sent and the result is false. The reply is sent without waiting
// for room.
bool VirtualCameraEndpoint::Reply(uint32_t id, VideoStatus status, int32_t a, int32_t b, int fd)
{
    if (m_conn < 0)
        return false;
    ReplyMessage r;
    r.id = id;
    r.status = status;
    r.a = a;
    r.b = b;
    return SendMessage(m_conn, &r, sizeof r, 0, fd);
}

// Host messages are read first, so releases free their slots before one is chosen. A frame is
// taken only while streaming and only at exactly the current size.
bool VirtualCameraEndpoint::SendFrame(const uint8_t* data, size_t length, double sampleTime)
{
    if (!ReadHost(nullptr, 0) || !m_streaming || data == nullptr ||
        length != static_cast<size_t>(m_size.width) * m_size.height * 3 || length > m_slotSize)
        return false;
    unsigned slot = kRingSlots;
    // The search starts at m_nextSlot and wraps. For example, with m_nextSlot 2 and slots 2 and 3
    // busy, it goes on past them and wraps to 0 if needed.
    for (unsigned i = 0; i < kRingSlots; ++i) {
        const unsigned s = (m_nextSlot + i) % kRingSlots;
        if (!m_slotBusy[s]) {
            slot = s;
            break;
        }
    }
    // With every slot still held by the host, the frame is counted as dropped.
    if (slot == kRingSlots) {
        ++m_dropped;
        return false;
    }
    // The pixels are written before the notice goes out. The slot is marked busy only after a
    // successful send, so a failed send leaves it free.
    std::memcpy(m_ringMap + slot * m_slotSize, data, length);
    // m_frameId keeps counting across streaming runs (only m_sequence restarts), so a release from
    // an earlier run does not match.
    ++m_frameId;
    FrameNotice notice;
    notice.slot = slot;
    notice.frameId = m_frameId;
    notice.sequence = m_sequence;
    notice.width = m_size.width;
    notice.height = m_size.height;
    notice.length = length;
    notice.sampleTime = sampleTime;
    if (!SendMessage(m_conn, &notice, sizeof notice, 0)) {
        ++m_dropped;
        return false;
    }
    m_slotBusy[slot] = true;
    m_slotFrame[slot] = m_frameId;
    m_nextSlot = (slot + 1) % kRingSlots;
    // The sequence counts only frames the host was told of, so a dropped frame leaves no gap.
    ++m_sequence;
    return true;
}

} // namespace platform::video
