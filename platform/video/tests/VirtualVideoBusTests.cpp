/*
 * Drives the virtual video bus end to end inside a TempRoot: a camera endpoint plugs itself in,
 * and the host lists it, opens it by path, sets sizes and properties and receives frames through a
 * callback. Producer plays the camera on its own thread, serving requests and sending frames
 * filled with their sequence number. Seen records on the host side what each callback delivered,
 * so the tests can wait for frames and check them. The last test speaks the bus protocol by hand
 * over a listening socket to feed the host malformed replies and notices, then counts open
 * descriptors to show that every received descriptor was closed.
 */
#include "video/Video.h"
#include "video/VirtualVideoBus.h"
#include "video/VirtualVideoProtocol.h"

#include "Root.h"
#include "TempRoot.h"
#include "hid/BusFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace platform::video;
using platform::testing::TempRoot;

namespace {

// Describes a three-interface composite head at interface 0 with three sizes. The instance becomes
// the last part of the path, so the default 7 gives kPath7's "0&7".
VirtualCameraDescriptor Head2004(uint32_t instance = 7)
{
    VirtualCameraDescriptor d;
    d.instance = instance;
    d.vendorId = 0x0DB5;
    d.productId = 0x2004;
    d.interfaceNumber = 0;
    d.interfaceCount = 3;
    d.sizes = {{2048, 1536}, {1280, 960}, {64, 48}};
    d.name = "Document Camera";
    return d;
}

const std::string kPath7 =
    "\\\\?\\usb#vid_0db5&pid_2004&mi_00#0&7#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// A tiny camera on its own thread: answers requests, keeps properties in a
// table, and while streaming sends frames whose every byte is the frame's
// sequence number (mod 256).
class Producer : public VirtualCameraHandler {
public:
    // Plugs before the serving thread starts; each test asserts plugged before using the camera.
    explicit Producer(const VirtualCameraDescriptor& d)
    {
        plugged = endpoint.Plug(d);
        thread = std::thread([this] { Run(); });
    }
    ~Producer()
    {
        // Run checks stop on each pass of its loop, so the join returns soon after. A test that
        // already joined leaves the thread unjoinable, and the join is skipped.
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    void OnFrameSize(FrameSize size) override { sizes.push_back(size); }
    void OnStreaming(bool on) override { streamingChanges.push_back(on); }
    VideoStatus OnGetProperty(PropertySet set, int32_t property, int32_t& value, int32_t& flags) override
    {
        const auto it = table.find({set, property});
        if (it == table.end())
            return kVideoNotSupported;
        value = it->second.first;
        flags = it->second.second;
        return kVideoOk;
    }
    VideoStatus OnSetProperty(PropertySet set, int32_t property, int32_t value, int32_t flags) override
    {
        // Numbers above 9 are refused, so a test can watch the camera's kVideoNotSupported pass
        // back through the host (property 12).
        if (property > 9)
            return kVideoNotSupported;
        // Value and flags are stored as a pair, so a later get returns exactly what was set, as
        // the property test checks with 4 and kPropertyManual.
        table[{set, property}] = {value, flags};
        return kVideoOk;
    }
    VideoStatus OnGetMakerProperty(uint32_t number, uint32_t& value) override
    {
        // Answers three times the number, so the host's result can be traced: maker property 5
        // comes back as 15.
        value = number * 3;
        return kVideoOk;
    }

    // Only raises a flag. Run performs the unplug on its own thread, so only that thread touches
    // the endpoint.
    void Unplug() { unplug = true; }

    VirtualCameraEndpoint endpoint;
    bool plugged = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> unplug{false};
    std::thread thread;
    // Touched by the producer's thread only until it is joined.
    std::vector<FrameSize> sizes;
    std::vector<bool> streamingChanges;
    std::map<std::pair<PropertySet, int32_t>, std::pair<int32_t, int32_t>> table;

private:
    void Run()
    {
        std::vector<uint8_t> frame;
        while (!stop) {
            // exchange clears the flag as it reads it, so one request unplugs exactly once.
            if (unplug.exchange(false))
                endpoint.Unplug();
            // Answers pending host requests through this handler's callbacks before any frame goes
            // out, so a size change takes effect before the next frame.
            endpoint.Serve(*this, 5);
            if (!endpoint.IsStreaming())
                continue;
            const FrameSize s = endpoint.CurrentFrameSize();
            // The buffer follows the current size, so frames grow after a size change while
            // streaming. Every byte is FramesSent's low byte, which Seen compares with the
            // sequence the host reports; 300 frames sent gives bytes of 44.
            frame.assign(static_cast<size_t>(s.width) * s.height * 3,
                         static_cast<uint8_t>(endpoint.FramesSent() & 0xFF));
            endpoint.SendFrame(frame.data(), frame.size(), endpoint.FramesSent() / 30.0);
        }
    }
};

// What the host's callback saw.
struct Seen {
    // Guards every field below. The callback runs on a thread other than the test's, and the test
    // reads these fields under the same lock.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint64_t> sequences;
    bool allBytesMatch = true;
    FrameSize lastSize;

