/*
 * Checks CCamera against a fake video device (FakeCamera) and, for the HID heads, a fake head
 * (FakeHead), with the fakes built before CCamera(0) so that Start finds them. InitialiseHardware
 * then reads the identity and fixes type, size and orientation. Frames reach the shared
 * FrameStores through CopyFrame. Head traffic is checked from the reports FakeHead records,
 * compared from byte 1 on. Engine settings go into the registry, and log text is read back through
 * EngineLogRoot's Log(). The last two tests drive CSampleGrabberCB's rapid-capture cycle directly,
 * with no camera.
 */
#include "CCamera.h"
#include "EngineLogRoot.h"
#include "FakeCamera.h"
#include "FakeHead.h"
#include "FrameStores.h"
#include "NvramCache.h"
#include "ReaderEscape.h"

#include "registry/Registry.h"

#include <gtest/gtest.h>


using Report = FakeHead::Report;
using FrameSize = platform::video::FrameSize;
using platform::video::PropertySet;

namespace {

// The product id and the sizes offered pick one of these: in the cases below, pid 0x2005 gets
// 832x624, 0x2006 gets 1280x280 and the other HID heads get 1280x960. changeResolution's index
// follows this order (0: 2048x1536, 1: 1280x960, 2: 640x480).
const std::vector<FrameSize> kAllSizes = {{2048, 1536}, {1280, 960}, {640, 480}, {320, 240}, {832, 624}, {1280, 280}};

// PutIdentity stores it at bytes 12..15 of block 0, and GetSerialNumber is checked against the
// text in the trailing comment.
constexpr uint32_t kSerial = 0x5A512345;  // "2137-074565"

// Block 0 of a head that proves itself the maker's.
void PutIdentity(FakeHead& head, uint32_t flags, uint32_t yOffset = 0xFFFFFFFF, uint32_t id = CCamera::kIdentification)
{
    // Four dwords at bytes 4, 8, 12 and 16 of block 0: the identification, the flags, the serial
    // and the Y offset. GetProperty(1) reads the first back as kIdentification. The default Y
    // offset 0xFFFFFFFF comes out of GetYOffset as 0.
    head.Put(0, 4, id, 4);
    head.Put(0, 8, flags, 4);
    head.Put(0, 12, kSerial, 4);
    head.Put(0, 16, yOffset, 4);
}

void SetEngineDword(const char* name, uint32_t value)
{
    // ASSERT_EQ in a void helper returns only from the helper, so a failed registry write marks
    // the test failed while the caller goes on.
    platform::reg::Key key;
    ASSERT_EQ(platform::reg::Key::Create(platform::reg::Hive::LocalMachine, "SOFTWARE\\Tarsel\\Docuvane",
                                         platform::reg::kKeyAllAccess, key),
              platform::reg::kSuccess);
    ASSERT_EQ(key.SetDword(name, value), platform::reg::kSuccess);
}

struct Camera : EngineLogRoot {
    // Starts and configures a camera.
    static ::testing::AssertionResult Ready(CCamera& camera)
    {
        // The two calls report success differently: Start with 0, InitialiseHardware with 1.
        if (camera.Start() != 0)
            return ::testing::AssertionFailure() << "Start failed";
        if (camera.InitialiseHardware() != 1)
            return ::testing::AssertionFailure() << "InitialiseHardware failed";
        return ::testing::AssertionSuccess();
    }
    // The older head's maker properties: identification, flags, serial, Y offset.
    static void Identity(FakeCamera& cam, uint32_t flags, uint32_t serial = 0xFFFFFFFF, uint32_t yOffset = 0xFFFFFFFF)
    {
        // The 0x1003 head never gets a FakeHead, so its identity goes in through the video
        // device's maker properties 1 to 4 instead of block 0.
        cam.SetMakerProperty(1, CCamera::kIdentification);
        cam.SetMakerProperty(2, flags);
        cam.SetMakerProperty(3, serial);
        cam.SetMakerProperty(4, yOffset);
    }

