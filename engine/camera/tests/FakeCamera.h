// A camera on the virtual video bus, for the camera's tests: it offers the
// sizes it is given, records the properties it is set, answers the maker's
// property set from a table (when it has one) and streams, while the host
// wants frames, the frame a test puts up, again and again.
#pragma once

#include "FakeHead.h"

#include "video/VirtualVideoBus.h"

#include <map>

// The bus calls the private overrides on the camera's own thread, inside Serve; every table they
// touch is shared with the test's thread under m_lock, and the flags are atomics.
class FakeCamera : private platform::video::VirtualCameraHandler {
public:
    using FrameSize = platform::video::FrameSize;
    using PropertySet = platform::video::PropertySet;
    using VideoStatus = platform::video::VideoStatus;
    // Makes the frame of a size (packed BGR, bottom-up).
    using Painter = std::function<std::vector<uint8_t>(FrameSize size)>;

    static constexpr uint32_t kInstance = 77;

    // The descriptor is filled before the thread starts because Run plugs it first, and the thread
    // is started in the body, so every member exists already. Product 0x1003 is described with one
    // interface and any other with three. The constructor returns once the plug is reported.
    FakeCamera(uint16_t productId, std::vector<FrameSize> sizes, bool makerProperties = false)
    {
        m_desc.instance = kInstance;
        m_desc.vendorId = 0x0DB5;
        m_desc.productId = productId;
        m_desc.interfaceNumber = 0;
        m_desc.interfaceCount = productId == 0x1003 ? 1 : 3;
        m_desc.sizes = std::move(sizes);
        m_desc.makerProperties = makerProperties;
        m_desc.name = "document camera";
        m_thread = std::thread([this] { Run(); });
        e2e::WaitUntil([&] { return m_plugged.load(); });
    }
    // m_stop ends Run's loop on its next pass, and the join waits for that; the endpoint is a
    // local of Run, so it goes with the thread.
    ~FakeCamera()
    {
        m_stop = true;
        m_thread.join();
    }

    // Bumping the generation makes Run repaint on its next streaming pass even when the size is
    // unchanged.
    void SetPainter(Painter p)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_painter = std::move(p);
        ++m_painterGeneration;
    }
    // Maker properties (number -> value); a number missing is refused.
    void SetMakerProperty(uint32_t number, uint32_t value)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_maker[number] = value;
    }
    void DropMakerProperty(uint32_t number)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_maker.erase(number);
    }
    std::map<uint32_t, uint32_t> MakerProperties()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_maker;
    }
    // The last value set of a standard property; -1 when never set.
    int32_t Property(PropertySet set, int32_t property)
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_props.find({static_cast<int>(set), property});
        return it == m_props.end() ? -1 : it->second;
    }
    FrameSize Size()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_size;
    }
    bool Streaming() const { return m_streaming.load(); }
    int StreamStarts() const { return m_starts.load(); }
    // Only asks Run to unplug and then waits; the camera is never plugged in again, and Run idles
    // until destruction.
    void Unplug()
    {
        m_unplug = true;
        e2e::WaitUntil([&] { return !m_plugged.load(); });
    }

private:
    void OnFrameSize(FrameSize size) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_size = size;
    }
    // m_starts counts each call with on true, so a stream that is stopped and restarted counts
    // twice.
    void OnStreaming(bool on) override
    {
        m_streaming = on;
        if (on)
            ++m_starts;
    }
    // A property never set reads back as 0 to the host, though Property reports it as -1; the
    // flags are always manual.
    VideoStatus OnGetProperty(PropertySet set, int32_t property, int32_t& value, int32_t& flags) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_props.find({static_cast<int>(set), property});
        value = it == m_props.end() ? 0 : it->second;
        flags = platform::video::kPropertyManual;
        return platform::video::kVideoOk;
    }
    VideoStatus OnSetProperty(PropertySet set, int32_t property, int32_t value, int32_t) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_props[{static_cast<int>(set), property}] = value;
        return platform::video::kVideoOk;
    }
    // A number missing from the table fails and leaves value unchanged, which is how a test makes
    // the maker's set refuse one property.
    VideoStatus OnGetMakerProperty(uint32_t number, uint32_t& value) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_maker.find(number);
        if (it == m_maker.end())
            return platform::video::kVideoGenFailure;
        value = it->second;
        return platform::video::kVideoOk;
    }
    VideoStatus OnSetMakerProperty(uint32_t number, uint32_t value) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_maker[number] = value;
        return platform::video::kVideoOk;
    }

    void Run()
    {
        platform::video::VirtualCameraEndpoint end;
        m_plugged = end.Plug(m_desc);
        std::vector<uint8_t> frame;
        // generation starts at ~0 while m_painterGeneration starts at 0, so the first streaming
        // pass always takes the painter.
        uint64_t generation = ~0ull;
        FrameSize painted;
        double t = 0;
        while (!m_stop) {
            if (m_unplug && end.IsPlugged()) {
                end.Unplug();
                m_plugged = false;
            }
            if (!end.IsPlugged()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // This object is given to Serve as its handler, so the overrides above run here,
            // between the checks for stop and unplug.
            end.Serve(*this, 5);
            if (!end.IsStreaming())
                continue;
            Painter painter;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // The painter is copied here and called outside the lock, so a slow painter never
                // holds up the test's calls; it is fetched only when the painter or the asked size
                // has changed, and otherwise the last frame is sent again.
                if (generation != m_painterGeneration || !(painted == m_size)) {
                    painter = m_painter;
                    generation = m_painterGeneration;
                    painted = m_size;
                }
            }
            if (painter)
                frame = painter(painted);
            // A frame is sent only when it holds exactly width x height x 3 bytes, e.g. 640 x 480
            // gives 921600; an unset painter after a size change sends nothing. The time advances
            // by 1/30 before each send, so the first frame carries about 0.0333.
            if (frame.size() == static_cast<size_t>(painted.width) * painted.height * 3 && !frame.empty())
                end.SendFrame(frame.data(), frame.size(), t += 1.0 / 30);
        }
    }

    platform::video::VirtualCameraDescriptor m_desc;
    std::mutex m_lock;
    Painter m_painter;
    uint64_t m_painterGeneration = 0;
    std::map<uint32_t, uint32_t> m_maker;
    std::map<std::pair<int, int32_t>, int32_t> m_props;
    FrameSize m_size;
    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_starts{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unplug{false};
    std::atomic<bool> m_plugged{false};
    std::thread m_thread;
};
