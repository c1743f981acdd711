/*
 * Drives a document reader's camera through a video device and, on the newer heads, a HID control
 * channel as well. Start finds and opens the device, and for a HID head also reads two NVRAM
 * shadow blocks and the firmware and FPGA versions. InitialiseHardware must follow: it picks the
 * camera type from the product id, sets the frame size and loads the identification, flags and
 * illumination records. Properties are read from and written to the shadow blocks on a HID head,
 * and go to the device's maker properties otherwise. While Run streams, a grabber keeps the newest
 * frame, which CopyFrame writes as rows into the shared frame stores. SelectIllumination applies
 * one illumination record to the hardware.
 */
#include "CCamera.h"

#include "EngineKey.h"
#include "EngineLog.h"
#include "EngineUtilities.h"
#include "FrameStores.h"
#include "NvramCache.h"
#include "NvramHidInterface.h"
#include "ReaderEscape.h"
#include "SounderPattern.h"

#include "Clock.h"
#include "debug/DebugOutput.h"
#include "registry/Registry.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace video = platform::video;

namespace {

// A DWORD of the engine's registry key; a missing key or value counts as 0.
uint32_t EngineDword(const char* name) { return EngineKey().Dword(name); }

// The format attribute lets the compiler check the arguments against the format; vsnprintf cuts
// off text longer than 511 characters.
void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Debug(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::OutputDebugText(text);
}

// Reads four bytes as a little-endian word, so bytes 01 02 03 04 give 0x04030201; SetProperty
// writes words back in the same order.
uint32_t Word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Ids of an illumination record's fields, in the record's order: Brightness,
// Contrast, Saturation, WhiteBalance, Exposure, Gamma, Sharpness, left LED,
// right LED.
constexpr uint32_t kRecordIds[3][9] = {
    {40, 41, 43, 44, 42, 45, 46, 13, 12},  // infrared
    {48, 49, 51, 52, 50, 53, 54, 14, 15},  // colour
    {56, 57, 59, 60, 58, 61, 62, 17, 16},  // ultraviolet
};

// The record's fields in that order.
constexpr uint16_t CCamera::Illumination::*kFields[9] = {
    &CCamera::Illumination::Brightness, &CCamera::Illumination::Contrast,  &CCamera::Illumination::Saturation,
    &CCamera::Illumination::WhiteBalance, &CCamera::Illumination::Exposure, &CCamera::Illumination::Gamma,
    &CCamera::Illumination::Sharpness,  &CCamera::Illumination::LeftLed,   &CCamera::Illumination::RightLed,
};

const char* TrueFalse(uint32_t flags, uint32_t bit) { return (flags & bit) != 0 ? "True" : "False"; }

} // namespace

// The NVRAM cache reads through this camera's HID channel until the destructor detaches it. The
// grabber is shared so that the streaming callback and the abort thread can each hold it.
CCamera::CCamera(int sounderEnabled)
    : m_sounderEnabled(sounderEnabled), m_grabber(std::make_shared<CSampleGrabberCB>())
{
    NvramCache::Instance().Attach(&m_hid);
}

CCamera::~CCamera()
{
    LogMessage(1, "Camera::Destructor");
    // Streaming stops before the device is released, so no frame callback runs against a device
    // that is going away.
    if (m_video)
        m_video->StopStreaming();
    m_video.reset();
    m_hid.CloseDevice();
    NvramCache::Instance().Detach(&m_hid);
}

// The serial number property: bits 27-31 plus 10, bits 20-26 and bits 0-19
// (up to 13 characters); 0xFFFFFFFF reads as zeros.
static std::string FormatSerial(uint32_t value)
{
    // Example: 0x08312345 gives 1 + 10 = 11, then 0x83 & 0x7F = 3, then 0x12345 = 74565, which
    // makes "1103-074565".
    char text[16];  // "%02u%02u-%06u" fills 13 at most
    if (value == 0xFFFFFFFF)
        std::snprintf(text, sizeof text, "%02u%02u-%06u", 0u, 0u, 0u);
    else
        std::snprintf(text, sizeof text, "%02u%02u-%06u", (value >> 27) + 10, (value >> 20) & 0x7F, value & 0xFFFFF);
    return text;
}

