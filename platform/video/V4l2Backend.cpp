/*
 * Drives V4L2 capture nodes. EnumerateV4l2Devices lists the capture-capable video4linux nodes, and
 * OpenV4l2Device takes one exclusively with flock and wraps its fd in a V4l2Device. The device
 * object lists discrete sizes, applies a format with S_FMT, and maps properties to V4L2 controls,
 * or to UVC queries for roll and the maker's extension unit. Streaming uses mmap buffers drained
 * by a worker thread, which converts each frame to bottom-up BGR and passes it to the callback. A
 * frame size must be set before StartStreaming. Once errno shows the device is gone, m_connected
 * stays false and calls answer kVideoDeviceNotConnected.
 */
#include "video/V4l2Backend.h"

#include "DeviceSystem.h"
#include "video/V4l2Formats.h"
#include "video/VideoPaths.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace platform::video {

namespace {

// The number of mmap buffers asked for; StartLocked then uses whatever count the driver grants.
constexpr unsigned kBuffers = 4;
constexpr size_t kMakerBufferSize = 36;  // the maker's property buffer: number at 16, value at 24
constexpr uint8_t kMakerSelector = 1;

// The maker's property set {3DC2E820-4713-11D2-BA41-00A0C90D2B05} as a UVC
// descriptor holds a GUID (first three fields little-endian).
constexpr uint8_t kMakerGuid[16] = {0x20, 0xE8, 0xC2, 0x3D, 0x13, 0x47, 0xD2, 0x11,
                                    0xBA, 0x41, 0x00, 0xA0, 0xC9, 0x0D, 0x2B, 0x05};

// Retries calls interrupted by a signal, so EINTR never reads as a failure; errno from the last
// attempt is left for FromErrno.
int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = Devices().Ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Maps errno to a status; for example, EBUSY gives kVideoSharingViolation, and any code not listed
// gives kVideoGenFailure. The not-connected group is what Gone uses to mark the device lost.
VideoStatus FromErrno(int e)
{
    switch (e) {
    case ENODEV:
    case ENXIO:
    case EIO:
    case ESHUTDOWN: return kVideoDeviceNotConnected;
    case ENOENT: return kVideoFileNotFound;
    case EACCES:
    case EPERM: return kVideoAccessDenied;
    case EINVAL:
    case ENOTTY:
    case ERANGE: return kVideoNotSupported;
    case EBUSY: return kVideoSharingViolation;
    default: return kVideoGenFailure;
    }
}

// Owns the opened fd, which it closes on destruction; m_lock serialises format and buffer changes
// against the streaming thread's setup and teardown.
class V4l2Device : public Device {
public:
    V4l2Device(DeviceInfo info, int fd, UvcUnits units) : Device(std::move(info)), m_fd(fd), m_units(units) {}

    ~V4l2Device() override
    {
        // Streaming stops first, so the thread is joined and the buffers are unmapped before the
        // fd closes.
        StopStreaming();
        Devices().Close(m_fd);  // releases the flock
    }

    VideoStatus ListFrameSizes(std::vector<FrameSize>& out) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The list is left empty when enumeration fails.
        out.clear();
        std::vector<FormatOffer> offers;
        const VideoStatus status = Offers(offers);
        if (status == kVideoOk)
            out = SizesOf(offers);
        return status;
    }