    // Frames the head was sent that start with these bytes (from byte 1).
    static size_t Count(FakeHead& head, std::vector<uint8_t> start)
    {
        // Comparison starts at byte 1 because byte 0 is 0 in every report the HID tests check, and
        // byte 1 is the length. A pattern such as {5, 2, 8, 1, 2, 90} matches what SendCommand2(2,
        // 8, 2, 90) sends. Each recorded report is 65 bytes, so every start checked here fits.
        size_t n = 0;
        for (const Report& f : head.Frames())
            n += std::equal(start.begin(), start.end(), f.begin() + 1);
        return n;
    }
};

// A frame whose first pixel in memory (the bottom row's first, as the camera
// sends it) is 1 2 3, the rest black.
std::vector<uint8_t> FirstPixelMarked(FrameSize size)
{
    // Three bytes per pixel with no row padding, so f[0..2] is the first pixel in memory.
    std::vector<uint8_t> f(static_cast<size_t>(size.width) * size.height * 3, 0);
    f[0] = 1, f[1] = 2, f[2] = 3;
    return f;
}

std::vector<uint8_t> Uniform(FrameSize size, uint8_t v)
{
    return std::vector<uint8_t>(static_cast<size_t>(size.width) * size.height * 3, v);
}

const uint8_t* StorePixel(int row, int col)
{
    // Rows in the colour store are kColourStride bytes apart, whatever the frame's width.
    return FrameStores::Instance().Colour() + row * FrameStores::kColourStride + col * 3;
}

bool AwaitCopy(CCamera& camera, int shift = 0)
{
    // CopyFrame returns 0 only when it copied a frame, so this polls until one has arrived. It
    // copies rows 0 to the height, with the shift given.
    return e2e::WaitUntil([&] { return camera.CopyFrame(0, static_cast<int>(camera.GetHeight()), 1, 0, shift) == 0; });
}

} // namespace

TEST_F(Camera, product_id_gives_type_size_and_orientation)
{
    const struct {
        uint16_t pid;
        std::vector<FrameSize> sizes;
        int type;
        FrameSize size;
        bool mirror, inOrder;
        int crop;
        int markerRow, markerCol;  // where the frame's first pixel lands
    } cases[] = {
        {0x2003, kAllSizes, 4, {1280, 960}, true, false, 768, 959, 1279},
        {0x2004, kAllSizes, 5, {1280, 960}, false, true, 576, 0, 0},
        {0x2005, kAllSizes, 6, {832, 624}, true, false, 1216, 623, 831},
        {0x2006, kAllSizes, 7, {1280, 280}, false, false, 0, 279, 0},
        {0x1003, kAllSizes, 3, {1280, 960}, true, false, 768, 959, 1279},
        {0x1003, {{2048, 1536}, {1280, 280}}, 2, {1280, 280}, false, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<FakeHead> head;
        if (c.pid != 0x1003)
            head = std::make_unique<FakeHead>(c.pid);
        // The third argument is set only for 0x1003, which also has no head, so IsHidCamera is
        // false for it.
        FakeCamera cam(c.pid, c.sizes, c.pid == 0x1003);
        cam.SetPainter(FirstPixelMarked);
        CCamera camera(0);
        ASSERT_EQ(camera.Start(), 0);
        EXPECT_EQ(camera.IsHidCamera(), c.pid != 0x1003);
        ASSERT_EQ(camera.InitialiseHardware(), 1);
        EXPECT_EQ(camera.GetCameraType(), c.type);
        EXPECT_EQ(camera.GetProductId(), c.pid);
        EXPECT_EQ(camera.GetWidth(), c.size.width);
        EXPECT_EQ(camera.GetHeight(), c.size.height);
        EXPECT_TRUE(cam.Size() == c.size);
        EXPECT_EQ(camera.MirrorsColumns(), c.mirror);
        EXPECT_EQ(camera.KeepsRowsInOrder(), c.inOrder);
        EXPECT_EQ(camera.GetCropOffset(), c.crop);
        FrameStores::Instance().ClearColour();
        ASSERT_EQ(camera.Run(), 0);
        ASSERT_TRUE(AwaitCopy(camera));
        const uint8_t* p = StorePixel(c.markerRow, c.markerCol);
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1], 2);
        EXPECT_EQ(p[2], 3);
        // The grey store gets 2 at the same place, the middle of the three marked bytes.
        EXPECT_EQ(FrameStores::Instance().Grey()[c.markerRow * FrameStores::kGreyStride + c.markerCol], 2);
        camera.StopCamera();
    }
}

