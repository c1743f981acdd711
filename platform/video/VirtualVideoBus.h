// The virtual video bus: the stand-in for USB cameras in tests and the demo.
// Each simulated camera is two files in <root>/run/vvideo/ (mode 0700):
//   N.desc  its descriptor, "key=value" lines (written first, by rename);
//   N       a Unix seqpacket socket on which the camera listens.
// N is the camera's instance number (1 to 99999999); its device path carries
// "0&N" as instance part, as on the virtual HID bus.
//
// On the socket the host sends requests (set the frame size, start and stop
// streaming, get and set a property) and the camera answers each with one
// reply; while streaming the camera also sends a notice per frame. Frames
// themselves lie in a ring of slots in a memfd that the camera hands over
// (SCM_RIGHTS) with its reply to the start request: each slot holds one frame
// in the layout of Video.h (packed BGR, bottom-up); a notice names the slot,
// and the host gives the slot back once its callback has returned, so the
// camera never writes a slot the host is reading (with no free slot the frame
// is dropped, as a real camera drops frames nobody takes).
//
// The host holds the descriptor file's flock while it has the camera open,
// which makes the open exclusive. A camera takes the newest connection and
// drops an older one; a dropped or unplugged connection ends the host's
// streaming, and its calls then answer kVideoDeviceNotConnected.
#pragma once

#include "video/Video.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace platform::video {

struct VirtualCameraDescriptor {
    uint32_t instance = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = 0;
    unsigned interfaceCount = 1;
    std::vector<FrameSize> sizes;  // the frame sizes offered, at most 16, each at most 4096 x 4096
    bool makerProperties = false;  // the maker's own property set is there
    std::string name;              // at most 126 characters, no control characters
};

constexpr uint32_t kMaxVirtualCameraInstance = 99999999;

// <root>/run/vvideo
std::string VirtualVideoBusDirectory();

// The descriptor file's text, and its reading back. Parse is false for a text
// that lacks an id, has a value out of range or is longer than 4096 bytes.
std::string FormatCameraDescriptor(const VirtualCameraDescriptor& d);
bool ParseCameraDescriptor(const std::string& text, VirtualCameraDescriptor& d);

// The camera as enumeration lists it.
DeviceInfo VirtualCameraInfo(const VirtualCameraDescriptor& d);

// The virtual cameras present (descriptor and socket both there), by instance.
std::vector<DeviceInfo> EnumerateVirtualCameras();

// Opens a virtual camera (see OpenDevice in Video.h).
VideoStatus OpenVirtualCamera(const DeviceInfo& info, DeviceHandle& out);

// What a simulated camera does with the host's requests. Calls come from the
// thread that runs VirtualCameraEndpoint::Serve.
class VirtualCameraHandler {
public:
    virtual ~VirtualCameraHandler() = default;
    // The frame size was switched (the endpoint checked it is offered).
    virtual void OnFrameSize(FrameSize size) { (void)size; }
    // Streaming started or stopped (by request or because the host went).
    virtual void OnStreaming(bool on) { (void)on; }
    virtual VideoStatus OnGetProperty(PropertySet set, int32_t property, int32_t& value, int32_t& flags)
    {
        (void)set, (void)property, (void)value, (void)flags;
        return kVideoNotSupported;
    }
    virtual VideoStatus OnSetProperty(PropertySet set, int32_t property, int32_t value, int32_t flags)
    {
        (void)set, (void)property, (void)value, (void)flags;
        return kVideoNotSupported;
    }
    virtual VideoStatus OnGetMakerProperty(uint32_t number, uint32_t& value)
    {
        (void)number, (void)value;
        return kVideoNotSupported;
    }
    virtual VideoStatus OnSetMakerProperty(uint32_t number, uint32_t value)
    {
        (void)number, (void)value;
        return kVideoNotSupported;
    }
};

// The camera's end of the bus, used by the simulator and by tests. Not
// thread-safe: one thread drives it.
class VirtualCameraEndpoint {
public:
    static constexpr unsigned kRingSlots = 4;

    VirtualCameraEndpoint() = default;
    ~VirtualCameraEndpoint()
    {
        m_handler = nullptr;
        Unplug();
    }
    VirtualCameraEndpoint(const VirtualCameraEndpoint&) = delete;
    VirtualCameraEndpoint& operator=(const VirtualCameraEndpoint&) = delete;

    // Writes the descriptor, makes the frame ring (slots for the largest size
    // offered) and starts listening: the camera is present. A plugged
    // endpoint is unplugged first. False when the bus directory, the files or
    // the ring cannot be made, or the descriptor is invalid.
    bool Plug(const VirtualCameraDescriptor& d);

    // Removes the camera: the host's open handle sees it disconnected. The
    // handler Serve was last given must still exist (it hears streaming end).
    void Unplug();

    bool IsPlugged() const { return m_listen >= 0; }
    // True while a host has the camera open.
    bool IsConnected();

    // Takes the host's requests for at most timeoutMs (returning as soon as
    // one was answered), calling the handler for each. Unplugged, it only
    // waits.
    void Serve(VirtualCameraHandler& handler, uint32_t timeoutMs);

    bool IsStreaming() const { return m_streaming; }
    FrameSize CurrentFrameSize() const { return m_size; }

    // Puts one frame of the current size (packed BGR, bottom-up, exactly
    // width x height x 3 bytes) into a free slot and tells the host. False
    // when not streaming, the length is wrong, or no slot is free (dropped).
    bool SendFrame(const uint8_t* data, size_t length, double sampleTime);

    // Frames put into the ring since the last start, and frames dropped.
    uint64_t FramesSent() const { return m_sequence; }
    uint64_t FramesDropped() const { return m_dropped; }

    const VirtualCameraDescriptor& Descriptor() const { return m_desc; }

private:
    void AcceptPending(VirtualCameraHandler* handler);
    void DropConnection(VirtualCameraHandler* handler);
    // Reads what the host has sent without waiting: slot releases are taken
    // at once, requests kept for Serve. False when the host has gone.
    bool ReadHost(VirtualCameraHandler* handler, uint32_t timeoutMs);
    void HandleRequest(VirtualCameraHandler& handler, const std::vector<uint8_t>& request);
    bool Reply(uint32_t id, VideoStatus status, int32_t a = 0, int32_t b = 0, int fd = -1);

    VirtualCameraDescriptor m_desc;
    std::string m_socketPath;
    std::string m_descPath;
    int m_listen = -1;
    int m_conn = -1;
    int m_ring = -1;              // memfd
    uint8_t* m_ringMap = nullptr; // mapped slots
    size_t m_slotSize = 0;
    bool m_slotBusy[kRingSlots] = {};
    uint64_t m_slotFrame[kRingSlots] = {};  // the id of the frame each slot holds
    uint64_t m_frameId = 0;
    unsigned m_nextSlot = 0;
    std::deque<std::vector<uint8_t>> m_requests;  // read, not yet answered
    VirtualCameraHandler* m_handler = nullptr;    // the one Serve was last given
    bool m_streaming = false;
    FrameSize m_size;
    uint64_t m_sequence = 0;
    uint64_t m_dropped = 0;
};

} // namespace platform::video