int CCamera::Start()
{
    LogMessage(1, "CCamera::Start attempt");
    // These are cleared first, so any failure below leaves the camera neither started nor a HID
    // head.
    m_hidCamera = false;
    m_started = false;
    // A second start of the same camera begins afresh.
    if (m_video)
        m_video->StopStreaming();
    m_video.reset();
    m_running = false;
    m_hid.CloseDevice();

    const std::vector<video::DeviceInfo> devices = video::EnumerateDevices();
    // The first device whose path holds the vendor tag is taken; Start returns 1 on failure and 0
    // on success.
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [](const video::DeviceInfo& d) { return d.path.find("vid_0db5") != std::string::npos; });
    if (found == devices.end()) {
        LogMessage(1, "CCamera::Failed to find Capture device");
        return 1;
    }
    m_devicePath = found->path;
    const video::VideoStatus opened = video::OpenDevice(*found, m_video);
    if (opened != video::kVideoOk || !m_video) {
        LogMessage(1, "CCamera::Start - the camera did not open: %s", video::ErrorText(opened).c_str());
        LogMessage(1, "CCamera::Failed to add moniker");
        m_video.reset();
        return 1;
    }

    // The product tag picks head 0 to 3 and with it the HID product id, 0x2003 plus that index. A
    // path with none of these tags is started as a video-only camera, with no HID channel and no
    // shadow blocks.
    static const char* const kHidHeads[] = {"pid_2003", "pid_2004", "pid_2005", "pid_2006"};
    int head = -1;
    for (int i = 0; i < 4 && head < 0; ++i)
        if (m_devicePath.find(kHidHeads[i]) != std::string::npos)
            head = i;
    if (head < 0) {
        m_started = true;
        return 0;
    }
    // A head whose channel does not open cannot be configured or checked:
    // the start fails and the runner tries a new camera later.
    if (m_hid.OpenDevice(kVendorId, static_cast<uint16_t>(0x2003 + head), "", "") == 0) {
        platform::OutputDebugText("HID DOESNOT OPEN!!!! ERROR 86756");
        m_video.reset();
        return 1;
    }

    // A block that does not come this time keeps what an earlier start read.
    NvramHidInterface reader(&m_hid);
    for (int block = 0; block < 2; ++block)
        if (reader.ReadBlock(block, m_shadow[block], kBlockReplyHeader) == 1)
            m_shadowRead[block] = true;

    // The buffer has at least three bytes, so reply[1] and reply[2] exist even when the channel
    // reports a shorter input report.
    std::vector<uint8_t> reply(std::max<size_t>(m_hid.GetInputReportLength(), 3), 0);
    if (m_hid.Request2(3, 13, 0, 0, reply.data(), reply.size()) == 1) {
        m_firmwareVersion[0] = reply[1];
        m_firmwareVersion[1] = reply[2];
        LogMessage(1, "Firmware version = 0x%02X 0x%02X", reply[1], reply[2]);
    } else {
        platform::OutputDebugText("### unable to retrieve firmware version ###");
    }
    std::fill(reply.begin(), reply.end(), 0);
    if (m_hid.Request2(3, 12, 0, 0, reply.data(), reply.size()) == 1) {
        m_fpgaVersion[0] = reply[1];
        m_fpgaVersion[1] = reply[2];
        LogMessage(1, "FPGA version = 0x%02X 0x%02X", reply[1], reply[2]);
    } else {
        platform::OutputDebugText("### unable to FPGA firmware version ###");
    }
    // This is set only once the channel is open and read; from here on GetProperty and SetProperty
    // use the shadow blocks instead of the video device.
    m_hidCamera = true;
    m_started = true;
    return 0;
}

void CCamera::ConfigureType()
{
    // Each row gives a product id's camera type and the frame size to request, and says whether
    // CopyRecord mirrors columns and takes rows top-down. A product id with no row leaves type 0
    // and width 0, which makes InitialiseHardware return 0.
    struct TypeRow {
        int pid, type;
        uint32_t width, height;
        bool mirror, inOrder;
    };
    static const TypeRow kTypes[] = {
        {0x1003, 3, 1280, 960, true, false},  {0x2003, 4, 1280, 960, true, false},
        {0x2004, 5, 1280, 960, false, true},  {0x2005, 6, 832, 624, true, false},
        {0x2006, 7, 1280, 280, false, false},
    };
    m_cameraType = 0;
    m_requestedWidth = m_requestedHeight = 0;
    m_mirrorColumns = m_rowsInOrder = false;
    for (const TypeRow& row : kTypes) {
        if (row.pid != m_productId)
            continue;
        m_cameraType = row.type;
        m_requestedWidth = row.width;
        m_requestedHeight = row.height;
        m_mirrorColumns = row.mirror;
        m_rowsInOrder = row.inOrder;
    }
    // The older head that offers no 1280 x 960 is the low-resolution type.
    if (m_productId == 0x1003 && SelectResolution(1280, 960) != 0) {
        m_cameraType = 2;
        m_requestedHeight = 280;
        m_mirrorColumns = false;
        m_rowsInOrder = true;
    }
}