TEST_F(Camera, other_product_or_no_camera_is_not_configured)
{
    {
        CCamera camera(0);
        // With no device at all, Start returns 1 and logs that no capture device was found.
        EXPECT_EQ(camera.Start(), 1);
        EXPECT_NE(Log().find("CCamera::Failed to find Capture device"), std::string::npos);
    }
    // 0x2007 starts without any FakeHead but is no known product, so InitialiseHardware gives 0
    // and type 0.
    FakeCamera cam(0x2007, kAllSizes);
    CCamera camera(0);
    ASSERT_EQ(camera.Start(), 0);
    EXPECT_EQ(camera.InitialiseHardware(), 0);
    EXPECT_EQ(camera.GetCameraType(), 0);
}

TEST_F(Camera, start_fails_when_the_heads_channel_does_not_open)
{
    FakeCamera cam(0x2004, kAllSizes);
    CCamera camera(0);
    // The same wiring as 0x2007 fails for 0x2004, because this product needs its head's channel
    // and no FakeHead exists.
    EXPECT_EQ(camera.Start(), 1);
    EXPECT_FALSE(camera.IsStarted());
    // GrabNow, the health check, gives 0 on a camera that never started.
    EXPECT_EQ(camera.GrabNow(), 0);
}

TEST_F(Camera, maker_identity_gives_flags_serial_and_versions)
{
    FakeHead head(0x2004);
    PutIdentity(head, 0xDC);
    FakeCamera cam(0x2004, kAllSizes);
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    EXPECT_EQ(camera.GetHardwareFlags(), 0xDCu);
    EXPECT_EQ(camera.GetSerialNumber(), "2137-074565");
    EXPECT_EQ(camera.GetYOffset(), 0);
    EXPECT_EQ(camera.GetMrzRowOffset(), 575);
    // Versions 3 and 13 are the FakeHead's defaults, and 13 is logged as 0x0D.
    EXPECT_EQ(camera.GetFirmwareVersion()[0], 3);
    EXPECT_EQ(camera.GetFirmwareVersion()[1], 13);
    EXPECT_EQ(camera.GetFpgaVersion()[1], 12);
    EXPECT_NE(Log().find("Firmware version = 0x03 0x0D"), std::string::npos);
}

