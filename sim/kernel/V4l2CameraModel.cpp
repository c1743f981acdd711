/*
 * Models a uvcvideo capture node. The host drives it through OnIoctl, OnMmap, OnMunmap and OnPoll,
 * while the camera side feeds frames with Deliver and can inject failures, size adjustments and
 * controls. All state sits under m_lock: OnIoctl answers through Locked with the lock held, then
 * runs the format, streaming and control hooks after releasing it. Buffers live in one memfd,
 * mapped here and by the host at page-aligned offsets. Each buffer moves from Dequeued to Queued
 * (QBUF), to Done (Deliver) and back to Dequeued (DQBUF or STREAMOFF). Changed wakes pollers, and
 * m_hostChanged wakes WaitQueued after each ioctl.
 */
#include "V4l2CameraModel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>

namespace kernelmodel {

namespace {

constexpr size_t kPage = 4096;
constexpr uint32_t kFourccYuyv = V4L2_PIX_FMT_YUYV;

} // namespace

V4l2CameraModel::V4l2CameraModel(std::vector<PixelFormatOffer> formats) : m_formats(std::move(formats))
{
    // The first size of the first format becomes current, with the padding and adjustments as they
    // stand now; a later AdjustSize only affects later S_FMT and TRY_FMT calls.
    if (!m_formats.empty() && !m_formats[0].sizes.empty()) {
        v4l2_format f{};
        f.fmt.pix.pixelformat = m_formats[0].fourcc;
        f.fmt.pix.width = m_formats[0].sizes[0].width;
        f.fmt.pix.height = m_formats[0].sizes[0].height;
        SetFormat(f, true);
    }
}

V4l2CameraModel::~V4l2CameraModel()
{
    FreeBuffers();
}

void V4l2CameraModel::AddControl(uint32_t id, ControlRange range)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_controls[id] = range;
}

void V4l2CameraModel::AdjustSize(uint32_t width, uint32_t height, uint32_t toWidth, uint32_t toHeight)
{
    std::lock_guard<std::mutex> g(m_lock);
    // When SetFormat picks this offered size, the format reports the replacement size instead.
    m_adjust[{width, height}] = {toWidth, toHeight};
}

void V4l2CameraModel::FailNext(unsigned long request, int error)
{
    std::lock_guard<std::mutex> g(m_lock);
    // One failure per request code: a second call for the same request replaces the error, and the
    // next such ioctl uses it up.
    m_failNext[request] = error;
}

bool V4l2CameraModel::Deliver(const uint8_t* data, size_t size, uint32_t flags)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_gone || !m_streaming || m_queued.empty())
            return false;  // nobody takes it: dropped, as the camera's would be
        // The oldest queued buffer is filled first, so buffers come back in the order the host
        // queued them.
        const uint32_t index = m_queued.front();
        m_queued.pop_front();
        Buffer& b = m_buffers[index];
        const size_t room = m_format.sizeimage;
        // A frame larger than sizeimage is cut and flagged as an error: 1200 bytes into room for
        // 1000 copies 1000.
        const size_t n = std::min(size, room);
        std::memcpy(m_memoryMap + index * BufferStride(), data, n);
        b.bytesused = static_cast<uint32_t>(n);
        b.flags = flags | (size > room ? V4L2_BUF_FLAG_ERROR : 0);
        // Sequence numbers restart at 0 with each STREAMON that starts streaming.
        b.sequence = m_sequence++;
        b.state = BufferState::Done;
        m_done.push_back(index);
    }
    Changed();
    return true;
}

bool V4l2CameraModel::WaitQueued(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_lock);
    // True once streaming with at least count buffers queued; OnIoctl notifies after every ioctl,
    // so each QBUF checks this again.
    return m_hostChanged.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_streaming && m_queued.size() >= count; });
}

bool V4l2CameraModel::Streaming()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_streaming;
}

v4l2_pix_format V4l2CameraModel::CurrentFormat()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_format;
}

bool V4l2CameraModel::Control(uint32_t id, int32_t& value)
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_controls.find(id);
    if (it == m_controls.end())
        return false;
    value = it->second.value;
    return true;
}

uint32_t V4l2CameraModel::Buffers()
{
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<uint32_t>(m_buffers.size());
}

size_t V4l2CameraModel::Mappings()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_mappings.size();
}

int V4l2CameraModel::OnOpen()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_gone ? -ENODEV : 0;
}

int V4l2CameraModel::GetControl(uint32_t id, int32_t& value)
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_controls.find(id);
    if (it == m_controls.end())
        return -EINVAL;
    value = it->second.value;
    return 0;
}

