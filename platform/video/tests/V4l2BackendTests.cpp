// The V4L2 backend against the model of the kernel's V4L2 interface: the
// backend's own code (enumeration, negotiation, mmap streaming on its thread,
// controls and UVC queries, errors) runs as on a machine with a camera.
#include "video/V4l2Backend.h"

#include "FrameEncoding.h"
#include "KernelModel.h"
#include "TempRoot.h"
#include "V4l2CameraModel.h"
#include "E2eSupport.h"
#include "video/VideoPaths.h"

#include <gtest/gtest.h>

#include <linux/usb/video.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

using namespace platform::video;
using kernelmodel::ControlRange;
using kernelmodel::KernelModel;
using kernelmodel::PixelFormatOffer;
using kernelmodel::V4l2CameraModel;

namespace {

constexpr int kWaitMs = 20000;

// The maker's property set as the camera's extension unit names it.
constexpr uint8_t kMakerGuid[16] = {0x20, 0xE8, 0xC2, 0x3D, 0x13, 0x47, 0xD2, 0x11,
                                    0xBA, 0x41, 0x00, 0xA0, 0xC9, 0x0D, 0x2B, 0x05};

// A camera terminal (unit 1) and the maker's extension unit (unit 4).
std::vector<uint8_t> UvcDescriptors()
{
    std::vector<uint8_t> d = {9, 4, 0, 0, 1, 14, 1, 0, 0,
                              18, 0x24, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    d.insert(d.end(), {26, 0x24, 0x06, 4});
    d.insert(d.end(), kMakerGuid, kMakerGuid + 16);
    d.insert(d.end(), {1, 1, 5, 1, 1, 0});
    return d;
}

// Frames the callback got, copied. The copies are kept in a record the
// callback shares: the backend keeps the callback until the stream stops, and
// may still be inside it after the last frame was counted, while a test's
// Frames goes out of scope before the fixture closes the device.
class Frames {
public:
    bool WaitCount(size_t n)
    {
        std::unique_lock<std::mutex> g(m_record->lock);
        return m_record->added.wait_for(g, std::chrono::milliseconds(kWaitMs),
                                        [&] { return m_record->frames.size() >= n; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(m_record->lock);
        return m_record->frames.size();
    }
    struct Copy {
        std::vector<uint8_t> bgr;
        uint32_t width, height;
        uint64_t sequence;
    };
    Copy At(size_t i)
    {
        std::lock_guard<std::mutex> g(m_record->lock);
        return m_record->frames.at(i);
    }
    FrameCallback Callback()
    {
        return [record = m_record](const Frame& f) { record->Add(f); };
    }
    // The record, alive while a callback holds it.
    std::weak_ptr<const void> Record() const { return m_record; }

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable added;
        std::vector<Copy> frames;

        void Add(const Frame& f)
        {
            {
                std::lock_guard<std::mutex> g(lock);
                frames.push_back({std::vector<uint8_t>(f.data, f.data + f.length), f.width, f.height, f.sequence});
            }
            added.notify_all();
        }
    };
    const std::shared_ptr<Shared> m_record = std::make_shared<Shared>();
};

// The picture's four quarters: top left, top right, bottom left, bottom
// right (BGR).
const uint8_t kQuarters[4][3] = {{235, 235, 235}, {40, 40, 200}, {200, 40, 30}, {30, 180, 40}};

// A packed bottom-up BGR picture of the four quarters.
std::vector<uint8_t> Quarters(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)  // y counts from the bottom row
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                bgr[(static_cast<size_t>(y) * w + x) * 3 + c] = kQuarters[(y < h / 2 ? 2 : 0) + (x < w / 2 ? 0 : 1)][c];
    return bgr;
}

bool Near(const uint8_t* px, const uint8_t want[3], int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(px[c] - want[c]) > tolerance)
            return false;
    return true;
}


class V4l2Backend : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetDeviceSystem(&model);
        // YUYV at 64 x 48 (30 fps) and 32 x 24; MJPEG at 64 x 48 (15 fps)
        // and 160 x 120, which therefore comes as MJPEG.
        camera = std::make_shared<V4l2CameraModel>(std::vector<PixelFormatOffer>{
            {V4L2_PIX_FMT_YUYV, {{64, 48, {15, 30}}, {32, 24, {30}}}},
            {V4L2_PIX_FMT_MJPEG, {{64, 48, {15}}, {160, 120, {30}}}},
        });
        camera->AddControl(V4L2_CID_BRIGHTNESS, {10, 0, 255});
        camera->AddControl(V4L2_CID_EXPOSURE_ABSOLUTE, {100, 1, 5000});
        camera->AddControl(V4L2_CID_EXPOSURE_AUTO, {V4L2_EXPOSURE_APERTURE_PRIORITY, 0, 3});
        kernelmodel::UsbDeviceSpec spec;
        spec.vendorId = 0x0DB5;
        spec.productId = 0x2004;
        spec.interfaces = 3;
        spec.product = "Flatbed camera";
        spec.descriptors = UvcDescriptors();
        usb = model.AddUsbDevice(spec);
        model.AddVideoNode(usb, 0, camera, "Flatbed camera");
        // uvcvideo's metadata node beside the capture node.
        model.AddVideoNode(usb, 0, std::make_shared<V4l2CameraModel>(std::vector<PixelFormatOffer>{}),
                           "Flatbed camera", false);
    }
    void TearDown() override
    {
        device.reset();
        platform::SetDeviceSystem(nullptr);
    }

    void Open()
    {
        const auto found = EnumerateV4l2Devices();
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(OpenV4l2Device(found[0], device), kVideoOk);
    }

    // Streams at w x h until the backend has queued every buffer.
    void Stream(uint32_t w, uint32_t h, Frames& frames)
    {
        ASSERT_EQ(device->SetFrameSize(w, h), kVideoOk);
        ASSERT_EQ(device->StartStreaming(frames.Callback()), kVideoOk);
        ASSERT_TRUE(camera->WaitQueued(camera->Buffers(), kWaitMs));
    }

    // Delivers a frame once the backend has a buffer queued for it.
    void Deliver(const std::vector<uint8_t>& bytes, uint32_t flags = 0)
    {
        ASSERT_TRUE(camera->WaitQueued(1, kWaitMs));
        ASSERT_TRUE(camera->Deliver(bytes, flags));
    }

    platform::testing::TempRoot root;
    KernelModel model;
    std::shared_ptr<V4l2CameraModel> camera;
    std::shared_ptr<kernelmodel::SysEntry> usb;
    DeviceHandle device;
};

} // namespace