TEST_F(Camera, identification_different_or_unreadable_takes_default_flags_and_keeps_the_rest)
{
    const struct {
        const char* name;
        uint16_t pid;
        bool readable;
        uint32_t flags;
    } cases[] = {
        {"different, type 5", 0x2004, true, 0xDC},
        {"different, type 7", 0x2006, true, 0x42},
        {"unreadable, type 5", 0x2004, false, 0xDC},
        {"unreadable, type 3", 0x1003, false, 0xDC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeHead> head;
        if (c.pid != 0x1003) {
            head = std::make_unique<FakeHead>(c.pid);
            // The head carries a wrong identification (0x12345678) with flags 0x3FF and Y offset
            // 300, and the video device also offers flags 0x3FF. None of these may reach the
            // results.
            PutIdentity(*head, 0x3FF, 300, 0x12345678);
            if (!c.readable)
                head->SetResponder([](const Report& f) -> std::optional<std::vector<Report>> {
                    if (f[2] == 0 && f[4] == 0)
                        return std::vector<Report>{};
                    return std::nullopt;
                });
        }
        FakeCamera cam(c.pid, kAllSizes, true);
        cam.SetMakerProperty(2, 0x3FF);
        CCamera camera(0);
        ASSERT_TRUE(Ready(camera));
        // The flags fall back to a per-type default: 0xDC for types 5 and 3, 0x42 for type 7. The
        // serial stays empty and the Y offset 0, while product id, type and firmware version are
        // still read.
        EXPECT_EQ(camera.GetHardwareFlags(), c.flags);
        EXPECT_EQ(camera.GetProductId(), c.pid);
        EXPECT_NE(camera.GetCameraType(), 0);
        EXPECT_EQ(camera.GetSerialNumber(), "");
        EXPECT_EQ(camera.GetYOffset(), 0);
        if (c.pid != 0x1003) {
            EXPECT_EQ(camera.GetFirmwareVersion()[0], 3);
        }
    }
}

TEST_F(Camera, y_offset_of_the_older_head)
{
    const struct {
        const char* name;
        uint32_t flags, value, disable;
        int32_t yOffset;
        int mrzRow;
    } cases[] = {
        {"bit 8 clear takes 55 off", 0xDC, 0x1234, 0, 0x1234 - 55, 575},
        {"bit 8 set keeps it", 0x1DC, 0x1234, 0, 0x1234, 575},
        {"a small offset is the MRZ row", 0x1DC, 300, 0, 300, 300},
        {"none", 0xDC, 0xFFFFFFFF, 0, 0, 575},
        {"disabled", 0xDC, 0x1234, 1, 0, 575},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written on every pass, 0 included, so a case never sees the previous case's setting.
        SetEngineDword("Disable Offset Values", c.disable);
        FakeCamera cam(0x1003, kAllSizes, true);
        Identity(cam, c.flags, 0xFFFFFFFF, c.value);
        CCamera camera(0);
        ASSERT_TRUE(Ready(camera));
        EXPECT_EQ(camera.GetYOffset(), c.yOffset);
        EXPECT_EQ(camera.GetMrzRowOffset(), c.mrzRow);
        // The serial maker property stays at 0xFFFFFFFF here, which gives the text shown.
        EXPECT_EQ(camera.GetSerialNumber(), "0000-000000");
    }
}

TEST_F(Camera, serial_texts)
{
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {
        {kSerial, "2137-074565"},
        {0, "1000-000000"},
        {0xFFFFFFFE, "41127-1048574"},  // the longest: 13 characters
    };
    for (const auto& c : cases) {
        FakeCamera cam(0x1003, kAllSizes, true);
        Identity(cam, 0, c.value);
        CCamera camera(0);
        ASSERT_TRUE(Ready(camera));
        EXPECT_EQ(camera.GetSerialNumber(), c.text);
    }
}

TEST_F(Camera, head_properties_come_from_its_two_blocks_only)
{
    FakeHead head(0x2004);
    PutIdentity(head, 0xDC);
    head.Put(1, 56, 0xCAFEF00D, 4);  // property 34
    FakeCamera cam(0x2004, kAllSizes);
    CCamera camera(0);
    // Only Start is called: properties are read from the head before InitialiseHardware.
    ASSERT_EQ(camera.Start(), 0);
    uint32_t value = 0;
    EXPECT_EQ(camera.GetProperty(1, value), 1);
    EXPECT_EQ(value, CCamera::kIdentification);
    EXPECT_EQ(camera.GetProperty(34, value), 1);
    // Property 34 is bytes 56..59 of block 1, taken little-endian. The expected value is rebuilt
    // from the block's own bytes, so this checks the position whatever byte order Put used.
    EXPECT_EQ(value, head.Block(1)[56] | head.Block(1)[57] << 8 | head.Block(1)[58] << 16 |
                         static_cast<uint32_t>(head.Block(1)[59]) << 24);
    // Numbers outside the two blocks' ranges return 0, even ones like 15 and 19 between used ones.
    for (uint32_t outside : {15u, 19u, 35u, 100u}) {
        value = 7;
        EXPECT_EQ(camera.GetProperty(outside, value), 0) << outside;
    }
}

TEST_F(Camera, property_writes_seal_the_block_and_drop_the_cache_copy_and_property_0_is_refused)
{
    FakeHead head(0x2004);
    PutIdentity(head, 0xDC);
    FakeCamera cam(0x2004, kAllSizes);
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    const auto before = head.Block(0);
    // The default Y offset leaves 0xFFFF in the cached word at byte 16.
    EXPECT_EQ(NvramCache::Instance().GetWord(0, 16), 0xFFFF);

    // Property 0 is refused with 1. SetProperty signals success with 0, as with property 4 next.
    EXPECT_EQ(camera.SetProperty(0, 0x030201), 1);
    EXPECT_EQ(camera.SetProperty(4, 0x0102), 0);
    // The fake head applies the write on its own thread, so the test waits. Byte 16 becomes 2, the
    // low byte of 0x0102.
    ASSERT_TRUE(e2e::WaitUntil([&] { return head.Block(0)[16] == 2; }));
    const auto after = head.Block(0);
    // Bytes 0..3 of the block are kept, and the rewritten block passes its CRC check.
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 4), std::vector<uint8_t>(before.begin(), before.begin() + 4));
    EXPECT_TRUE(NvramBlockCrcGood(after.data()));
    EXPECT_FALSE(NvramCache::Instance().IsLoaded(0));
    // The cache dropped its copy of block 0, and the next GetWord loads it again with the new
    // value.
    EXPECT_EQ(NvramCache::Instance().GetWord(0, 16), 0x0102);

    // A write the head refuses is reported.
    head.SetRefuse([](const Report&) { return true; });
    EXPECT_EQ(camera.SetProperty(21, 5), 1);
    // SetExposure and SelectIllumination signal success with 1, so 0 is their failure here, unlike
    // SetProperty.
    EXPECT_EQ(camera.SetExposure(100, 1), 0);
    EXPECT_EQ(SelectIllumination(&camera, 1), 0);
}