int CCamera::InitialiseHardware()
{
    m_productId = pidFromDevicePath(m_devicePath);
    platform::OutputDebugText("InitialiseHardware Starts");
    ConfigureType();
    // Returns 0 for an unknown product id or for a size the device does not take; it returns 1
    // only after the whole configuration below.
    if (m_requestedWidth == 0 || SelectResolution(m_requestedWidth, m_requestedHeight) != 0)
        return 0;
    platform::SleepMs(1);

    LoadIdentification();
    LoadIlluminations();
    Debug("CameraType %u, Width %u, Height %u, YOffset %u", m_cameraType, m_width, m_height,
          static_cast<uint32_t>(m_yOffset));
    LogHardwareConfig();
    platform::OutputDebugText("InitialiseHardware Ends");

    // Example: a type 4 camera whose Y offset lies outside 2 to 1024, such as 0, gets 575; a type
    // 6 camera gets 280 in the same case.
    if (IsLowResolutionType())
        m_mrzRowOffset = 0;
    else if (m_yOffset >= 2 && m_yOffset <= 1024)
        m_mrzRowOffset = m_yOffset;
    else
        m_mrzRowOffset = m_cameraType == 6 ? 280 : 575;

    // When a reader escape is available, it is enabled with 1 for the low-resolution type and 0
    // otherwise. Control(1) follows only when the flags say RFID is fitted.
    if (ReaderEscape* escape = GetReaderEscape()) {
        escape->Enable(IsLowResolutionType() ? 1 : 0);
        if ((m_hardwareFlags & kRfidFitted) != 0)
            escape->Control(1);
    }
    return 1;
}

void CCamera::LoadIdentification()
{
    const uint32_t defaults = IsLowResolutionType() ? kDefaultFlagsLowResolution : kDefaultFlags;
    uint32_t id = 0;
    if (GetProperty(1, id) == 0) {
        // An unreadable identification says nothing about the rest: the
        // camera keeps its type, product id and versions, with default flags.
        platform::OutputDebugText("Checkvalue isn't valid");
        m_hardwareFlags = defaults;
        return;
    }
    // A readable identification that does not match also leaves the default flags, and the serial
    // number and Y offset are then not read.
    if (id != kIdentification) {
        m_hardwareFlags = defaults;
        return;
    }
    uint32_t value = 0;
    if (GetProperty(2, value) == 1)
        m_hardwareFlags = value;
    if (GetProperty(3, value) == 1) {
        m_serial = FormatSerial(value);
        Debug("Serial Number: %s", m_serial.c_str());
    }
    // The offset is taken only when it is readable, not disabled through the engine's registry key
    // and not all ones. A type 3 camera without kYOffsetFinal has 55 taken off, so a stored 630
    // becomes 575.
    if (GetProperty(4, value) == 1 && EngineDword("Disable Offset Values") == 0 && value != 0xFFFFFFFF) {
        m_yOffset = static_cast<int32_t>(value);
        if ((m_hardwareFlags & kYOffsetFinal) == 0 && m_cameraType == 3)
            m_yOffset -= 55;
    }
}

void CCamera::LoadIlluminations()
{
    platform::OutputDebugText("LoadCamera...");
    platform::OutputDebugText("Not loaded camera settings");
    // The illumination records keep their current values unless the flags say the camera holds
    // embedded values and the registry does not disable them.
    if ((m_hardwareFlags & kEmbeddedValues) == 0 || EngineDword("Disable Embedded Values") != 0)
        return;
    platform::OutputDebugText("loading from camera");
    // Once this point is reached the embedded bit is set, so the all-ones mask always loads the
    // infrared record; the colour and ultraviolet records need their LED bits.
    const uint32_t wanted[3] = {~0u, kColourLeds, kUvLeds};
    for (int record = 0; record < 3; ++record) {
        if ((m_hardwareFlags & wanted[record]) == 0)
            continue;
        // LoadId writes a field only when its value was read, so a missing id keeps the field's
        // earlier value.
        for (int f = 0; f < 9; ++f)
            LoadId(kRecordIds[record][f], m_illuminations[record].*kFields[f]);
    }
    if ((m_hardwareFlags & kRedLeds) != 0) {
        // Brightness, Contrast, Saturation, WhiteBalance, Exposure, Gamma,
        // Sharpness from block 2; the LED levels from block 0.
        static const unsigned kRedWords[9][2] = {{2, 0}, {2, 2}, {2, 6}, {2, 8}, {2, 4}, {2, 10}, {2, 12}, {0, 38}, {0, 36}};
        // Each pair in the table is an NVRAM block and word offset in the cache; only a word read
        // with good status replaces the field.
        NvramCache& cache = NvramCache::Instance();
        for (int f = 0; f < 9; ++f) {
            uint8_t status = NvramCache::kGood;
            const uint16_t word = cache.GetWord(kRedWords[f][0], kRedWords[f][1], &status);
            if (status == NvramCache::kGood)
                m_illuminations[3].*kFields[f] = word;
        }
    }
}

