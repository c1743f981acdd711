// A UVC camera's capture node as the kernel's V4L2 interface serves it:
// capabilities, the pixel formats with their discrete frame sizes and
// intervals, S_FMT taking the offered size nearest to the one asked for,
// controls with their ranges, UVC control queries, and mmap streaming through
// a set of buffers (REQBUFS, QUERYBUF, QBUF, DQBUF, STREAMON, STREAMOFF).
//
// It answers as videobuf2 and uvcvideo do: EINVAL for a format, size,
// control, buffer index or buffer state it does not have; ERANGE for a
// control value out of range; EBUSY for S_FMT or REQBUFS while buffers are
// allocated or streaming, and for freeing buffers still mapped; EAGAIN from
// DQBUF with no filled buffer; ENOENT for a UVC unit it does not have; ENODEV
// from every call once unplugged, whose poll then reports POLLERR | POLLHUP.
//
// The camera's side: Deliver puts a frame (the bytes as the camera sent them)
// into the oldest queued buffer; a frame larger than the buffer is cut and
// flagged V4L2_BUF_FLAG_ERROR, as uvcvideo flags an overflow.
#pragma once

#include "KernelModel.h"

#include <deque>
#include <functional>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

namespace kernelmodel {

struct SizeOffer {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> fps;  // discrete intervals, as frames per second
};

struct PixelFormatOffer {
    uint32_t fourcc = 0;
    std::vector<SizeOffer> sizes;
    bool stepwise = false;  // the sizes are a range, not discrete ones
};

struct ControlRange {
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
};

class V4l2CameraModel : public Node {
public:
    static constexpr uint32_t kMaxBuffers = 8;

    explicit V4l2CameraModel(std::vector<PixelFormatOffer> formats);
    ~V4l2CameraModel() override;

    // Set-up, before the backend opens the node.
    void SetCapabilities(uint32_t deviceCaps) { m_caps = deviceCaps; }
    void AddControl(uint32_t id, ControlRange range);
    // S_FMT of this offered size gives another one (a camera whose modes
    // disagree with what it lists).
    void AdjustSize(uint32_t width, uint32_t height, uint32_t toWidth, uint32_t toHeight);
    // Bytes beyond width x 2 at the end of each YUYV row.
    void SetRowPadding(uint32_t bytes) { m_rowPadding = bytes; }
    // UVCIOC_CTRL_QUERY: answers 0 or -errno; without a handler every unit
    // is unknown (ENOENT).
    using UnitQuery = std::function<int(const uvc_xu_control_query& query)>;
    void SetUnitQuery(UnitQuery handler) { m_unitQuery = std::move(handler); }
    // The next ioctl of that request fails with `error`, once.
    void FailNext(unsigned long request, int error);

    // The camera's side.
    bool Deliver(const uint8_t* data, size_t size, uint32_t flags = 0);
    bool Deliver(const std::vector<uint8_t>& frame, uint32_t flags = 0) { return Deliver(frame.data(), frame.size(), flags); }
    // Waits at most timeoutMs until at least `count` buffers are queued while
    // streaming (the host is ready for frames).
    bool WaitQueued(size_t count, int timeoutMs);
    bool Streaming();
    v4l2_pix_format CurrentFormat();
    bool Control(uint32_t id, int32_t& value);
    // Buffers allocated, and mappings of them the host still holds.
    uint32_t Buffers();
    size_t Mappings();

    int OnOpen() override;
    int OnIoctl(int fd, unsigned long request, void* arg) override;
    void* OnMmap(size_t length, int prot, int flags, off_t offset, int& error) override;
    void OnMunmap(void* address) override;
    short OnPoll(int fd, short events) override;
    void Unplug() override;

protected:
    // Hooks for a camera behind the model (called without the lock held):
    // the format switched, streaming started or stopped, and the controls.
    virtual void OnFormat(const v4l2_pix_format& format) { (void)format; }
    virtual void OnStreaming(bool on) { (void)on; }
    virtual int GetControl(uint32_t id, int32_t& value);
    virtual int SetControl(uint32_t id, int32_t value);

private:
    enum class BufferState { Dequeued, Queued, Done };
    struct Buffer {
        BufferState state = BufferState::Dequeued;
        uint32_t bytesused = 0;
        uint32_t flags = 0;
        uint32_t sequence = 0;
    };

    int Locked(unsigned long request, void* arg, bool& formatChanged, int& streamingChanged);
    int SetFormat(v4l2_format& f, bool apply);
    int RequestBuffers(v4l2_requestbuffers& r);
    void FreeBuffers();
    size_t BufferStride() const;

    const std::vector<PixelFormatOffer> m_formats;
    std::mutex m_lock;  // guards what follows
    std::condition_variable m_hostChanged;
    uint32_t m_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::map<uint32_t, ControlRange> m_controls;
    uint32_t m_rowPadding = 0;
    UnitQuery m_unitQuery;
    std::map<unsigned long, int> m_failNext;
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> m_adjust;
    bool m_gone = false;
    v4l2_pix_format m_format{};
    std::vector<Buffer> m_buffers;
    int m_memory = -1;            // memfd of the buffers
    uint8_t* m_memoryMap = nullptr;
    size_t m_memorySize = 0;
    std::map<void*, int> m_mappings;  // the host's mappings
    std::deque<uint32_t> m_queued;
    std::deque<uint32_t> m_done;
    bool m_streaming = false;
    uint32_t m_sequence = 0;
};

} // namespace kernelmodel