    VideoStatus SetFrameSize(uint32_t width, uint32_t height) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<FormatOffer> offers;
        VideoStatus status = Offers(offers);
        FormatOffer chosen;
        if (status != kVideoOk)
            return status;
        // A size not offered in a convertible discrete format is refused before the driver is
        // touched.
        if (!ChooseOffer(offers, width, height, chosen))
            return kVideoNotSupported;
        // The driver refuses a new format while buffers are allocated: a
        // streaming device stops, switches and starts again.
        FrameCallback callback = m_streaming ? m_callback : nullptr;
        if (callback)
            StopLocked();
        status = ApplyFormat(width, height, chosen.fourcc);
        // ApplyFormat's refusal leaves m_size at the running size, so it can be reapplied.
        if (status != kVideoOk && m_size.width != 0 && m_connected) {
            // The driver applied a size of its own: the running size is put
            // back, so that a refused switch leaves the camera as it was.
            const FrameSize running = m_size;
            // If even the old size cannot be reapplied, the size is cleared; StartStreaming then
            // answers kVideoNotReady and no restart happens.
            if (ApplyFormat(running.width, running.height, m_fourcc) != kVideoOk)
                m_size = {};
        } else if (status != kVideoOk) {
            m_size = {};
        }
        // Restarts only with a size in place, either the new one or the restored one.
        if (callback && m_size.width != 0) {
            const VideoStatus restarted = StartLocked(std::move(callback));
            // A format error wins over the restart's result. For example, a refused switch with a
            // successful restore returns kVideoNotSupported while the stream runs on at the old
            // size.
            if (status == kVideoOk)
                status = restarted;
        }
        return status;
    }

    FrameSize CurrentFrameSize() const override
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_size;
    }

    VideoStatus GetProperty(PropertySet set, int32_t property, int32_t& value, int32_t& flags) override
    {
        if (!m_connected)
            return kVideoDeviceNotConnected;
        if (set == PropertySet::CameraControl && property == kCameraRoll)
            return Roll(false, value, flags);
        const ControlMap map = ControlOfProperty(set, property);
        if (map.value == 0)
            return kVideoNotSupported;
        v4l2_control c{map.value, 0};
        if (Ioctl(m_fd, VIDIOC_G_CTRL, &c) < 0)
            return Gone(FromErrno(errno));
        value = c.value;
        // Reports automatic only when an auto control exists, can be read, and holds the "device
        // sets it" value. For exposure, only aperture priority counts as automatic, and a failed
        // read of the auto control leaves the flags manual.
        flags = kPropertyManual;
        v4l2_control a{map.automatic, 0};
        if (map.automatic != 0 && Ioctl(m_fd, VIDIOC_G_CTRL, &a) == 0 && a.value == AutoControlValue(map.automatic, true))
            flags = kPropertyAuto;
        return kVideoOk;
    }

    VideoStatus SetProperty(PropertySet set, int32_t property, int32_t value, int32_t flags) override
    {
        if (!m_connected)
            return kVideoDeviceNotConnected;
        // The flags must be exactly one of the two values; combinations are refused.
        if (flags != kPropertyAuto && flags != kPropertyManual)
            return kVideoInvalidParameter;
        if (set == PropertySet::CameraControl && property == kCameraRoll)
            return Roll(true, value, flags);
        const ControlMap map = ControlOfProperty(set, property);
        if (map.value == 0)
            return kVideoNotSupported;
        const bool automatic = flags == kPropertyAuto;
        if (map.automatic != 0) {
            v4l2_control a{map.automatic, AutoControlValue(map.automatic, automatic)};
            // The auto control is written first in both directions. When switching to manual, a
            // failed write is ignored and the value is still written.
            if (Ioctl(m_fd, VIDIOC_S_CTRL, &a) < 0 && automatic)
                return Gone(FromErrno(errno));
        } else if (automatic) {
            // Automatic is requested for a property with no auto control.
            return kVideoNotSupported;
        }
        // In automatic mode the given value is not written; the device chooses.
        if (automatic)
            return kVideoOk;
        v4l2_control c{map.value, value};
        return Ioctl(m_fd, VIDIOC_S_CTRL, &c) < 0 ? Gone(FromErrno(errno)) : kVideoOk;
    }

    VideoStatus GetMakerProperty(uint32_t number, uint32_t& value) override
    {
        // The property is named in the buffer, set, then read back.
        uint8_t buffer[kMakerBufferSize] = {};
        // The number is copied in host byte order at offset 16.
        std::memcpy(buffer + 16, &number, 4);
        VideoStatus status = MakerQuery(UVC_SET_CUR, buffer);
        if (status == kVideoOk)
            status = MakerQuery(UVC_GET_CUR, buffer);
        if (status == kVideoOk)
            std::memcpy(&value, buffer + 24, 4);
        return status;
    }

    VideoStatus SetMakerProperty(uint32_t number, uint32_t value) override
    {
        uint8_t buffer[kMakerBufferSize] = {};
        std::memcpy(buffer + 16, &number, 4);
        std::memcpy(buffer + 24, &value, 4);
        // A single SET_CUR carries both the number (offset 16) and the value (offset 24).
        return MakerQuery(UVC_SET_CUR, buffer);
    }

    VideoStatus StartStreaming(FrameCallback callback) override
    {
        if (!callback)
            return kVideoInvalidParameter;
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_connected)
            return kVideoDeviceNotConnected;
        // No frame size has been applied yet, so there is no buffer size or converter input to
        // use.
        if (m_size.width == 0)
            return kVideoNotReady;
        // While already streaming, only the callback is swapped under m_callbackLock; the thread
        // delivers its next frame to the new one without a restart.
        if (m_streaming) {
            std::lock_guard<std::mutex> c(m_callbackLock);
            m_callback = std::move(callback);
            return kVideoOk;
        }
        return StartLocked(std::move(callback));
    }

    VideoStatus StopStreaming() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        // StopLocked does nothing when there is no thread, so this always answers kVideoOk.
        StopLocked();
        return kVideoOk;
    }

    // Reads the atomics without m_lock; the result is false after a disconnect even while the
    // thread flag is still set.
    bool IsStreaming() const override { return m_streaming && m_connected; }
    bool IsConnected() const override { return m_connected; }