void CCamera::LogHardwareConfig()
{
    const uint32_t f = m_hardwareFlags;
    LogMessage(1,
               "RD::LoadFromCamera::Hardware Config:\n\tDotDetect          = %s\n\tLid Fitted         = %s\n\tColour "
               "Leds Fitted = %s\n\tUV Leds Fitted     = %s\n\tEnable 3MP         = %s\n\tEmbedded Values    = "
               "%s\n\tRFID Fitted        = %s\n\tAuto Adjust        = %s\n\tRed Leds Fitted    = %s",
               TrueFalse(f, kDotDetect), TrueFalse(f, kLidFitted), TrueFalse(f, kColourLeds), TrueFalse(f, kUvLeds),
               TrueFalse(f, kEnable3Mp), TrueFalse(f, kEmbeddedValues), TrueFalse(f, kRfidFitted),
               TrueFalse(f, kAutoAdjust), (f & kRedLeds) != 0 ? "True\n" : "False\n");
}

CCamera::Status CCamera::SelectResolution(uint32_t width, uint32_t height)
{
    // The size is zeroed first, so after any failure the camera has no size, and SetProperty and
    // Sound refuse to act while m_width is 0. Returns 0 on success, otherwise the device's status
    // or kSelectFailed.
    m_width = m_height = 0;
    if (!m_video) {
        LogMessage(1, "CCamera::SelectResolution::MediaControl = %X, pStream = %X", 0u, 0u);
        return kSelectFailed;
    }
    std::vector<video::FrameSize> sizes;
    const video::VideoStatus listed = m_video->ListFrameSizes(sizes);
    if (listed != video::kVideoOk) {
        LogMessage(1, "CCamera::SelectResolution::cant enum filters %X", listed);
        return listed;
    }
    // Only an exact match of both width and height counts.
    const bool found = std::any_of(sizes.begin(), sizes.end(), [&](const video::FrameSize& s) {
        return s.width == width && s.height == height;
    });
    Status result = found ? 0 : kSelectFailed;
    if (found) {
        const video::VideoStatus set = m_video->SetFrameSize(width, height);
        const video::FrameSize now = m_video->CurrentFrameSize();
        // The size the device confirms is the camera's; anything else is a failure.
        if (set != video::kVideoOk || now.width != width || now.height != height) {
            result = set != video::kVideoOk ? set : kSelectFailed;
            LogMessage(1, "CCamera::SelectResolution::New resolution ***WAS NOT *** set as %u x %u. hr%X", width,
                       height, result);
            return result;
        }
        m_width = now.width;
        m_height = now.height;
        if (m_hidCamera)
            LogMessage(1, "CCamera::SelectResolution::Disconnect required before new resolution set as %u x %u",
                       width, height);
        else
            LogMessage(1, "CCamera::SelectResolution::New resolution set as %u x %u", width, height);
    }
    LogMessage(1, "CCamera::SelectResolution::New resolution found=%u, Exit Code = hr%X", found ? 1u : 0u, result);
    return result;
}

void CCamera::changeResolution(const __DOCUVANESTATUS& engineStatus, int index, int force)
{
    if (IsLowResolutionType())
        return;
    if (index == 1 && m_cameraType == 6)
        index = 4;
    if (index < 0 || index > 4 || force == 0)
        return;
    const Resolution wanted = kResolutions[index];
    // Only widths are compared, so a resolution of the same width but another height counts as
    // already applied.
    if (wanted.width == m_appliedWidth)
        return;
    Stop();
    // The width is recorded before the device is asked, so the same width is not attempted again
    // even when this attempt fails.
    m_appliedWidth = wanted.width;
    m_width = m_height = 0;
    if (!m_video) {
        LogMessage(1, "CCamera::SelectResolution::IAMStreamConfig init failed");
        return;
    }
    std::vector<video::FrameSize> sizes;
    if (m_video->ListFrameSizes(sizes) != video::kVideoOk) {
        LogMessage(1, "CCamera::SelectResolution::IAMStreamConfig init failed");
        return;
    }
    const bool offered = std::any_of(sizes.begin(), sizes.end(), [&](const video::FrameSize& s) {
        return s.width == wanted.width && s.height == wanted.height;
    });
    if (offered) {
        // Only a HID head is asked for the new size.
        if (m_hidCamera) {
            const video::VideoStatus set = m_video->SetFrameSize(wanted.width, wanted.height);
            if (set != video::kVideoOk)
                LogMessage(1, "changeResolution- New resolution ***WAS NOT *** set as %u x %u. hr%X", wanted.width,
                           wanted.height, set);
        }
        // The older head keeps its format; either way the camera records the
        // size the device confirms.
        const video::FrameSize now = m_video->CurrentFrameSize();
        m_width = now.width;
        m_height = now.height;
        if (m_width == wanted.width && m_height == wanted.height)
            LogMessage(1, "changeResolution - New resolution set to %u x %u", m_width, m_height);
    } else {
        const video::FrameSize now = m_video->CurrentFrameSize();
        m_width = now.width;
        m_height = now.height;
    }
    if (engineStatus.Reading != 0)
        Run();
}