    FrameCallback Callback()
    {
        return [this](const Frame& f) {
            // A frame matches only if its length is exactly width*height*3 and every byte equals
            // its sequence's low byte. One mismatch clears allBytesMatch for good.
            bool same = f.length == static_cast<size_t>(f.width) * f.height * 3;
            for (size_t i = 0; same && i < f.length; ++i)
                same = f.data[i] == static_cast<uint8_t>(f.sequence & 0xFF);
            std::lock_guard<std::mutex> g(lock);
            allBytesMatch = allBytesMatch && same;
            sequences.push_back(f.sequence);
            lastSize = {f.width, f.height};
            changed.notify_all();
        };
    }
    bool WaitFrames(size_t count)
    {
        std::unique_lock<std::mutex> g(lock);
        // Counts all frames since the first callback, not since this call; the caller adds the
        // earlier total itself. It returns false after 20 s, so ASSERT_TRUE ends the test instead
        // of letting it hang.
        return changed.wait_for(g, std::chrono::seconds(20), [&] { return sequences.size() >= count; });
    }
};

} // namespace

TEST(VirtualVideoBus, descriptor_text_round_trips_and_rejects_bad_values)
{
    VirtualCameraDescriptor d = Head2004();
    d.makerProperties = true;
    VirtualCameraDescriptor back;
    // Format, parse and format again must give the same text, and makerProperties must survive the
    // trip.
    ASSERT_TRUE(ParseCameraDescriptor(FormatCameraDescriptor(d), back));
    EXPECT_EQ(FormatCameraDescriptor(back), FormatCameraDescriptor(d));
    EXPECT_TRUE(back.makerProperties);
    ASSERT_EQ(back.sizes.size(), 3u);
    EXPECT_EQ(back.sizes[1], (FrameSize{1280, 960}));

    const std::string good = FormatCameraDescriptor(d);
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"no product", "instance=1\nvendor=0db5\n"},
        {"instance too large", "instance=100000000\nvendor=0db5\nproduct=2004\n"},
        {"size without x", good + "sizes=1280\n"},
        {"size of zero", good + "sizes=0x960\n"},
        {"size too large", good + "sizes=8192x960\n"},
        {"seventeen sizes", good + "sizes=1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1\n"},
        {"maker flag 2", good + "maker=2\n"},
        {"control character in the name", good + "name=A\x07\n"},
        {"text too long", good + std::string(5000, '#')},
    };
    // Each text must be refused. The entries pin the limits: a missing product, an instance of
    // 100000000, a size without x, a zero or 8192-wide size, seventeen sizes, maker=2, a control
    // character in the name, and text padded by 5000 bytes.
    for (const auto& b : bad) {
        VirtualCameraDescriptor out;
        EXPECT_FALSE(ParseCameraDescriptor(b.text, out)) << b.name;
    }
}