int V4l2CameraModel::SetControl(uint32_t id, int32_t value)
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_controls.find(id);
    if (it == m_controls.end())
        return -EINVAL;
    if (value < it->second.minimum || value > it->second.maximum)
        return -ERANGE;
    it->second.value = value;
    return 0;
}

int V4l2CameraModel::OnIoctl(int, unsigned long request, void* arg)
{
    bool formatChanged = false;
    int streamingChanged = -1;
    int r;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_gone)
            return -ENODEV;
        // Injected failures come after the unplug check but before any other check, and are used
        // up even by a request that would have failed anyway.
        const auto fail = m_failNext.find(request);
        if (fail != m_failNext.end()) {
            const int error = fail->second;
            m_failNext.erase(fail);
            return -error;
        }
        r = Locked(request, arg, formatChanged, streamingChanged);
    }
    // Notified after every ioctl, failed or not, for WaitQueued.
    m_hostChanged.notify_all();
    if (r == 1) {  // the controls may reach a camera behind the model
        auto* c = static_cast<v4l2_control*>(arg);
        // GetControl and SetControl take m_lock themselves, so they run only after it is released.
        return request == VIDIOC_G_CTRL ? GetControl(c->id, c->value) : SetControl(c->id, c->value);
    }
    // The hooks see the new format or streaming state without the lock held; CurrentFormat takes
    // the lock again to copy the format.
    if (formatChanged)
        OnFormat(CurrentFormat());
    if (streamingChanged >= 0)
        OnStreaming(streamingChanged == 1);
    if (formatChanged || streamingChanged >= 0)
        Changed();
    return r;
}