TEST_F(Camera, illumination_4_on_a_head_uses_leds_8_and_9_with_the_red_record)
{
    FakeHead head(0x2004);
    PutIdentity(head, CCamera::kEmbeddedValues | CCamera::kRedLeds);
    head.Put(0, 38, 600, 2);   // red left LED
    head.Put(0, 36, 256, 2);   // red right LED
    head.Put(2, 4, 0x0345, 2); // red exposure
    FakeCamera cam(0x2004, kAllSizes);
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    // Illumination 4 uses record 3, which takes the red values of block 0 bytes 36 and 38 and
    // block 2 byte 4.
    EXPECT_EQ(camera.GetIllumination(3).LeftLed, 600);
    // Only the frames sent by the select below are counted.
    head.ClearFrames();
    ASSERT_EQ(SelectIllumination(&camera, 4), 1);
    EXPECT_EQ(camera.GetIlluminationIndex(), 4);
    ASSERT_TRUE(head.AwaitFrames(5));
    // LED levels go as a multiple of 255 and a remainder: 600 = 2*255 + 90, and 256 = 1*255 + 1.
    EXPECT_EQ(Count(head, {5, 2, 8, 1, 2, 90}), 1u);  // 600 split by 255
    EXPECT_EQ(Count(head, {5, 2, 9, 1, 1, 1}), 1u);   // 256 split by 255
    // The exposure goes as its high and low bytes: 0x0345 is 3 and 0x45.
    EXPECT_EQ(Count(head, {5, 3, 4, 1, 3, 0x45}), 1u);
    // The index chosen also goes to the device's backlight-compensation property.
    EXPECT_EQ(cam.Property(PropertySet::VideoProcAmp, platform::video::kProcAmpBacklightCompensation), 4);
    // 5 is past the last index (4), so the select fails and logs a parameter error.
    EXPECT_EQ(SelectIllumination(&camera, 5), 0);
    EXPECT_NE(Log().find("SelectIllumination 5 - parameter error..."), std::string::npos);
}

TEST_F(Camera, older_head_switches_light_by_backlight_compensation)
{
    FakeCamera cam(0x1003, kAllSizes, true);
    Identity(cam, CCamera::kEmbeddedValues);
    // The low half (0x11) is the exposure and the high half (0x22) the saturation of record 0.
    cam.SetMakerProperty(21, 0x00220011);  // ids 42 (exposure 0x11) and 43
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    EXPECT_EQ(camera.GetIllumination(0).Exposure, 0x11);
    EXPECT_EQ(camera.GetIllumination(0).Saturation, 0x22);
    EXPECT_NE(Log().find("Failed to load ID 40"), std::string::npos);
    for (int index = 0; index <= 4; ++index) {
        ASSERT_EQ(SelectIllumination(&camera, index), 1);
        // On this head the value is the index plus one (1 to 5), while the HID head above got 4
        // for index 4.
        EXPECT_EQ(cam.Property(PropertySet::VideoProcAmp, platform::video::kProcAmpBacklightCompensation), index + 1);
    }
    ASSERT_EQ(SelectIllumination(&camera, 0), 1);
    EXPECT_EQ(cam.Property(PropertySet::CameraControl, platform::video::kCameraExposure), 0x11);
}

TEST_F(Camera, sounder_patterns)
{
    FakeHead head(0x2004);
    FakeCamera cam(0x2004, kAllSizes);
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    // Frames sent before this point are dropped, so the four checked below come only from the
    // calls that follow, in arrival order.
    head.ClearFrames();
    EXPECT_EQ(camera.Sound(1, 0), 1);  // sounder disabled
    EXPECT_EQ(camera.Sound(1, 1), 0);
    camera.SetServiceSounder(0);
    EXPECT_EQ(camera.Sound(1, 1), 0);
    camera.SetSounderEnabled(1);
    EXPECT_EQ(camera.Sound(2, 0), 0);
    EXPECT_TRUE(camera.Reset());
    ASSERT_TRUE(head.AwaitFrames(4));
    const std::vector<Report> frames = head.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(Report(frames[0].begin() + 1, frames[0].begin() + 7), Report({5, 1, 0, 1, 6, 0}));
    EXPECT_EQ(Report(frames[1].begin() + 1, frames[1].begin() + 7), Report({5, 1, 0, 1, 1, 0}));
    EXPECT_EQ(Report(frames[2].begin() + 1, frames[2].begin() + 7), Report({5, 1, 0, 1, 2, 0}));
    EXPECT_EQ(Report(frames[3].begin() + 1, frames[3].begin() + 7), Report({5, 3, 0, 1, 0, 0}));
}