TEST(VirtualVideoBus, plugged_camera_is_listed_opened_exclusively_and_streams_frames_to_the_callback)
{
    TempRoot root;
    Producer camera(Head2004());
    ASSERT_TRUE(camera.plugged);

    const std::vector<DeviceInfo> all = EnumerateVirtualCameras();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].path, kPath7);
    EXPECT_EQ(all[0].friendlyName, "Document Camera");

    DeviceHandle h, second;
    // The path is given in upper case and still opens, so matching ignores case. While h lives, a
    // second open is refused with kVideoSharingViolation.
    ASSERT_EQ(OpenPath("\\\\?\\USB#VID_0DB5&PID_2004&MI_00#0&7#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL", h),
              kVideoOk);
    EXPECT_EQ(OpenPath(kPath7, second), kVideoSharingViolation);

    std::vector<FrameSize> sizes;
    ASSERT_EQ(h->ListFrameSizes(sizes), kVideoOk);
    EXPECT_EQ(sizes.size(), 3u);
    Seen seen;
    // Until a size is chosen, streaming is refused and the current size reads 0x0. 640x480 is not
    // in the descriptor, so it is not supported.
    EXPECT_EQ(h->StartStreaming(seen.Callback()), kVideoNotReady);
    EXPECT_EQ(h->SetFrameSize(640, 480), kVideoNotSupported);
    EXPECT_EQ(h->CurrentFrameSize(), (FrameSize{0, 0}));
    ASSERT_EQ(h->SetFrameSize(64, 48), kVideoOk);
    EXPECT_EQ(h->CurrentFrameSize(), (FrameSize{64, 48}));

    ASSERT_EQ(h->StartStreaming(seen.Callback()), kVideoOk);
    EXPECT_TRUE(h->IsStreaming());
    ASSERT_TRUE(seen.WaitFrames(5));
    // A size change while streaming: frames of the new size follow.
    ASSERT_EQ(h->SetFrameSize(1280, 960), kVideoOk);
    // Reads the running total under the lock, so the wait below asks for three frames beyond those
    // already seen.
    size_t before = 0;
    {
        std::lock_guard<std::mutex> g(seen.lock);
        before = seen.sequences.size();
    }
    ASSERT_TRUE(seen.WaitFrames(before + 3));
    ASSERT_EQ(h->StopStreaming(), kVideoOk);
    EXPECT_FALSE(h->IsStreaming());
    {
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_TRUE(seen.allBytesMatch);
        EXPECT_EQ(seen.lastSize, (FrameSize{1280, 960}));
        // Sequences must strictly increase, including across the size change.
        for (size_t i = 1; i < seen.sequences.size(); ++i)
            EXPECT_GT(seen.sequences[i], seen.sequences[i - 1]);
    }
    // After the stop returned the callback never runs again.
    const size_t count = seen.sequences.size();
    // A 50 ms grace window: a callback that still ran after StopStreaming returned would raise the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> g(seen.lock);
    EXPECT_EQ(seen.sequences.size(), count);

    // Dropping the handle ends the exclusive open, so the same path opens again.
    h.reset();
    EXPECT_EQ(OpenPath(kPath7, second), kVideoOk);
}

TEST(VirtualVideoBus, properties_reach_the_camera_and_its_answers_come_back)
{
    TempRoot root;
    VirtualCameraDescriptor d = Head2004();
    Producer camera(d);
    ASSERT_TRUE(camera.plugged);
    DeviceHandle h;
    ASSERT_EQ(OpenPath(kPath7, h), kVideoOk);

    // The set reaches Producer::OnSetProperty, and the get reads its table back.
    ASSERT_EQ(h->SetProperty(PropertySet::VideoProcAmp, kProcAmpBacklightCompensation, 4, kPropertyManual), kVideoOk);
    int32_t value = 0, flags = 0;
    ASSERT_EQ(h->GetProperty(PropertySet::VideoProcAmp, kProcAmpBacklightCompensation, value, flags), kVideoOk);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(flags, kPropertyManual);
    // Exposure was never set, so the producer's table lookup misses and its kVideoNotSupported
    // reaches the host.
    EXPECT_EQ(h->GetProperty(PropertySet::CameraControl, kCameraExposure, value, flags), kVideoNotSupported);
    EXPECT_EQ(h->SetProperty(PropertySet::CameraControl, 12, 1, kPropertyManual), kVideoNotSupported);
    // This camera has no maker's property set: the bus answers for it.
    uint32_t maker = 0;
    EXPECT_EQ(h->GetMakerProperty(1, maker), kVideoNotSupported);
    // The first handle is closed and its camera unplugged before the second camera plugs in.
    h.reset();
    camera.Unplug();

    // The older head has the set.
    d.instance = 8;
    // The new instance gives the second camera its own path ending in 0&8, which the open below
    // uses.
    d.productId = 0x1003;
    d.makerProperties = true;
    Producer older(d);
    ASSERT_TRUE(older.plugged);
    ASSERT_EQ(OpenPath("\\\\?\\usb#vid_0db5&pid_1003&mi_00#0&8#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global", h),
              kVideoOk);
    ASSERT_EQ(h->GetMakerProperty(5, maker), kVideoOk);
    EXPECT_EQ(maker, 15u);
}