// A HID head takes the exposure as high byte then low byte, so 300 goes as 1 and 44, and the
// send's result is returned. Otherwise 1 means the device accepted the value and 0 that it did
// not.
int CCamera::SetExposure(uint32_t value, int manual)
{
    if (m_hidCamera) {
        const int sent = m_hid.SendCommand2(3, 4, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF));
        LogMessage(1, "Set Exposure New: %u; Result = %u", value, static_cast<unsigned>(sent));
        return sent;
    }
    if (!m_video)
        return 0;
    return m_video->SetProperty(video::PropertySet::CameraControl, video::kCameraExposure, static_cast<int32_t>(value),
                                manual != 0 ? video::kPropertyManual : video::kPropertyAuto) == video::kVideoOk
               ? 1
               : 0;
}

int CCamera::SetVideoProcAmp(int32_t property, int32_t value, int manual)
{
    if (!m_video)
        return 0;
    return m_video->SetProperty(video::PropertySet::VideoProcAmp, property, value,
                                manual != 0 ? video::kPropertyManual : video::kPropertyAuto) == video::kVideoOk
               ? 1
               : 0;
}

// Example: property 22 is block 1, bytes 8 to 11, and property 3 is block 0, bytes 12 to 15.
// Returns 1 with the value, or 0 and leaves value untouched.
int CCamera::GetProperty(uint32_t number, uint32_t& value)
{
    if (m_hidCamera) {
        // Block 0 holds properties 0 to 14, block 1 properties 20 to 34;
        // there is nothing to answer from outside them, or from a block the
        // head did not give.
        const int block = number <= 14 ? 0 : (number >= 20 && number <= 34 ? 1 : -1);
        if (block < 0 || !m_shadowRead[block])
            return 0;
        value = Word(m_shadow[block] + 4 * (number - 20 * block));
        return 1;
    }
    if (!m_video)
        return 0;
    const video::VideoStatus status = m_video->GetMakerProperty(number, value);
    if (status != video::kVideoOk) {
        LogMessage(1, "CCamera::GetProperty returned hr code \"%s\"", video::ErrorText(status).c_str());
        return 0;
    }
    return 1;
}

// Each property holds two ids: an odd id is its upper 16 bits and an even id its lower 16, so ids
// 40 and 41 both come from property 20. A property read as all ones counts as missing.
int CCamera::LoadId(uint32_t id, uint16_t& word)
{
    uint32_t value = 0;
    if (GetProperty(id / 2, value) == 0 || value == 0xFFFFFFFF) {
        LogMessage(1, "Failed to load ID %u", id);
        return 0;
    }
    word = static_cast<uint16_t>((id & 1) != 0 ? value >> 16 : value & 0xFFFF);
    return 1;
}

int CCamera::SendShadowBlock(int block)
{
    // The head keeps the block in its NVRAM: it goes with a CRC that fits,
    // and the cache's copy of it is stale from now on.
    SealNvramBlock(m_shadow[block]);
    // The whole block is sent, however few bytes changed.
    const int sent = m_hid.SendCommand(0, static_cast<uint8_t>(block), 1, m_shadow[block], kNvramBlockBytes);
    NvramCache::Instance().Forget(static_cast<unsigned>(block));
    return sent;
}

// Returns 0 on success and 1 on failure, the reverse of GetProperty. The writable ranges, 0 to 9
// and 20 to 31, are narrower than the readable ones.
int CCamera::SetProperty(uint32_t number, uint32_t value)
{
    if (m_hidCamera) {
        // Property 0 is the command register, not a setting: it never goes
        // into the NVRAM.
        if (number == 0)
            return 1;
        const int block = number <= 9 ? 0 : (number >= 20 && number <= 31 ? 1 : -1);
        if (block < 0)
            return 0;
        // A block the head never gave would overwrite its NVRAM with zeros.
        if (!m_shadowRead[block])
            return 1;
        // The value is written little-endian, matching Word, into the shadow copy that is then
        // sent whole.
        uint8_t* word = m_shadow[block] + 4 * (number - 20 * block);
        for (int i = 0; i < 4; ++i)
            word[i] = static_cast<uint8_t>(value >> (8 * i));
        return SendShadowBlock(block) == 1 ? 0 : 1;
    }
    if (!m_video) {
        LogMessage(1, "CCamera::SetProperty - no pointer t pKsPropertySet");
        return 1;
    }
    // Without a selected size nothing is written and 1 is returned.
    if (m_width == 0)
        return 1;
    const video::VideoStatus status = m_video->SetMakerProperty(number, value);
    if (status != video::kVideoOk) {
        LogMessage(1, "CCamera::SetProperty returned hr code \"%s\"", video::ErrorText(status).c_str());
        LogErrorText(status);
        return 1;
    }
    return 0;
}

