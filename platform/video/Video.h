// The camera layer: the present video capture devices, each named by a
// Windows-style device path, opened exclusively, switched to an exact frame
// size, adjusted through its camera-control and video-proc-amp properties
// (and the maker's own property set on the head without a HID channel), and
// streamed: every frame reaches one callback as packed 24-bit BGR, rows
// bottom-up (the first bytes are the bottom row), width x 3 bytes a row, no
// padding, the layout a capture graph's RGB24 sample buffer has.
//
// Two backends sit side by side behind this header:
//   - V4L2 through libudev (V4l2Backend.cpp): the machine's real cameras,
//     YUYV or MJPEG turned into BGR on the streaming thread (its calls on the
//     kernel go through DeviceSystem.h, so tests run it against a model);
//   - the virtual video bus (VirtualVideoBus.h): simulated cameras in
//     <root>/run/vvideo/, for tests and the demo (camsim plugs them).
// Enumeration lists the V4L2 devices first, then the virtual ones; both follow
// the same path rules (VideoPaths.h).
//
// Calls answer with the Win32 error codes the system logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::video {

using VideoStatus = uint32_t;
constexpr VideoStatus kVideoOk = 0;                    // ERROR_SUCCESS
constexpr VideoStatus kVideoFileNotFound = 2;          // ERROR_FILE_NOT_FOUND: no such device
constexpr VideoStatus kVideoAccessDenied = 5;          // ERROR_ACCESS_DENIED
constexpr VideoStatus kVideoGenFailure = 31;           // ERROR_GEN_FAILURE: any other system or device error
constexpr VideoStatus kVideoSharingViolation = 32;     // ERROR_SHARING_VIOLATION: another opener holds it
constexpr VideoStatus kVideoNotSupported = 50;         // ERROR_NOT_SUPPORTED: no such property or size
constexpr VideoStatus kVideoInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
constexpr VideoStatus kVideoNotReady = 21;             // ERROR_NOT_READY: no format set yet
constexpr VideoStatus kVideoDeviceNotConnected = 1167; // ERROR_DEVICE_NOT_CONNECTED: unplugged
constexpr VideoStatus kVideoTimeout = 1460;            // ERROR_TIMEOUT: the device did not answer in time

// The system's text for a status; empty for a code it has none for.
std::string ErrorText(VideoStatus status);

// The video capture device interface class, the last part of a device path.
constexpr const char* kVideoClassGuid = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

// One present capture device, as enumeration finds it.
struct DeviceInfo {
    enum class Backend { V4l2, Virtual };
    Backend backend = Backend::V4l2;
    std::string node;          // /dev/videoN, or the socket path of a virtual camera
    std::string path;          // \\?\usb#vid_0db5&pid_2004&mi_00#0&7#{65e8773d-...}\global
    std::string friendlyName;  // the device's product name
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1;  // -1: not a USB interface
};

// A frame size the device offers.
struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const FrameSize& o) const { return width == o.width && height == o.height; }
};

// One frame as the callback sees it: a view into the backend's buffer, valid
// only during the call.
struct Frame {
    const uint8_t* data = nullptr;  // packed BGR, rows bottom-up
    size_t length = 0;              // width x height x 3
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t sequence = 0;          // counts from 0 at each start of streaming
    double sampleTime = 0;          // seconds since streaming started
};

// Runs on the backend's streaming thread, one frame at a time. It must not
// call StopStreaming, SetFormat or Close of the same device.
using FrameCallback = std::function<void(const Frame& frame)>;

// The two standard property sets of a capture device and their numbers.
enum class PropertySet { VideoProcAmp, CameraControl };

enum VideoProcAmpProperty : int32_t {
    kProcAmpBrightness = 0,
    kProcAmpContrast = 1,
    kProcAmpHue = 2,
    kProcAmpSaturation = 3,
    kProcAmpSharpness = 4,
    kProcAmpGamma = 5,
    kProcAmpColorEnable = 6,
    kProcAmpWhiteBalance = 7,
    kProcAmpBacklightCompensation = 8,
    kProcAmpGain = 9,
};

enum CameraControlProperty : int32_t {
    kCameraPan = 0,
    kCameraTilt = 1,
    kCameraRoll = 2,
    kCameraZoom = 3,
    kCameraExposure = 4,
    kCameraIris = 5,
    kCameraFocus = 6,
};

// Property flags: the device sets the value itself, or takes the one given.
constexpr int32_t kPropertyAuto = 1;
constexpr int32_t kPropertyManual = 2;

// An open capture device, held exclusively. The calls other than the frame
// callback come from one thread at a time (the engine's runner); the callback
// runs on the backend's own streaming thread.
class Device {
public:
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceInfo& Info() const { return m_info; }

    // The frame sizes the device offers, each once, in the device's order.
    virtual VideoStatus ListFrameSizes(std::vector<FrameSize>& out) = 0;

    // Switches to exactly width x height. kVideoNotSupported when the device
    // has no such size; the running size is then unchanged. A device that is
    // streaming stops, switches and streams again with the same callback.
    virtual VideoStatus SetFrameSize(uint32_t width, uint32_t height) = 0;

    // The size frames come in; 0 x 0 before SetFrameSize succeeded.
    virtual FrameSize CurrentFrameSize() const = 0;

    // One property of a standard set: its value and flags (kPropertyAuto or
    // kPropertyManual). kVideoNotSupported when the device lacks it.
    virtual VideoStatus GetProperty(PropertySet set, int32_t property, int32_t& value, int32_t& flags) = 0;
    virtual VideoStatus SetProperty(PropertySet set, int32_t property, int32_t value, int32_t flags) = 0;

    // The maker's own property set, on the head without a HID channel: a
    // 32-bit value per property number. kVideoNotSupported on a device that
    // does not have the set.
    virtual VideoStatus GetMakerProperty(uint32_t number, uint32_t& value) = 0;
    virtual VideoStatus SetMakerProperty(uint32_t number, uint32_t value) = 0;

    // Starts delivering frames to `callback` (a frame size must be set:
    // kVideoNotReady otherwise). Streaming already: the callback is replaced.
    virtual VideoStatus StartStreaming(FrameCallback callback) = 0;

    // Stops delivering; when it returns the callback is not running and will
    // not run again. kVideoOk also when it was not streaming.
    virtual VideoStatus StopStreaming() = 0;

    virtual bool IsStreaming() const = 0;

    // False once the device has gone; every call then answers
    // kVideoDeviceNotConnected and streaming has ended.
    virtual bool IsConnected() const = 0;

protected:
    explicit Device(DeviceInfo info) : m_info(std::move(info)) {}
    DeviceInfo m_info;
};

// An open device: closed (streaming stopped first) when the last holder lets
// it go.
using DeviceHandle = std::shared_ptr<Device>;

// Every present capture device: V4L2 devices, then the virtual bus.
std::vector<DeviceInfo> EnumerateDevices();

// Opens an enumerated device exclusively. kVideoSharingViolation while
// another opener holds it; kVideoFileNotFound when it has gone;
// kVideoAccessDenied without the right to open it.
VideoStatus OpenDevice(const DeviceInfo& info, DeviceHandle& out);

// Opens the device whose path equals `path` (any letter case).
VideoStatus OpenPath(const std::string& path, DeviceHandle& out);

} // namespace platform::video