TEST_F(Camera, health_check_follows_the_head_and_the_video)
{
    FakeHead head(0x2004);
    auto cam = std::make_unique<FakeCamera>(0x2004, kAllSizes);
    CCamera camera(0);
    ASSERT_EQ(camera.Start(), 0);
    EXPECT_EQ(camera.GrabNow(), 1);
    // A responder that never replies makes the head look dead, and GrabNow drops to 0; nullptr
    // brings back the default replies.
    head.SetResponder([](const Report&) { return std::vector<Report>{}; });
    EXPECT_EQ(camera.GrabNow(), 0);
    head.SetResponder(nullptr);
    EXPECT_EQ(camera.GrabNow(), 1);
    cam->Unplug();
    // The video device is lost asynchronously, so the check is polled.
    ASSERT_TRUE(e2e::WaitUntil([&] { return camera.GrabNow() == 0; }));
}

TEST_F(Camera, frames_shorter_than_the_format_or_missing_are_not_copied)
{
    FakeHead head(0x2004);
    FakeCamera cam(0x2004, kAllSizes);
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    // No frame yet, so 1.
    EXPECT_EQ(camera.CopyFrame(0, 960, 0, 0, 0), 1);
    const std::vector<uint8_t> small(640 * 480 * 3, 5);
    camera.Grabber().BufferCB(0, small.data(), small.size());
    // A frame shorter than the 1280x960x3 format is not copied.
    EXPECT_EQ(camera.CopyFrame(0, 960, 0, 0, 0), 1);
    const std::vector<uint8_t> first(1280 * 960 * 3, 1), second(1280 * 960 * 3, 2);
    camera.Grabber().BufferCB(0, first.data(), first.size());
    camera.Grabber().BufferCB(0, second.data(), second.size());
    // Of two full frames only the newer (all 2s) is copied. Rows asked for past the store's height
    // are not written.
    ASSERT_EQ(camera.CopyFrame(0, 5000, 1, 0, 0), 0);  // rows past the store are not written
    EXPECT_EQ(StorePixel(959, 1279)[0], 2);
    // The copy took the frame, so with no new one the next call gives 1 again.
    EXPECT_EQ(camera.CopyFrame(0, 960, 0, 0, 0), 1);  // taken
}

TEST_F(Camera, shift_mode_copies_stay_inside_frame_and_stores)
{
    const struct {
        uint16_t pid;
        int row, col;   // a pixel to look at
        // A pixel left at 0 was never written after ClearColour.
        uint8_t value;  // 0: its source would lie outside the frame
    } cases[] = {
        {0x2005, 622, 831, 0},  // the row would start before the buffer
        {0x2003, 958, 1279, 9}, // starts within the row below
        {0x2004, 960 - 576, 0, 0},  // rows in order: the copy ends the crop offset early
        {0x2004, 960 - 577, 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        FakeHead head(c.pid);
        FakeCamera cam(c.pid, kAllSizes);
        cam.SetPainter([](FrameSize s) { return Uniform(s, 9); });
        CCamera camera(0);
        ASSERT_TRUE(Ready(camera));
        // The store is cleared so that pixels the shifted copy skips read 0 rather than an earlier
        // frame's 9.
        FrameStores::Instance().ClearColour();
        ASSERT_EQ(camera.Run(), 0);
        ASSERT_TRUE(AwaitCopy(camera, 1));
        EXPECT_EQ(StorePixel(0, 0)[0], 9);
        EXPECT_EQ(StorePixel(c.row, c.col)[0], c.value);
        camera.StopCamera();
    }
}

TEST_F(Camera, change_resolution_switches_only_when_the_width_changes)
{
    FakeHead head(0x2004);
    FakeCamera cam(0x2004, kAllSizes);
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    ASSERT_EQ(camera.Run(), 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return cam.Streaming(); }));
    __DOCUVANESTATUS status{};
    status.Reading = 1;
    // Index 1 is 1280, already applied, so the stream is not restarted and StreamStarts stays 1.
    camera.changeResolution(status, 1, 1);  // 1280 is applied already
    EXPECT_TRUE(camera.IsRunning());
    EXPECT_EQ(cam.StreamStarts(), 1);
    camera.changeResolution(status, 0, 0);  // not forced
    EXPECT_EQ(camera.GetWidth(), 1280u);
    // Forced, index 0 switches to 2048x1536. The camera keeps running because status.Reading is 1.
    camera.changeResolution(status, 0, 1);
    EXPECT_EQ(camera.GetWidth(), 2048u);
    EXPECT_EQ(camera.GetHeight(), 1536u);
    EXPECT_TRUE(cam.Size() == (FrameSize{2048, 1536}));
    EXPECT_TRUE(camera.IsRunning());
    status.Reading = 0;
    // With Reading 0 the switch to 640 leaves the camera stopped.
    camera.changeResolution(status, 2, 1);
    EXPECT_EQ(camera.GetWidth(), 640u);
    EXPECT_FALSE(camera.IsRunning());
}