TEST_F(V4l2Backend, enumeration_lists_the_capture_node_by_its_usb_path)
{
    const auto found = EnumerateV4l2Devices();
    ASSERT_EQ(found.size(), 1u);  // not the metadata node
    EXPECT_EQ(found[0].node, "/dev/video0");
    EXPECT_EQ(found[0].path, "\\\\?\\usb#vid_0db5&pid_2004&mi_00#1&1&1&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
    EXPECT_EQ(found[0].friendlyName, "Flatbed camera");
    DeviceHandle second;
    ASSERT_EQ(OpenV4l2Device(found[0], device), kVideoOk);
    EXPECT_EQ(OpenV4l2Device(found[0], second), kVideoSharingViolation);
    device.reset();
    EXPECT_EQ(OpenV4l2Device(found[0], second), kVideoOk);
    second.reset();
    EXPECT_EQ(model.OpenFiles(), 0u);

    // A node that cannot stream is no camera of ours.
    camera->SetCapabilities(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE);
    EXPECT_EQ(OpenV4l2Device(found[0], device), kVideoNotSupported);
    EXPECT_EQ(model.OpenFiles(), 0u);
}

TEST_F(V4l2Backend, negotiation_offers_each_size_once_and_refuses_a_size_the_driver_lacks_or_adjusts)
{
    Open();
    std::vector<FrameSize> sizes;
    ASSERT_EQ(device->ListFrameSizes(sizes), kVideoOk);
    EXPECT_EQ(sizes, (std::vector<FrameSize>{{64, 48}, {32, 24}, {160, 120}}));

    // 64 x 48 is faster as YUYV; 160 x 120 is MJPEG only.
    ASSERT_EQ(device->SetFrameSize(64, 48), kVideoOk);
    EXPECT_EQ(camera->CurrentFormat().pixelformat, static_cast<uint32_t>(V4L2_PIX_FMT_YUYV));
    ASSERT_EQ(device->SetFrameSize(160, 120), kVideoOk);
    EXPECT_EQ(camera->CurrentFormat().pixelformat, static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG));

    // A size the driver does not list, and one it lists but adjusts in
    // S_FMT: both refused, and the camera keeps streaming its running size.
    camera->AdjustSize(32, 24, 64, 48);
    Frames frames;
    ASSERT_EQ(device->StartStreaming(frames.Callback()), kVideoOk);
    EXPECT_EQ(device->SetFrameSize(100, 100), kVideoNotSupported);
    EXPECT_EQ(device->SetFrameSize(32, 24), kVideoNotSupported);
    EXPECT_EQ(device->CurrentFrameSize(), (FrameSize{160, 120}));
    EXPECT_EQ(camera->CurrentFormat().width, 160u);
    EXPECT_TRUE(device->IsStreaming());
    const std::vector<uint8_t> bgr = Quarters(160, 120);
    Deliver(kernelmodel::MjpegFromBgrBottomUp(bgr.data(), 160, 120));
    ASSERT_TRUE(frames.WaitCount(1));
    EXPECT_EQ(frames.At(0).width, 160u);
}