private:
    VideoStatus Gone(VideoStatus status)
    {
        // Only the not-connected status flips the flag, and nothing in this class sets it back to
        // true.
        if (status == kVideoDeviceNotConnected)
            m_connected = false;
        return status;
    }

    // S_FMT of exactly width x height in that pixel format; the size the
    // driver confirmed counts, and another one is kVideoNotSupported (the
    // members then keep the running format).
    VideoStatus ApplyFormat(uint32_t width, uint32_t height, uint32_t fourcc)
    {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = width;
        f.fmt.pix.height = height;
        f.fmt.pix.pixelformat = fourcc;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        if (Ioctl(m_fd, VIDIOC_S_FMT, &f) < 0)
            return Gone(FromErrno(errno));
        // For example, asking for 1280x720 and getting 1280x960 back is refused, and the members
        // keep the running format.
        if (f.fmt.pix.width != width || f.fmt.pix.height != height || f.fmt.pix.pixelformat != fourcc)
            return kVideoNotSupported;
        m_size = {width, height};
        m_fourcc = fourcc;
        // The stride is at least width x 2, so the YUYV converter's stride check passes even when
        // the driver reports no bytesperline; for a width of 640 it is at least 1280.
        m_stride = std::max<size_t>(f.fmt.pix.bytesperline, static_cast<size_t>(width) * 2);
        return kVideoOk;
    }

    // Every discrete size of every pixel format, with its best frame rate.
    VideoStatus Offers(std::vector<FormatOffer>& offers)
    {
        if (!m_connected)
            return kVideoDeviceNotConnected;
        // Each level is capped at 64 entries, so a driver that never answers EINVAL cannot loop
        // forever.
        for (uint32_t i = 0; i < 64; ++i) {
            v4l2_fmtdesc fd{};
            fd.index = i;
            fd.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (Ioctl(m_fd, VIDIOC_ENUM_FMT, &fd) < 0)
                return errno == EINVAL ? kVideoOk : Gone(FromErrno(errno));
            for (uint32_t j = 0; j < 64; ++j) {
                v4l2_frmsizeenum fs{};
                fs.index = j;
                fs.pixel_format = fd.pixelformat;
                // A failing size query only ends that format's sizes; it is not an error.
                if (Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &fs) < 0 || fs.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                    break;  // stepwise sizes are not exact: not offered
                FormatOffer o;
                o.fourcc = fd.pixelformat;
                o.size = {fs.discrete.width, fs.discrete.height};
                for (uint32_t k = 0; k < 64; ++k) {
                    v4l2_frmivalenum fi{};
                    fi.index = k;
                    fi.pixel_format = fd.pixelformat;
                    fi.width = o.size.width;
                    fi.height = o.size.height;
                    if (Ioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &fi) < 0 || fi.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                        break;
                    // An interval is numerator/denominator seconds, so 1/30 gives 1000 x 30 / 1 =
                    // 30000 milli-fps. A zero numerator is skipped to avoid dividing by zero.
                    if (fi.discrete.numerator != 0)
                        o.maxMilliFps = std::max<uint32_t>(
                            o.maxMilliFps, static_cast<uint32_t>(1000ull * fi.discrete.denominator / fi.discrete.numerator));
                }
                // An offer is kept even when no discrete interval was found, with a rate of 0.
                offers.push_back(o);
            }
        }
        return kVideoOk;
    }

    // Runs with m_lock held and m_size set; m_size fixes the BGR buffer and what the thread
    // converts.
    VideoStatus StartLocked(FrameCallback callback)
    {
        v4l2_requestbuffers req{};
        req.count = kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(m_fd, VIDIOC_REQBUFS, &req) < 0)
            return Gone(FromErrno(errno));
        // The driver granted no buffers.
        if (req.count == 0)
            return kVideoGenFailure;
        m_maps.clear();
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            void* p = MAP_FAILED;
            if (Ioctl(m_fd, VIDIOC_QUERYBUF, &b) == 0)
                p = Devices().Mmap(b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
            if (p == MAP_FAILED || Ioctl(m_fd, VIDIOC_QBUF, &b) < 0) {
                // errno is taken before Munmap and ReleaseBuffers can change it.
                const VideoStatus status = FromErrno(errno);
                if (p != MAP_FAILED)
                    Devices().Munmap(p, b.length);
                ReleaseBuffers();
                return Gone(status);
            }
            // Each mapping's length is kept, both for Munmap and for the bounds check in Stream.
            m_maps.emplace_back(static_cast<uint8_t*>(p), b.length);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
            const VideoStatus status = FromErrno(errno);
            ReleaseBuffers();
            return Gone(status);
        }
        {
            std::lock_guard<std::mutex> c(m_callbackLock);
            m_callback = std::move(callback);
        }
        // The frame is width x height x 3 bytes; 640x480 needs 921600. Every frame overwrites it,
        // so a Frame's data is only good during the callback.
        m_bgr.assign(static_cast<size_t>(m_size.width) * m_size.height * 3, 0);
        // The flags are set before the thread starts, so Stream never sees a stale stop request.
        m_stop = false;
        m_streaming = true;
        m_thread = std::thread([this] { Stream(); });
        return kVideoOk;
    }

    void StopLocked()
    {
        // With no thread, nothing was started; a thread that ended on its own is still joinable
        // and gets cleaned up here.
        if (!m_thread.joinable())
            return;
        m_stop = true;
        // Joining before STREAMOFF and unmapping keeps the thread from touching freed buffers; its
        // 100 ms poll bounds the wait.
        m_thread.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        ReleaseBuffers();
        // The callback is cleared under m_callbackLock, so any callback still running finishes
        // first.
        std::lock_guard<std::mutex> c(m_callbackLock);
        m_callback = nullptr;
        m_streaming = false;
    }

    void ReleaseBuffers()
    {
        for (const auto& [p, length] : m_maps)
            Devices().Munmap(p, length);
        m_maps.clear();
        v4l2_requestbuffers req{};
        req.count = 0;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // Asking for zero buffers frees the driver's buffers, which S_FMT needs; the result is
        // ignored.
        Ioctl(m_fd, VIDIOC_REQBUFS, &req);
    }

    // The streaming thread: each filled buffer converted and handed to the
    // callback, then queued again. It looks at its stop flag every 100 ms.
    void Stream()
    {
        const auto start = std::chrono::steady_clock::now();
        uint64_t sequence = 0;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            const int n = Devices().Poll(&p, 1, 100);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (p.revents & (POLLERR | POLLHUP)) != 0) {
                m_connected = false;  // uvcvideo reports an unplugged camera so
                break;
            }
            // Timeout: go round and look at the stop flag again.
            if (n == 0)
                continue;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (Ioctl(m_fd, VIDIOC_DQBUF, &b) < 0) {
                // The fd is non-blocking, so EAGAIN only means nothing was ready. Any other error
                // ends the thread, and ENODEV also marks the device lost.
                if (errno == EAGAIN)
                    continue;
                if (errno == ENODEV)
                    m_connected = false;
                break;
            }
            // The index and byte count are checked against the mapping, so the converters never
            // read past a buffer.
            const bool fits = b.index < m_maps.size() && b.bytesused <= m_maps[b.index].second;
            const uint8_t* data = fits ? m_maps[b.index].first : nullptr;
            // A frame the driver flagged as an error, or one that fails to convert, is dropped,
            // but its buffer is still queued again below.
            const bool converted =
                fits && (b.flags & V4L2_BUF_FLAG_ERROR) == 0 &&
                (m_fourcc == kFourccYuyv
                     ? YuyvToBgrBottomUp(data, b.bytesused, m_stride, m_size.width, m_size.height, m_bgr.data())
                     : MjpegToBgrBottomUp(data, b.bytesused, m_size.width, m_size.height, m_bgr.data()));
            if (converted) {
                Frame f;
                f.data = m_bgr.data();
                f.length = m_bgr.size();
                f.width = m_size.width;
                f.height = m_size.height;
                // sequence counts delivered frames only, so dropped frames leave no gap in it.
                f.sequence = sequence++;
                // Seconds since the thread started.
                f.sampleTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // The callback runs under m_callbackLock; a swap or a stop waits until it returns.
                std::lock_guard<std::mutex> c(m_callbackLock);
                if (m_callback)
                    m_callback(f);
            }
            // A failed requeue other than ENODEV is ignored, and the loop goes on.
            if (Ioctl(m_fd, VIDIOC_QBUF, &b) < 0 && errno == ENODEV) {
                m_connected = false;
                break;
            }
        }
        // After a requested stop, StopLocked clears m_streaming itself, after the join.
        if (!m_stop)
            m_streaming = false;  // ended by the device: nothing more comes
    }

    // The roll of the camera terminal, which V4L2 has no control for: a
    // 16-bit UVC control query (CT_ROLL_ABSOLUTE_CONTROL).
    VideoStatus Roll(bool set, int32_t& value, int32_t& flags)
    {
        // No camera terminal was found in the descriptors.
        if (m_units.cameraTerminal == 0)
            return kVideoNotSupported;
        // Only the low 16 bits of value are sent.
        int16_t roll = static_cast<int16_t>(value);
        uvc_xu_control_query q{};
        q.unit = m_units.cameraTerminal;
        q.selector = UVC_CT_ROLL_ABSOLUTE_CONTROL;
        q.query = set ? UVC_SET_CUR : UVC_GET_CUR;
        q.size = sizeof roll;
        q.data = reinterpret_cast<uint8_t*>(&roll);
        if (Ioctl(m_fd, UVCIOC_CTRL_QUERY, &q) < 0)
            return UnitError(errno);
        // For a set, value comes back as the 16 bits actually sent; the flags are always manual.
        value = roll;
        flags = kPropertyManual;
        return kVideoOk;
    }

    VideoStatus MakerQuery(uint8_t query, uint8_t* buffer)
    {
        if (!m_connected)
            return kVideoDeviceNotConnected;
        // The descriptors held no extension unit with the maker's GUID.
        if (m_units.makerExtension == 0)
            return kVideoNotSupported;
        uvc_xu_control_query q{};
        q.unit = m_units.makerExtension;
        q.selector = kMakerSelector;
        q.query = query;
        // The same 36-byte buffer is used for both get and set.
        q.size = kMakerBufferSize;
        q.data = buffer;
        return Ioctl(m_fd, UVCIOC_CTRL_QUERY, &q) < 0 ? UnitError(errno) : kVideoOk;
    }

    // uvcvideo answers ENOENT for a unit or control the camera does not have.
    VideoStatus UnitError(int e) { return e == ENOENT ? kVideoNotSupported : Gone(FromErrno(e)); }

    const int m_fd;
    const UvcUnits m_units;
    mutable std::mutex m_lock;  // one control call at a time; guards the format and buffers
    // A width of 0 means no format applied; StartStreaming refuses until one is.
    FrameSize m_size;
    uint32_t m_fourcc = 0;
    // Bytes per source row; used only by the YUYV conversion.
    size_t m_stride = 0;
    // Each mapping's address and length, indexed by V4L2 buffer index.
    std::vector<std::pair<uint8_t*, size_t>> m_maps;
    std::vector<uint8_t> m_bgr;
    std::thread m_thread;
    // Set by StopLocked; the thread checks it each time round its loop.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_streaming{false};
    // Starts true; once a call or the thread sees the device gone, it is only ever set false.
    std::atomic<bool> m_connected{true};
    std::mutex m_callbackLock;  // held while the callback runs
    FrameCallback m_callback;
};