TEST_F(Camera, older_head_records_the_size_it_keeps)
{
    FakeCamera cam(0x1003, kAllSizes, true);
    CCamera camera(0);
    ASSERT_TRUE(Ready(camera));
    __DOCUVANESTATUS status{};
    // The older head stays at 1280x960 even when asked for 2048x1536, and the camera records that
    // size.
    camera.changeResolution(status, 0, 1);
    EXPECT_EQ(camera.GetWidth(), 1280u);
    EXPECT_EQ(camera.GetHeight(), 960u);
}

namespace {
// Records each call as text in order, so a case can compare the whole sequence.
struct RecordingEscape : ReaderEscape {
    std::vector<std::string> calls;
    void Enable(int on) override { calls.push_back("enable " + std::to_string(on)); }
    void Control(uint8_t a) override { calls.push_back("control " + std::to_string(a)); }
};
} // namespace

TEST_F(Camera, reader_escape_is_enabled_for_the_low_resolution_types)
{
    RecordingEscape escape;
    // The global holds a raw pointer, so it is cleared at the end, before escape goes out of
    // scope.
    SetReaderEscape(&escape);
    const struct {
        uint16_t pid;
        uint32_t flags;
        std::vector<std::string> calls;
    } cases[] = {
        {0x2006, 0x42, {"enable 1", "control 1"}},
        {0x2004, 0x9C, {"enable 0"}},
    };
    for (const auto& c : cases) {
        escape.calls.clear();
        FakeHead head(c.pid);
        PutIdentity(head, c.flags);
        FakeCamera cam(c.pid, kAllSizes);
        CCamera camera(0);
        ASSERT_TRUE(Ready(camera));
        EXPECT_EQ(escape.calls, c.calls);
    }
    SetReaderEscape(nullptr);
}

namespace {
// A device whose stop hangs until it is let go.
class HangingDevice : public platform::video::Device {
public:
    HangingDevice() : Device(platform::video::DeviceInfo()) {}
    std::mutex lock;
    std::condition_variable letGo;
    bool released = false;
    std::atomic<bool> stopped{false};
    platform::video::VideoStatus ListFrameSizes(std::vector<FrameSize>&) override { return 0; }
    platform::video::VideoStatus SetFrameSize(uint32_t, uint32_t) override { return 0; }
    FrameSize CurrentFrameSize() const override { return {}; }
    platform::video::VideoStatus GetProperty(PropertySet, int32_t, int32_t&, int32_t&) override { return 0; }
    platform::video::VideoStatus SetProperty(PropertySet, int32_t, int32_t, int32_t) override { return 0; }
    platform::video::VideoStatus GetMakerProperty(uint32_t, uint32_t&) override { return 0; }
    platform::video::VideoStatus SetMakerProperty(uint32_t, uint32_t) override { return 0; }
    platform::video::VideoStatus StartStreaming(platform::video::FrameCallback) override { return 0; }
    platform::video::VideoStatus StopStreaming() override
    {
        std::unique_lock<std::mutex> g(lock);
        letGo.wait(g, [&] { return released; });
        stopped = true;
        return 0;
    }
    bool IsStreaming() const override { return true; }
    bool IsConnected() const override { return true; }
};
} // namespace