TEST(VirtualVideoBus, unplug_while_streaming_ends_streaming_and_every_call_answers_not_connected)
{
    TempRoot root;
    Producer camera(Head2004());
    ASSERT_TRUE(camera.plugged);
    DeviceHandle h;
    ASSERT_EQ(OpenPath(kPath7, h), kVideoOk);
    ASSERT_EQ(h->SetFrameSize(64, 48), kVideoOk);
    Seen seen;
    ASSERT_EQ(h->StartStreaming(seen.Callback()), kVideoOk);
    ASSERT_TRUE(seen.WaitFrames(2));

    // The producer thread performs the unplug, and the host learns of it later, so the loop polls
    // IsConnected for up to 20 s.
    camera.Unplug();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (h->IsConnected() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(h->IsConnected());
    EXPECT_FALSE(h->IsStreaming());
    int32_t value = 0, flags = 0;
    // Once disconnected, calls answer kVideoDeviceNotConnected, but StopStreaming still returns
    // kVideoOk.
    EXPECT_EQ(h->GetProperty(PropertySet::VideoProcAmp, kProcAmpGain, value, flags), kVideoDeviceNotConnected);
    EXPECT_EQ(h->SetFrameSize(64, 48), kVideoDeviceNotConnected);
    EXPECT_EQ(h->StopStreaming(), kVideoOk);
    EXPECT_TRUE(EnumerateVirtualCameras().empty());
    // Joined by hand so streamingChanges can be read without a race. The last change the camera
    // saw must be streaming off.
    camera.stop = true;
    camera.thread.join();
    ASSERT_FALSE(camera.streamingChanges.empty());
    EXPECT_FALSE(camera.streamingChanges.back());
}

TEST(VirtualVideoBus, host_checks_what_a_hostile_camera_sends_before_touching_the_ring)
{
    using namespace vvideo;
    TempRoot root;
    VirtualCameraDescriptor d = Head2004(9);
    d.sizes = {{4, 4}};
    // Builds the bus entry by hand: the directory, a descriptor file named after the socket path
    // plus ".desc", and a listening socket. This lets the thread below act as the camera itself.
    ASSERT_TRUE(platform::MakeDirectory(VirtualVideoBusDirectory(), 0700));
    const std::string socketPath = VirtualVideoBusDirectory() + "/9";
    ASSERT_TRUE(platform::hid::bus::WriteFileByRename(socketPath + ".desc", FormatCameraDescriptor(d)));
    const int listener = platform::hid::bus::ListenOn(socketPath);
    ASSERT_GE(listener, 0);

    // The camera: answers the size, then twice the start (first with a ring
    // smaller than it claims, then with a real one), then sends notices.
    std::atomic<bool> done{false};
    std::thread camera([&] {
        int conn = -1;
        // Retries accept up to 2000 times with 5 ms pauses, waiting for the host's open to
        // connect.
        for (int i = 0; i < 2000 && conn < 0; ++i) {
            conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(conn, 0);
        // The ring is 96 bytes: two slots of 48, and 48 bytes is one 4x4 BGR frame (4*4*3).
        const int ring = ::memfd_create("hostile", MFD_CLOEXEC);
        ASSERT_EQ(::ftruncate(ring, 2 * 48), 0);
        // A reply may carry the ring's descriptor. Each one the host receives but does not keep
        // must be closed, as the descriptor count at the end checks.
        auto reply = [&](uint32_t id, int32_t a, int32_t b, bool withRing) {
            ReplyMessage r;
            r.id = id;
            r.a = a;
            r.b = b;
            SendMessage(conn, &r, sizeof r, 5000, withRing ? ring : -1);
        };
        int starts = 0;
        while (!done) {
            pollfd p{conn, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            Request q;
            if (::recv(conn, &q, sizeof q, 0) != static_cast<ssize_t>(sizeof q))
                break;
            if (q.op == kOpSetSize || q.op == kOpStop)
                reply(q.id, 0, 0, false);
            // The first start's figures far exceed the 96-byte memfd. The second start's 2 and 48
            // match the memfd's 2*48 bytes.
            if (q.op == kOpStart && starts++ == 0)
                reply(q.id, 4, 1 << 20, true);  // claims 4 MiB
            else if (q.op == kOpStart)
                reply(q.id, 2, 48, true);
            // Notices go out only after the second start, so the refused first start never sees
            // any.
            if (q.op != kOpStart || starts < 2)
                continue;
            auto notice = [&](uint32_t slot, uint32_t w, uint32_t h, uint64_t length) {
                FrameNotice n;
                n.slot = slot;
                n.width = w;
                n.height = h;
                n.length = length;
                ::send(conn, &n, sizeof n, MSG_NOSIGNAL);
            };
            notice(5, 4, 4, 48);          // no such slot
            notice(0, 4, 4, 47);          // length not of the size
            notice(1, 100, 100, 30000);   // more than a slot holds
            const uint8_t garbage[3] = {1, 2, 3};
            ::send(conn, garbage, sizeof garbage, MSG_NOSIGNAL);
            // A thousand unrequested replies, each with a descriptor. Had the host kept the
            // replies or their descriptors, the count of open files would grow by about a
            // thousand.
            for (uint32_t id = 100; id < 1100; ++id)
                reply(id, 0, 0, true);    // answers nobody asked for, with descriptors: dropped
            notice(1, 4, 4, 48);          // the one good frame
        }
        ::close(ring);
        ::close(conn);
    });

    // Counts entries in /proc/self/fd, this process's open descriptors. The iterator's own
    // descriptor is counted by every call alike, so comparisons between calls hold.
    const auto openFiles = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    const size_t filesBefore = openFiles();
    DeviceHandle h;
    ASSERT_EQ(OpenPath("\\\\?\\usb#vid_0db5&pid_2004&mi_00#0&9#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global", h),
              kVideoOk);
    ASSERT_EQ(h->SetFrameSize(4, 4), kVideoOk);
    Seen seen;
    // The oversized ring claim makes the first start fail and leaves the handle not streaming. The
    // second start, with a ring that fits, succeeds.
    EXPECT_EQ(h->StartStreaming(seen.Callback()), kVideoGenFailure);
    EXPECT_FALSE(h->IsStreaming());
    ASSERT_EQ(h->StartStreaming(seen.Callback()), kVideoOk);
    ASSERT_TRUE(seen.WaitFrames(1));
    // Waits another 100 ms so that any frame let through by the bad notices would have arrived.
    // Exactly one 4x4 frame, from slot 1, must be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_EQ(seen.sequences.size(), 1u);
        EXPECT_EQ(seen.lastSize, (FrameSize{4, 4}));
    }
    // The malformed input did not cost the connection.
    EXPECT_TRUE(h->IsConnected());
    // The answers nobody asked for were not kept, nor their descriptors.
    EXPECT_LT(openFiles(), filesBefore + 10);
    // The camera thread stops and closes its ends first. Then dropping the handle must bring the
    // count back to where it started.
    done = true;
    camera.join();
    h.reset();
    // Every descriptor the camera sent was closed again.
    EXPECT_EQ(openFiles(), filesBefore);
    ::close(listener);
}