TEST_F(V4l2Backend, yuyv_and_mjpeg_frames_reach_the_callback_as_bottom_up_bgr)
{
    camera->SetRowPadding(16);  // YUYV rows longer than width x 2
    Open();
    Frames first, frames;
    EXPECT_EQ(device->StartStreaming(frames.Callback()), kVideoNotReady);  // no size yet
    Stream(64, 48, first);
    // Streaming already: the callback is replaced.
    ASSERT_EQ(device->StartStreaming(frames.Callback()), kVideoOk);
    const std::vector<uint8_t> small = Quarters(64, 48);
    Deliver(kernelmodel::YuyvFromBgrBottomUp(small.data(), 64, 48, 64 * 2 + 16));
    ASSERT_TRUE(frames.WaitCount(1));
    EXPECT_EQ(first.Count(), 0u);

    // The switch to 160 x 120 restarts streaming as MJPEG.
    ASSERT_EQ(device->SetFrameSize(160, 120), kVideoOk);
    ASSERT_TRUE(camera->WaitQueued(camera->Buffers(), kWaitMs));
    const std::vector<uint8_t> large = Quarters(160, 120);
    Deliver(kernelmodel::MjpegFromBgrBottomUp(large.data(), 160, 120));
    ASSERT_TRUE(frames.WaitCount(2));

    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto f = frames.At(i);
        const uint32_t w = i == 0 ? 64 : 160, h = i == 0 ? 48 : 120;
        ASSERT_EQ(f.width, w);
        ASSERT_EQ(f.height, h);
        ASSERT_EQ(f.bgr.size(), static_cast<size_t>(w) * h * 3);
        EXPECT_EQ(f.sequence, 0u);  // counted from each start
        // The first bytes are the bottom row; each row starts where the
        // camera's row starts.
        const auto at = [&](uint32_t x, uint32_t yFromBottom) {
            return &f.bgr[(static_cast<size_t>(w) * yFromBottom + x) * 3];
        };
        for (const uint32_t y : {2u, h / 2 - 3, h / 2 + 3, h - 3}) {
            SCOPED_TRACE(y);
            const int quarter = y < h / 2 ? 2 : 0;
            EXPECT_TRUE(Near(at(5, y), kQuarters[quarter], 12));
            EXPECT_TRUE(Near(at(w - 6, y), kQuarters[quarter + 1], 12));
        }
    }
}