// This overload returns 1 on success. A HID head takes the value low byte first; the video device
// gets its bytes swapped, so 0x1234 becomes 0x3412.
int CCamera::SetProperty(uint32_t number, uint8_t command, uint8_t subCommand, uint16_t value)
{
    if (m_hidCamera)
        return m_hid.SendCommand2(command, subCommand, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8));
    if (!m_video) {
        LogMessage(1, "CCamera::SetProperty - no pointer t pKsPropertySet");
        return 0;
    }
    const uint32_t swapped = static_cast<uint32_t>((value & 0xFF) << 8 | value >> 8);
    const video::VideoStatus status = m_video->SetMakerProperty(number, swapped);
    if (status != video::kVideoOk) {
        LogMessage(1, "CCamera::SetProperty returned hr code \"%s\"", video::ErrorText(status).c_str());
        LogErrorText(status);
        return 0;
    }
    return 1;
}

int CCamera::Sound(int pattern, int direct)
{
    // Returns 1 without sounding when the sounder is off and the call is not direct, or when no
    // size is selected. Otherwise it returns 0 if the pattern went out and 1 if not.
    if ((m_sounderEnabled != 1 && direct != 1) || m_width == 0)
        return 1;
    return SetProperty(0, 1, 0, static_cast<uint16_t>(SounderPatternSent(pattern, m_serviceSounder))) == 1 ? 0 : 1;
}

// Only a HID head can be reset, with command 3 and subcommand 0.
bool CCamera::Reset() { return m_hidCamera && SetProperty(0, 3, 0, 0) == 1; }

// Returns 1 when the trigger went out: a HID head gets request 0 and must answer, while the
// video-only camera reads property 0. Returns 0 while the camera is not started or not connected.
int CCamera::GrabNow()
{
    if (!m_started || !m_video || !m_video->IsConnected())
        return 0;
    if (m_hidCamera) {
        std::vector<uint8_t> reply(std::max<size_t>(m_hid.GetInputReportLength(), 1), 0);
        return m_hid.Request(0, 0, 0, nullptr, 0, reply.data(), reply.size()) == 1 ? 1 : 0;
    }
    uint32_t value = 0;
    return GetProperty(0, value);
}

int CCamera::Run()
{
    if (!m_video) {
        m_running = false;
        return 1;
    }
    // The callback holds its own copy of the grabber, so the grabber lives as long as the
    // streaming callback, whatever becomes of this camera. Run returns 0 on success and 1
    // otherwise.
    const std::shared_ptr<CSampleGrabberCB> grabber = m_grabber;
    const video::VideoStatus status = m_video->StartStreaming(
        [grabber](const video::Frame& frame) { grabber->BufferCB(frame.sampleTime, frame.data, frame.length); });
    if (status != video::kVideoOk) {
        LogMessage(1, "\t\t run Camera code");
        m_running = false;
        return 1;
    }
    m_running = true;
    return 0;
}

CCamera::Status CCamera::Stop()
{
    if (!m_video)
        return kSelectFailed;
    const video::VideoStatus status = m_video->StopStreaming();
    // m_running is cleared only when the device confirms the stop; the device's status is returned
    // either way.
    if (status == video::kVideoOk)
        m_running = false;
    return status;
}

int CCamera::GetCropOffset() const
{
    // The sensor's extent less the frame's: 768 for types 3 and 4, 576 for type 5, 1216 for type
    // 6, and none otherwise.
    switch (m_cameraType) {
    case 3:
    case 4: return 2048 - 1280;
    case 5: return 1536 - 960;
    case 6: return 2048 - 832;
    default: return 0;
    }
}

int CCamera::CopyFrame(int firstRow, int rowCount, int grey, int grey2, int shiftMode)
{
    // Only the newest frame counts. With none waiting the result is 1; otherwise it is
    // CopyRecord's 0 or 1.
    const CSampleGrabberCB::Record record = m_grabber->TakeNewest();
    if (!record)
        return 1;
    return CopyRecord(*record, firstRow, rowCount, grey, grey2, shiftMode);
}