// Answers a request with the lock held; 1 hands a control to the hooks.
int V4l2CameraModel::Locked(unsigned long request, void* arg, bool& formatChanged, int& streamingChanged)
{
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        std::memset(c, 0, sizeof *c);
        // The structure was zeroed and at most size-1 bytes are copied, so each string stays
        // terminated.
        std::strncpy(reinterpret_cast<char*>(c->driver), "uvcvideo", sizeof c->driver - 1);
        std::strncpy(reinterpret_cast<char*>(c->card), "Model camera", sizeof c->card - 1);
        std::strncpy(reinterpret_cast<char*>(c->bus_info), "usb-0000:00:14.0-1", sizeof c->bus_info - 1);
        c->device_caps = m_caps;
        c->capabilities = m_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= m_formats.size())
            return -EINVAL;
        f->pixelformat = m_formats[f->index].fourcc;
        // Any format other than YUYV is reported as compressed.
        f->flags = f->pixelformat == kFourccYuyv ? 0 : V4L2_FMT_FLAG_COMPRESSED;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        for (const auto& format : m_formats) {
            // Only the first offer with the requested fourcc is looked at.
            if (format.fourcc != s->pixel_format)
                continue;
            if (format.stepwise) {
                if (s->index != 0 || format.sizes.empty())
                    return -EINVAL;
                s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                // A stepwise offer uses its first and last sizes as the bounds, with a step of 2
                // in both dimensions, and answers only index 0.
                s->stepwise = {format.sizes.front().width, format.sizes.back().width, 2,
                               format.sizes.front().height, format.sizes.back().height, 2};
                return 0;
            }
            if (s->index >= format.sizes.size())
                return -EINVAL;
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete = {format.sizes[s->index].width, format.sizes[s->index].height};
            return 0;
        }
        return -EINVAL;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* i = static_cast<v4l2_frmivalenum*>(arg);
        for (const auto& format : m_formats)
            if (format.fourcc == i->pixel_format)
                for (const auto& size : format.sizes)
                    if (size.width == i->width && size.height == i->height) {
                        if (i->index >= size.fps.size())
                            return -EINVAL;
                        i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                        // Intervals are 1/fps seconds: an fps of 30 gives 1/30.
                        i->discrete = {1, size.fps[i->index]};
                        return 0;
                    }
        return -EINVAL;
    }
    case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        f->fmt.pix = m_format;
        return 0;
    }
    case VIDIOC_TRY_FMT:
        // TRY_FMT fills in the nearest format without making it current or checking for buffers.
        return SetFormat(*static_cast<v4l2_format*>(arg), false);
    case VIDIOC_S_FMT: {
        // The format cannot change while buffers exist, since their size comes from sizeimage; the
        // host must first free them with a zero-count REQBUFS.
        if (!m_buffers.empty() || m_streaming)
            return -EBUSY;
        const int r = SetFormat(*static_cast<v4l2_format*>(arg), true);
        formatChanged = r == 0;
        return r;
    }
    case VIDIOC_REQBUFS:
        return RequestBuffers(*static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP)
            return -EINVAL;
        if (request == VIDIOC_DQBUF) {
            if (!m_streaming)
                return -EINVAL;
            if (m_done.empty())
                return -EAGAIN;  // the node is always opened without blocking
            // DQBUF takes the oldest filled buffer, and its index is written back for the host.
            b->index = m_done.front();
            m_done.pop_front();
        } else if (b->index >= m_buffers.size()) {
            return -EINVAL;
        }
        Buffer& buffer = m_buffers[b->index];
        if (request == VIDIOC_QBUF) {
            // Only a buffer in the Dequeued state can be queued: queuing one twice, or one filled
            // but not yet dequeued, fails with EINVAL.
            if (buffer.state != BufferState::Dequeued)
                return -EINVAL;
            buffer.state = BufferState::Queued;
            m_queued.push_back(b->index);
            return 0;
        }
        if (request == VIDIOC_DQBUF)
            buffer.state = BufferState::Dequeued;
        b->length = m_format.sizeimage;
        // The offset is the buffer's index times BufferStride, the only offsets OnMmap accepts.
        b->m.offset = static_cast<uint32_t>(b->index * BufferStride());
        b->bytesused = buffer.bytesused;
        b->sequence = buffer.sequence;
        b->field = V4L2_FIELD_NONE;
        // The flags Deliver recorded, such as the error flag, are reported only by DQBUF.
        b->flags = (buffer.state == BufferState::Queued ? V4L2_BUF_FLAG_QUEUED : 0) |
                   (buffer.state == BufferState::Done ? V4L2_BUF_FLAG_DONE : 0) |
                   (request == VIDIOC_DQBUF ? buffer.flags : 0) | V4L2_BUF_FLAG_MAPPED;
        return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        if (*static_cast<const int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        if (request == VIDIOC_STREAMON) {
            if (m_buffers.empty())
                return -EINVAL;
            // A second STREAMON changes nothing: it neither resets the sequence nor fires the
            // hook.
            if (!m_streaming) {
                m_streaming = true;
                m_sequence = 0;
                streamingChanged = 1;
            }
            return 0;
        }
        // Every buffer comes back to the host, filled or not.
        m_queued.clear();
        // Frames filled but not yet dequeued are discarded.
        m_done.clear();
        for (Buffer& b : m_buffers)
            b.state = BufferState::Dequeued;
        if (m_streaming)
            streamingChanged = 0;
        m_streaming = false;
        return 0;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
        // The host never sees this 1: OnIoctl replaces it with the control's own result.
        return 1;
    case UVCIOC_CTRL_QUERY:
        // The unit query hook runs with m_lock held, so it must not call this model's locking
        // methods.
        return m_unitQuery ? m_unitQuery(*static_cast<const uvc_xu_control_query*>(arg)) : -ENOENT;
    default:
        return -ENOTTY;
    }
}

// The offered size nearest to the one asked for, in the format asked for or
// else the first one (uvcvideo's choice); `apply` makes it current.
int V4l2CameraModel::SetFormat(v4l2_format& f, bool apply)
{
    if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || m_formats.empty())
        return -EINVAL;
    // An unknown fourcc falls back to the first offer; when several offers share a fourcc, the
    // last one is used.
    const PixelFormatOffer* format = &m_formats[0];
    for (const auto& o : m_formats)
        if (o.fourcc == f.fmt.pix.pixelformat)
            format = &o;
    if (format->sizes.empty())
        return -EINVAL;
    const SizeOffer* best = nullptr;
    uint64_t bestDistance = UINT64_MAX;
    // Nearest means the smallest sum of width and height differences, with ties going to the
    // earlier size. Asking 1000x700 among 640x480 (distance 580) and 1280x720 (300) picks
    // 1280x720.
    for (const auto& s : format->sizes) {
        const uint64_t d = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(s.width) - f.fmt.pix.width)) +
                           static_cast<uint64_t>(std::llabs(static_cast<int64_t>(s.height) - f.fmt.pix.height));
        if (d < bestDistance) {
            bestDistance = d;
            best = &s;
        }
    }
    v4l2_pix_format& p = f.fmt.pix;
    p.pixelformat = format->fourcc;
    p.width = best->width;
    p.height = best->height;
    const auto adjusted = m_adjust.find({p.width, p.height});
    if (adjusted != m_adjust.end())
        std::tie(p.width, p.height) = adjusted->second;
    p.field = V4L2_FIELD_NONE;
    p.colorspace = V4L2_COLORSPACE_SRGB;
    if (format->fourcc == kFourccYuyv) {
        // Padded YUYV rows: 640 wide with padding 0 gives 1280 bytes a row and 614400 for 480
        // rows.
        p.bytesperline = p.width * 2 + m_rowPadding;
        p.sizeimage = p.bytesperline * p.height;
    } else {
        p.bytesperline = 0;
        p.sizeimage = p.width * p.height * 2;  // room for any compressed frame
    }
    if (apply)
        m_format = p;
    return 0;
}