TEST_F(Camera, an_abort_whose_stop_hangs_abandons_it_with_what_it_uses)
{
    auto device = std::make_shared<HangingDevice>();
    std::weak_ptr<HangingDevice> watch = device;
    auto grabber = std::make_shared<CSampleGrabberCB>();
    const std::vector<uint8_t> frame(30, 1);
    grabber->BufferCB(0, frame.data(), frame.size());
    // The stop does not finish within 100 ms, so StopOnThread returns false and logs exit code
    // 103.
    EXPECT_FALSE(CCamera::StopOnThread(device, grabber, 100));
    EXPECT_NE(Log().find("CCamera::AbortCamera::Thread Exit Code 103"), std::string::npos);
    // The camera lets go of its own references; the late stopper still holds them.
    HangingDevice* raw = device.get();
    device.reset();
    grabber.reset();
    // The test dropped its own references; the stopping thread's copies keep the device alive.
    ASSERT_FALSE(watch.expired());
    {
        std::lock_guard<std::mutex> g(raw->lock);
        raw->released = true;
    }
    // Once released, StopStreaming returns, the thread drops the device and the grabber, and the
    // weak pointer expires.
    raw->letGo.notify_all();
    ASSERT_TRUE(e2e::WaitUntil([&] { return watch.expired(); }));
}

TEST(SampleGrabber, rapid_mode_collects_one_cycle_from_its_start_frame)
{
    CSampleGrabberCB grabber;
    // A frame starts a cycle when its byte 0 is 0xAA, and a cycle holds at most 3 frames.
    grabber.SetRapidCapture([](const uint8_t* d, size_t) { return d[0] == 0xAA; }, 3);
    grabber.SetRapidMode(true);
    // Frame 1 comes before the start frame and is not collected. 0xAA, 2 and 3 fill the cycle,
    // which ends rapid mode, and 4 and 5 go to the newest slot.
    for (uint8_t first : {1, 0xAA, 2, 3, 4, 5}) {
        const uint8_t frame[4] = {first, 0, 0, 0};
        grabber.BufferCB(0, frame, sizeof frame);
    }
    EXPECT_TRUE(grabber.RapidFinished());
    EXPECT_FALSE(grabber.GetRapidMode());
    std::vector<int> firsts, sequences;
    while (auto r = grabber.TakeRapid()) {
        firsts.push_back(r->data[0]);
        sequences.push_back(static_cast<int>(r->sequence));
    }
    EXPECT_EQ(firsts, (std::vector<int>{0xAA, 2, 3}));
    EXPECT_EQ(sequences, (std::vector<int>{0, 1, 2}));
    // Only the newest frame is kept (5), and taking it leaves nothing.
    auto newest = grabber.TakeNewest();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->data[0], 5);
    EXPECT_FALSE(grabber.TakeNewest());
}

TEST(SampleGrabber, a_cycle_cut_short_leaves_nothing_for_the_next)
{
    CSampleGrabberCB grabber;
    grabber.SetRapidCapture([](const uint8_t* d, size_t) { return d[0] == 0xAA; }, 4);
    const auto send = [&](std::initializer_list<uint8_t> firsts) {
        for (uint8_t first : firsts) {
            const uint8_t frame[4] = {first, 0, 0, 0};
            grabber.BufferCB(0, frame, sizeof frame);
        }
    };
    // Two frames of four came when the cycle ended; the rest arrive late.
    grabber.CollectCycle(4);
    send({0xAA, 1});
    EXPECT_FALSE(grabber.RapidFinished());
    // Ending the cycle early empties the rapid list and turns rapid mode off.
    grabber.EndCycle();
    EXPECT_TRUE(grabber.RapidEmpty());
    EXPECT_FALSE(grabber.GetRapidMode());
    send({2, 3});
    EXPECT_TRUE(grabber.RapidEmpty()) << "late frames collected by no cycle";
    // The next cycle begins at its own start frame, numbered from 0, with the
    // limit it asks for.
    grabber.CollectCycle(2);
    // Frame 4 comes before the start frame and is skipped. 0xAA and 5 fill the limit of 2, and 6
    // falls outside the cycle; sequences start again at 0.
    send({4, 0xAA, 5, 6});
    EXPECT_TRUE(grabber.RapidFinished());
    std::vector<int> firsts, sequences;
    while (auto r = grabber.TakeRapid()) {
        firsts.push_back(r->data[0]);
        sequences.push_back(static_cast<int>(r->sequence));
    }
    EXPECT_EQ(firsts, (std::vector<int>{0xAA, 5}));
    EXPECT_EQ(sequences, (std::vector<int>{0, 1}));
}