int CCamera::CopyRecord(const CSampleGrabberCB::FrameRecord& record, int firstRow, int rowCount, int grey, int grey2,
                        int shiftMode)
{
    const int64_t width = m_width, height = m_height;
    const int64_t rowBytes = width * 3;
    const int64_t length = static_cast<int64_t>(record.length);
    // Frames are 3 bytes a pixel. An unsized camera, or a record shorter than width x 3 x height,
    // returns 1 and writes nothing.
    if (width == 0 || height == 0 || length < rowBytes * height)
        return 1;

    // The grey store is filled from each pixel's green byte whenever either grey flag is set.
    const bool withGrey = grey != 0 || grey2 != 0;
    const bool shift = shiftMode == 1;
    const int64_t crop = GetCropOffset();
    const uint8_t* const data = record.data.get();

    // Every row and column stays inside the frame and inside the stores.
    int64_t end = static_cast<int64_t>(firstRow) + rowCount;
    // In shift mode with rows top-down, the crop moves the source rows down and the end up by the
    // same amount. Example: type 5 has crop 576, so firstRow 0 with rowCount 960 writes rows 0 to
    // 383 from source rows 576 to 959.
    if (shift && m_rowsInOrder)
        end -= crop;
    end = std::min<int64_t>(end, FrameStores::kHeight);
    const int64_t columns = std::min<int64_t>(width, FrameStores::kWidth);
    FrameStores& stores = FrameStores::Instance();
    // The colour store is written above row `end` and left of `columns`.
    uint8_t* const colour = stores.ColourToWrite(static_cast<int>(std::max<int64_t>(end, 0)), static_cast<int>(columns));
    uint8_t* const greyStore = stores.Grey();
    for (int64_t r = std::max(firstRow, 0); r < end; ++r) {
        // Rows that are not in order are taken bottom-up: with height 960, row 0 comes from source
        // row 959.
        const int64_t source = m_rowsInOrder ? r + (shift ? crop : 0) : height - 1 - r;
        if (source < 0 || source >= height)
            continue;
        uint8_t* const to = colour + r * FrameStores::kColourStride;
        uint8_t* const toGrey = greyStore + r * FrameStores::kGreyStride;
        if (!m_mirrorColumns) {
            const uint8_t* from = data + source * rowBytes;
            std::memcpy(to, from, static_cast<size_t>(columns * 3));
            if (withGrey)
                for (int64_t c = 0; c < columns; ++c)
                    toGrey[c] = from[c * 3 + 1];
            continue;
        }
        // Mirrored: column width - 1 - c takes column c. In shift mode each
        // row but the buffer's first starts 3 x crop bytes earlier; what would
        // lie before the buffer stays black.
        const int64_t start = source * rowBytes - (shift && source > 0 ? 3 * crop : 0);
        for (int64_t c = 0; c < width; ++c) {
            const int64_t d = width - 1 - c;
            // Destinations beyond the store's width are skipped.
            if (d >= FrameStores::kWidth)
                continue;
            const int64_t at = start + 3 * c;
            uint8_t* pixel = to + d * 3;
            if (at < 0 || at + 3 > length) {
                pixel[0] = pixel[1] = pixel[2] = 0;
                if (withGrey)
                    toGrey[d] = 0;
                continue;
            }
            pixel[0] = data[at];
            pixel[1] = data[at + 1];
            pixel[2] = data[at + 2];
            if (withGrey)
                toGrey[d] = data[at + 1];
        }
    }
    return 0;
}

CCamera::Status CCamera::StopCamera()
{
    // The newest frame is dropped first, so a CopyFrame after the stop finds nothing. Returns the
    // streaming stop status, or 0 with no device; the HID channel closes either way.
    m_grabber->EmptyNewest();
    LogMessage(1, "Stop starts %x", 0u);
    Status status = 0;
    if (m_video) {
        status = m_video->StopStreaming();
        LogMessage(1, "CCamera::StopCamera::Media stop returned 0x%X", status);
    }
    m_running = false;
    m_hid.CloseDevice();
    LogMessage(1, "CCamera::Hid::ClosedDevice returned 0x%X", status);
    return status;
}

// Stops the device on a thread of its own and waits at most waitMs. When the stop finished in time
// it joins the thread and returns true; otherwise it logs 0x103 and detaches the thread, which
// goes on running.
bool CCamera::StopOnThread(platform::video::DeviceHandle device, std::shared_ptr<CSampleGrabberCB> grabber,
                           uint32_t waitMs)
{
    struct Ending {
        std::mutex lock;
        std::condition_variable done;
        bool ended = false;
    };
    auto ending = std::make_shared<Ending>();
    // The thread holds the device, the frame callback's object and its own
    // signal: if it is abandoned, nothing it uses goes away under it.
    std::thread aborter([device, grabber, ending] {
        LogMessage(1, "CCamera::CameraAborter::Calls Stop Camera");
        grabber->EmptyNewest();
        if (device)
            device->StopStreaming();
        LogMessage(1, "CCamera::CameraAborter::returns 1");
        std::lock_guard<std::mutex> guard(ending->lock);
        ending->ended = true;
        ending->done.notify_all();
    });
    bool ended;
    {
        std::unique_lock<std::mutex> guard(ending->lock);
        ended = ending->done.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return ending->ended; });
    }
    LogMessage(1, "CCamera::AbortCamera::Thread Exit Code %X", ended ? 1u : 0x103u);
    if (ended)
        aborter.join();
    else
        aborter.detach();
    return ended;
}