size_t V4l2CameraModel::BufferStride() const
{
    // sizeimage is rounded up to whole 4096-byte pages so every buffer starts on a page boundary,
    // as mmap offsets need: 1000 gives 4096, and 614400 stays 614400.
    return (m_format.sizeimage + kPage - 1) / kPage * kPage;
}

int V4l2CameraModel::RequestBuffers(v4l2_requestbuffers& r)
{
    if (r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r.memory != V4L2_MEMORY_MMAP)
        return -EINVAL;
    if (m_streaming)
        return -EBUSY;
    if (!m_mappings.empty())
        return -EBUSY;  // videobuf2 frees no buffer the host still maps
    // The old buffers go before the count is looked at, so a count of 0 simply frees them.
    FreeBuffers();
    if (r.count == 0)
        return 0;
    // The count is clamped to between 2 and kMaxBuffers and written back, so a request for 1 is
    // answered with 2.
    r.count = std::clamp<uint32_t>(r.count, 2, kMaxBuffers);
    const size_t size = BufferStride() * r.count;
    const int fd = ::memfd_create("v4l2-buffers", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -ENOMEM;
    }
    // The model maps the whole memfd itself, so Deliver writes frames the host sees through its
    // own mappings of the same pages.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        return -ENOMEM;
    }
    m_memory = fd;
    m_memoryMap = static_cast<uint8_t*>(p);
    m_memorySize = size;
    m_buffers.assign(r.count, Buffer{});
    return 0;
}

void V4l2CameraModel::FreeBuffers()
{
    // Every field is reset, so a second call, such as the destructor's after a zero-count REQBUFS,
    // does nothing.
    if (m_memoryMap != nullptr)
        ::munmap(m_memoryMap, m_memorySize);
    if (m_memory >= 0)
        ::close(m_memory);
    m_memoryMap = nullptr;
    m_memory = -1;
    m_memorySize = 0;
    m_buffers.clear();
    m_queued.clear();
    m_done.clear();
}

void* V4l2CameraModel::OnMmap(size_t length, int prot, int flags, off_t offset, int& error)
{
    std::lock_guard<std::mutex> g(m_lock);
    // error is set before the checks, so every early MAP_FAILED carries it: ENODEV when unplugged,
    // EINVAL otherwise.
    error = m_gone ? ENODEV : EINVAL;
    // The offset must be the start of an existing buffer and the length at most one stride;
    // MAP_SHARED is required so frames written by Deliver are seen.
    if (m_gone || m_buffers.empty() || (flags & MAP_SHARED) == 0 || offset < 0 ||
        static_cast<size_t>(offset) % BufferStride() != 0 ||
        static_cast<size_t>(offset) / BufferStride() >= m_buffers.size() || length > BufferStride())
        return MAP_FAILED;
    void* p = ::mmap(nullptr, length, prot, flags, m_memory, offset);
    if (p == MAP_FAILED) {
        error = errno;
        return MAP_FAILED;
    }
    // The buffer index is recorded per address, and while any mapping remains, REQBUFS answers
    // EBUSY.
    m_mappings[p] = static_cast<int>(offset / BufferStride());
    return p;
}

void V4l2CameraModel::OnMunmap(void* address)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_mappings.erase(address);
}

short V4l2CameraModel::OnPoll(int, short)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_gone)
        return POLLERR | POLLHUP;
    // When not streaming, poll reports POLLERR alone, so a poller does not sleep on a stream that
    // cannot fill.
    if (!m_streaming)
        return POLLERR;
    // Readable while a filled buffer waits for DQBUF.
    return m_done.empty() ? 0 : (POLLIN | POLLRDNORM);
}

void V4l2CameraModel::Unplug()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Once gone, OnOpen, OnIoctl and OnMmap answer ENODEV and OnPoll reports POLLERR |
        // POLLHUP; Changed wakes pollers so they see it.
        m_gone = true;
    }
    Changed();
}

} // namespace kernelmodel