TEST_F(V4l2Backend, truncated_mjpeg_and_buffers_flagged_in_error_are_dropped_and_queued_again)
{
    Open();
    Frames frames;
    Stream(160, 120, frames);
    const std::vector<uint8_t> bgr = Quarters(160, 120);
    const std::vector<uint8_t> jpeg = kernelmodel::MjpegFromBgrBottomUp(bgr.data(), 160, 120);
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    const std::vector<uint8_t> overflow(camera->CurrentFormat().sizeimage + 100, 0x55);
    // A cut frame, one the driver flagged, one larger than the buffer (flagged
    // by the driver), eight times over: more than the buffers there are, so
    // each dropped buffer must have been queued again.
    for (int i = 0; i < 8; ++i) {
        Deliver(cut);
        Deliver(jpeg, V4L2_BUF_FLAG_ERROR);
        Deliver(overflow);
    }
    Deliver(jpeg);
    ASSERT_TRUE(frames.WaitCount(1));
    EXPECT_EQ(frames.At(0).sequence, 0u);
    ASSERT_TRUE(camera->WaitQueued(camera->Buffers(), kWaitMs));
    EXPECT_EQ(frames.Count(), 1u);
    EXPECT_TRUE(device->IsStreaming());
}

TEST_F(V4l2Backend, eagain_from_dqbuf_is_waited_out_and_a_failed_start_frees_its_buffers)
{
    Open();
    ASSERT_EQ(device->SetFrameSize(64, 48), kVideoOk);
    Frames frames;
    camera->FailNext(VIDIOC_STREAMON, EBUSY);
    EXPECT_EQ(device->StartStreaming(frames.Callback()), kVideoSharingViolation);
    EXPECT_FALSE(device->IsStreaming());
    EXPECT_EQ(camera->Buffers(), 0u);
    EXPECT_EQ(camera->Mappings(), 0u);

    Stream(64, 48, frames);
    camera->FailNext(VIDIOC_DQBUF, EAGAIN);
    const std::vector<uint8_t> bgr = Quarters(64, 48);
    Deliver(kernelmodel::YuyvFromBgrBottomUp(bgr.data(), 64, 48, 128));
    ASSERT_TRUE(frames.WaitCount(1));
    EXPECT_TRUE(device->IsStreaming());
}

TEST_F(V4l2Backend, stop_returns_only_when_the_callback_will_not_run_again)
{
    Open();
    std::mutex lock;
    std::condition_variable cv;
    bool inside = false, release = false;
    std::atomic<int> calls{0};
    ASSERT_EQ(device->SetFrameSize(64, 48), kVideoOk);
    ASSERT_EQ(device->StartStreaming([&](const Frame&) {
        ++calls;
        std::unique_lock<std::mutex> g(lock);
        inside = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
    }),
              kVideoOk);
    const std::vector<uint8_t> bgr = Quarters(64, 48);
    const std::vector<uint8_t> yuyv = kernelmodel::YuyvFromBgrBottomUp(bgr.data(), 64, 48, 128);
    Deliver(yuyv);
    {
        std::unique_lock<std::mutex> g(lock);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return inside; }));
    }
    Deliver(yuyv);  // waiting behind the one in the callback
    auto stopped = std::async(std::launch::async, [&] { return device->StopStreaming(); });
    // While the callback runs, stop cannot have returned.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> g(lock);
        release = true;
    }
    cv.notify_all();
    ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), kVideoOk);
    const int after = calls.load();
    EXPECT_FALSE(device->IsStreaming());
    EXPECT_FALSE(camera->Streaming());
    EXPECT_FALSE(camera->Deliver(yuyv));
    EXPECT_EQ(camera->Buffers(), 0u);   // freed, after the mappings
    EXPECT_EQ(camera->Mappings(), 0u);
    EXPECT_EQ(calls.load(), after);
}