int CCamera::AbortCamera()
{
    // A HID head stops directly. The other kind is stopped on a thread, so a stop that hangs costs
    // the caller at most kAbortWaitMs.
    if (m_hidCamera)
        StopCamera();
    else
        StopOnThread(m_video, m_grabber, kAbortWaitMs);
    // Afterwards the camera is neither started nor running and holds no device, so Start is needed
    // again; the result is always 1.
    m_running = false;
    m_started = false;
    m_video.reset();
    m_hid.CloseDevice();
    return 1;
}

int CCamera::Illuminate(int index) { return SelectIllumination(this, index); }

// Returns 0 when the camera is not started or the index lies outside 0 to kIdleIllumination; the
// idle index uses record 3, the red one. On a HID head the result depends only on the LED,
// exposure, settings and contrast commands; on the older head it depends only on the backlight
// compensation.
int SelectIllumination(CCamera* camera, int index)
{
    if (camera == nullptr || !camera->m_started)
        return 0;
    if (index < 0 || index > CCamera::kIdleIllumination) {
        LogMessage(1, "SelectIllumination %u - parameter error...", static_cast<unsigned>(index));
        return 0;
    }
    camera->m_illumination = index;
    const int record = index == CCamera::kIdleIllumination ? 3 : index;
    const CCamera::Illumination& s = camera->m_illuminations[record];
    int backlight;
    bool ok = true;
    if (camera->m_hidCamera) {
        // On a HID head the backlight compensation names the record, so idle and red both send 4.
        backlight = record + 1;
        camera->SetVideoProcAmp(video::kProcAmpBacklightCompensation, backlight, 1);
        // The LED levels go split by 255, as the heads take them.
        const int led = 2 * index;
        CHIDInterface& hid = camera->m_hid;
        ok &= hid.SendCommand2(2, static_cast<uint8_t>(led), static_cast<uint8_t>(s.LeftLed / 255),
                               static_cast<uint8_t>(s.LeftLed % 255)) == 1;
        ok &= hid.SendCommand2(2, static_cast<uint8_t>(led + 1), static_cast<uint8_t>(s.RightLed / 255),
                               static_cast<uint8_t>(s.RightLed % 255)) == 1;
        LogMessage(1, "Setting LED balance Left %u=%u Right %u=%u", led, s.LeftLed, led + 1, s.RightLed);
        ok &= camera->SetExposure(s.Exposure, 1) == 1;
        ok &= hid.SendCommand3(3, 7, static_cast<uint8_t>(s.Brightness), static_cast<uint8_t>(s.Gamma),
                               static_cast<uint8_t>(s.WhiteBalance)) == 1;
        camera->SetVideoProcAmp(video::kProcAmpSharpness, s.Sharpness, 1);
        ok &= hid.SendCommand2(3, 11, static_cast<uint8_t>(s.Contrast), 0) == 1;
        camera->SetVideoProcAmp(video::kProcAmpSaturation, s.Saturation, 1);
    } else {
        platform::SleepMs(1);
        // The older head's light follows its backlight compensation; the
        // idle index is one past the red one.
        backlight = index + 1;
        ok = camera->SetVideoProcAmp(video::kProcAmpBacklightCompensation, backlight, 1) == 1;
        camera->SetVideoProcAmp(video::kProcAmpBrightness, s.Brightness, 1);
        camera->SetVideoProcAmp(video::kProcAmpContrast, s.Contrast, 1);
        camera->SetVideoProcAmp(video::kProcAmpGamma, s.Gamma, 1);
        camera->SetVideoProcAmp(video::kProcAmpWhiteBalance, s.WhiteBalance, 1);
        camera->SetExposure(s.Exposure, 1);
        camera->SetVideoProcAmp(video::kProcAmpSaturation, s.Saturation, 1);
        camera->SetVideoProcAmp(video::kProcAmpSharpness, s.Sharpness, 1);
        // Only type 2 gets the Y offset, sent as the camera-control roll value.
        if (camera->m_cameraType == 2 && camera->m_video)
            camera->m_video->SetProperty(video::PropertySet::CameraControl, video::kCameraRoll, camera->m_yOffset,
                                         video::kPropertyManual);
    }
    LogMessage(1,
               "SelectIllumination:\n\tExposure           = %d\n\tBL                 = %d\n\tWhiteBalance       = "
               "%d\n\tGamma              = %d\n\tSharpness          = %d\n\tSaturation         = %d\n\tContrast       "
               "    = %d\n\tBrightness         = %d",
               s.Exposure, backlight, s.WhiteBalance, s.Gamma, s.Sharpness, s.Saturation, s.Contrast, s.Brightness);
    LogMessage(1, "YOffset %u", static_cast<uint32_t>(camera->m_yOffset));
    LogMessage(1, "SelectIllumination Ends");
    return ok ? 1 : 0;
}