// The descriptors file of the camera's usb_device (UVC units).
UvcUnits UnitsOf(const std::string& node)
{
    // The node's base name: "/dev/video0" gives "video0". A name without a slash is used whole,
    // since npos + 1 wraps to 0.
    const size_t slash = node.rfind('/');
    const std::unique_ptr<SysDevice> d =
        Devices().DeviceBySysname("video4linux", node.substr(slash + 1).c_str());
    const SysDevice* usb = d ? d->Parent("usb", "usb_device") : nullptr;
    std::string bytes;
    // With no USB parent, or a failed read (up to 65536 bytes), the units are empty, and roll and
    // the maker properties answer kVideoNotSupported.
    if (usb == nullptr || !ReadDeviceFile(usb->Syspath() + "/descriptors", 65536, bytes))
        return {};
    return FindUvcUnits(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kMakerGuid);
}

} // namespace

std::vector<DeviceInfo> EnumerateV4l2Devices()
{
    std::vector<DeviceInfo> out;
    Devices().ForEachDevice("video4linux", [&out](const SysDevice& d) {
        const std::string node = d.Devnode();
        if (node.empty())
            return;
        // uvcvideo makes a metadata node beside each capture node; only a
        // node that can capture frames is a camera.
        const std::string caps = d.Property("ID_V4L_CAPABILITIES");
        // A node without the capabilities property is not ruled out; only a listed set lacking
        // capture is.
        if (!caps.empty() && caps.find(":capture:") == std::string::npos)
            return;
        const SysDevice* intf = d.Parent("usb", "usb_interface");
        const SysDevice* usb = d.Parent("usb", "usb_device");
        VideoSysfsAttributes a;
        a.node = node;
        a.name = d.Attribute("name");
        if (intf != nullptr) {
            a.interfaceSysname = intf->Sysname();
            a.bInterfaceNumber = intf->Attribute("bInterfaceNumber");
        }
        if (usb != nullptr) {
            a.bNumInterfaces = usb->Attribute("bNumInterfaces");
            a.idVendor = usb->Attribute("idVendor");
            a.idProduct = usb->Attribute("idProduct");
            a.product = usb->Attribute("product");
        }
        DeviceInfo info;
        // InfoFromSysfs decides which nodes become devices; the rest are skipped.
        if (InfoFromSysfs(a, info))
            out.push_back(std::move(info));
    });
    return out;
}

VideoStatus OpenV4l2Device(const DeviceInfo& info, DeviceHandle& out)
{
    // The handle is emptied first, so every failure path leaves it empty.
    out.reset();
    DeviceSystem& sys = Devices();
    const int fd = sys.Open(info.node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return FromErrno(errno == ENXIO || errno == ENODEV ? ENOENT : errno);
    // V4L2 lets several openers share a node; the system's camera is the
    // engine's alone.
    if (sys.Flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before Close can change it.
        const int e = errno;
        sys.Close(fd);
        // EWOULDBLOCK means another process already holds the lock.
        return e == EWOULDBLOCK ? kVideoSharingViolation : kVideoGenFailure;
    }
    v4l2_capability cap{};
    // device_caps describes this node when present, where capabilities covers the whole device. A
    // failed QUERYCAP gives 0, which is refused below.
    const uint32_t caps = Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0
                              ? ((cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities)
                              : 0;
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0) {
        sys.Close(fd);
        return kVideoNotSupported;
    }
    // The fd passes to the V4l2Device, which closes it on destruction.
    out = std::make_shared<V4l2Device>(info, fd, UnitsOf(info.node));
    return kVideoOk;
}

} // namespace platform::video