// The backend holds its own copy of the callback, and so what the callback
// holds, until the stream stops: a frame after the caller's side went away
// still reaches live memory, and the stop lets go of it.
TEST_F(V4l2Backend, the_callback_and_what_it_holds_are_kept_until_the_stream_stops)
{
    Open();
    std::weak_ptr<const void> record;
    {
        Frames frames;
        Stream(64, 48, frames);
        record = frames.Record();
    }
    EXPECT_FALSE(record.expired());
    const std::vector<uint8_t> bgr = Quarters(64, 48);
    Deliver(kernelmodel::YuyvFromBgrBottomUp(bgr.data(), 64, 48, 128));
    // Handed to the callback, then queued again.
    ASSERT_TRUE(camera->WaitQueued(camera->Buffers(), kWaitMs));
    EXPECT_FALSE(record.expired());
    EXPECT_EQ(device->StopStreaming(), kVideoOk);
    EXPECT_TRUE(record.expired());
}

TEST_F(V4l2Backend, controls_and_the_uvc_unit_properties_reach_the_camera)
{
    std::vector<uvc_xu_control_query> queries;
    std::vector<std::vector<uint8_t>> buffers;
    camera->SetUnitQuery([&](const uvc_xu_control_query& q) {
        queries.push_back(q);
        buffers.emplace_back(q.data, q.data + q.size);
        if (q.unit == 4 && q.query == UVC_GET_CUR)
            q.data[24] = 77;  // the value of the property named before
        if (q.unit == 1 && q.query == UVC_GET_CUR)
            q.data[0] = 0xFE, q.data[1] = 0xFF;  // roll -2
        return 0;
    });
    Open();
    int32_t value = 0, flags = 0;
    ASSERT_EQ(device->GetProperty(PropertySet::VideoProcAmp, kProcAmpBrightness, value, flags), kVideoOk);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(flags, kPropertyManual);
    EXPECT_EQ(device->SetProperty(PropertySet::VideoProcAmp, kProcAmpBrightness, 300, kPropertyManual),
              kVideoNotSupported);  // out of range
    EXPECT_EQ(device->SetProperty(PropertySet::VideoProcAmp, kProcAmpGain, 3, kPropertyManual),
              kVideoNotSupported);  // the camera has no gain
    EXPECT_EQ(device->GetProperty(PropertySet::VideoProcAmp, kProcAmpGain, value, flags), kVideoNotSupported);
    EXPECT_EQ(device->SetProperty(PropertySet::VideoProcAmp, kProcAmpBrightness, 1, kPropertyAuto),
              kVideoNotSupported);  // brightness has no automatic setting
    EXPECT_EQ(device->SetProperty(PropertySet::VideoProcAmp, kProcAmpBrightness, 1, 0), kVideoInvalidParameter);

    // Exposure: automatic at first, then manual with a value.
    ASSERT_EQ(device->GetProperty(PropertySet::CameraControl, kCameraExposure, value, flags), kVideoOk);
    EXPECT_EQ(flags, kPropertyAuto);
    ASSERT_EQ(device->SetProperty(PropertySet::CameraControl, kCameraExposure, 250, kPropertyManual), kVideoOk);
    int32_t v = 0;
    ASSERT_TRUE(camera->Control(V4L2_CID_EXPOSURE_AUTO, v));
    EXPECT_EQ(v, V4L2_EXPOSURE_MANUAL);
    ASSERT_TRUE(camera->Control(V4L2_CID_EXPOSURE_ABSOLUTE, v));
    EXPECT_EQ(v, 250);
    ASSERT_EQ(device->GetProperty(PropertySet::CameraControl, kCameraExposure, value, flags), kVideoOk);
    EXPECT_EQ(value, 250);
    EXPECT_EQ(flags, kPropertyManual);

    // Roll through the camera terminal; the maker's set through its unit.
    ASSERT_EQ(device->GetProperty(PropertySet::CameraControl, kCameraRoll, value, flags), kVideoOk);
    EXPECT_EQ(value, -2);
    ASSERT_EQ(device->SetMakerProperty(5, 0x01020304), kVideoOk);
    uint32_t maker = 0;
    ASSERT_EQ(device->GetMakerProperty(9, maker), kVideoOk);
    EXPECT_EQ(maker, 77u);
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_EQ(queries[0].unit, 1);
    EXPECT_EQ(queries[0].selector, UVC_CT_ROLL_ABSOLUTE_CONTROL);
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queries[i].unit, 4);
        EXPECT_EQ(queries[i].selector, 1);
        EXPECT_EQ(queries[i].size, 36);
    }
    EXPECT_EQ(queries[1].query, UVC_SET_CUR);
    EXPECT_EQ(buffers[1][16], 5);
    EXPECT_EQ(buffers[1][24], 4);
    EXPECT_EQ(buffers[1][27], 1);
    EXPECT_EQ(queries[2].query, UVC_SET_CUR);
    EXPECT_EQ(buffers[2][16], 9);
    EXPECT_EQ(queries[3].query, UVC_GET_CUR);

    // A unit the driver does not know.
    camera->SetUnitQuery(nullptr);
    EXPECT_EQ(device->SetMakerProperty(5, 1), kVideoNotSupported);
}

TEST_F(V4l2Backend, unplug_mid_stream_ends_streaming_and_every_call_answers_not_connected)
{
    Open();
    Frames frames;
    Stream(64, 48, frames);
    model.Unplug(usb);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !device->IsConnected(); }));
    EXPECT_FALSE(device->IsStreaming());

    int32_t value = 0, flags = 0;
    uint32_t maker = 0;
    std::vector<FrameSize> sizes;
    const std::vector<std::pair<const char*, std::function<VideoStatus()>>> calls = {
        {"list sizes", [&] { return device->ListFrameSizes(sizes); }},
        {"set size", [&] { return device->SetFrameSize(64, 48); }},
        {"brightness", [&] { return device->GetProperty(PropertySet::VideoProcAmp, kProcAmpBrightness, value, flags); }},
        {"colour enable", [&] { return device->GetProperty(PropertySet::VideoProcAmp, kProcAmpColorEnable, value, flags); }},
        {"set exposure", [&] { return device->SetProperty(PropertySet::CameraControl, kCameraExposure, 3, kPropertyManual); }},
        {"set colour enable", [&] { return device->SetProperty(PropertySet::VideoProcAmp, kProcAmpColorEnable, 1, kPropertyManual); }},
        {"maker get", [&] { return device->GetMakerProperty(1, maker); }},
        {"maker set", [&] { return device->SetMakerProperty(1, 2); }},
        {"start", [&] { return device->StartStreaming([](const Frame&) {}); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), kVideoDeviceNotConnected);
    }
    EXPECT_EQ(device->StopStreaming(), kVideoOk);
    const DeviceInfo info = device->Info();
    device.reset();
    EXPECT_EQ(model.OpenFiles(), 0u);
    EXPECT_TRUE(EnumerateV4l2Devices().empty());
    EXPECT_EQ(OpenV4l2Device(info, device), kVideoFileNotFound);
}

TEST_F(V4l2Backend, a_camera_gone_is_found_by_dqbuf_or_qbuf_as_well_as_by_poll)
{
    Open();
    const std::vector<uint8_t> bgr = Quarters(64, 48);
    const std::vector<uint8_t> yuyv = kernelmodel::YuyvFromBgrBottomUp(bgr.data(), 64, 48, 128);
    for (const unsigned long request : {VIDIOC_DQBUF, VIDIOC_QBUF}) {
        SCOPED_TRACE(request == VIDIOC_DQBUF ? "dqbuf" : "qbuf");
        Frames frames;
        Stream(64, 48, frames);
        camera->FailNext(request, ENODEV);
        Deliver(yuyv);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !device->IsConnected(); }));
        EXPECT_FALSE(device->IsStreaming());
        EXPECT_EQ(frames.Count(), request == VIDIOC_DQBUF ? 0u : 1u);
        // Here the node itself still answers: a new handle streams again.
        device.reset();
        Open();
    }
}
