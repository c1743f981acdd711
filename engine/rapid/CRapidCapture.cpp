#include "CRapidCapture.h"

#include "EngineLog.h"
#include "EngineTiming.h"

#include "Clock.h"

#include <cstdlib>

namespace {

// The colour-bar test's sample points: three rows, each with four columns and
// the colour (blue, green, red) expected there.
constexpr int kSampleRows[] = {384, 768, 1152};
constexpr struct {
    int column;
    uint8_t colour[3];
} kSampleColumns[] = {
    {1920, {0, 0, 0}},    // black
    {1664, {0, 0, 255}},  // red
    {1408, {255, 0, 0}},  // blue
    {896, {0, 255, 0}},   // green
};
constexpr int kRowTolerance = 12;      // how far the rows of one bar may differ
constexpr int kColourTolerance = 104;  // how far a bar may be from its colour

// Factors per light record {LED level, exposure divisor}, per camera type.
struct Factors {
    float led, exposure;
};
constexpr Factors kUnit[CRapidCapture::kIlluminationRecords] = {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
constexpr Factors kType5[CRapidCapture::kIlluminationRecords] = {{3.33f, 2.3f}, {6.0f, 4.0f}, {1.0f, 1.0f}, {5.0f, 3.27f}};
constexpr Factors kType6[CRapidCapture::kIlluminationRecords] = {{3.33f, 2.9f}, {56.6f, 26.6f}, {1.0f, 1.0f}, {12.8f, 10.8f}};

const Factors* FactorsOf(int cameraType)
{
    switch (cameraType) {
    case 5: return kType5;
    case 6: return kType6;
    default: return kUnit;  // type 4, and heads of other types that can cycle
    }
}

// The first of the two LED registers of each light record.
constexpr uint8_t kLedRegisters[CRapidCapture::kIlluminationRecords] = {10, 6, 12, 14};

uint16_t Saturate(float value)
{
    if (!(value > 0))
        return 0;
    if (value >= 65535.0f)
        return 0xFFFF;
    return static_cast<uint16_t>(value);
}

constexpr size_t kWritesPerRecord = 9;  // two LED registers, exposure, six settings

constexpr double kDropInterval = 0.2;         // seconds between two frames of a cycle
constexpr double kStartDropInterval = 0.45;   // before the start frame

// Stopwatches of a cycle: the whole cycle, the wait for the camera, and one
// for each delivered image from kFirstImageStopwatch on; the stopwatches the
// camera and the state machine run are logged with the cycle's.
enum Stopwatch {
    kDetectToGrab = 1,
    kCompleteCycle = 3,
    kCycle = 0,
    kFirstImageStopwatch = 6,
    kFramesFromHead = 9,
    kToProcessing = 10,
    kFaceDetect = 11,
    kCrop = 12,
    kMainImageCopy = 21,
    kRapidImageCopy = 22,
};
constexpr int kCycleTimeout = 0;     // the time-out slot of the wait for a cycle
constexpr uint32_t kCyclePollMs = 10;

} // namespace

CRapidCapture::CRapidCapture(SendCommand send) : m_send(std::move(send))
{
    m_capable = m_send && m_send(2, 10, 0, 0) == 1;
    if (m_capable)
        Send(3, 17, 1, 0);
}

int CRapidCapture::Send(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b)
{
    if (!m_capable)
        return 0;
    return m_send(command, subCommand, a, b);
}

CRapidCapture::Cycle CRapidCapture::BuildCycle(bool ir, bool colour, bool uv)
{
    Cycle cycle;
    int slot = 1;
    if (colour) {
        cycle.codes[3] = kColour;
        slot = 2;
        cycle.frames = 4;
        cycle.mask |= kMaskColour;
    }
    if (ir) {
        cycle.codes[3 * slot] = kInfrared;
        ++slot;
        cycle.frames += 3;
        cycle.mask |= kMaskInfrared;
    }
    if (uv) {
        cycle.codes[3 * slot] = kUltraviolet;
        cycle.frames += 3;
        cycle.mask |= kMaskUltraviolet;
    }
    return cycle;
}

bool CRapidCapture::SingleCycle(int imageType, Cycle& cycle)
{
    switch (imageType) {
    case 0: cycle = BuildCycle(true, false, false); return true;
    case 1: cycle = BuildCycle(false, true, false); return true;
    case 2: cycle = BuildCycle(false, false, true); return true;
    default: return false;
    }
}

int CRapidCapture::IsStartFrame(const uint8_t* frame, size_t length)
{
    if (frame == nullptr || length < kFrameBytes)
        return 2;
    auto pixel = [frame](int row, int column) { return frame + (size_t(row) * kFrameWidth + size_t(column)) * 3; };
    for (const auto& sample : kSampleColumns) {
        const uint8_t* reference = pixel(kSampleRows[0], sample.column);
        for (int row : kSampleRows) {
            const uint8_t* p = pixel(row, sample.column);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(p[c] - reference[c]) > kRowTolerance)
                    return 2;
                if (std::abs(p[c] - sample.colour[c]) > kColourTolerance)
                    return 2;
            }
        }
    }
    return 1;
}

std::vector<CRapidCapture::RegisterWrite> CRapidCapture::TypeRegisters(
    int cameraType, const Illumination (&records)[kIlluminationRecords])
{
    const Factors* factors = FactorsOf(cameraType);
    std::vector<RegisterWrite> writes;
    for (int i = 0; i < kIlluminationRecords; ++i) {
        const Illumination& r = records[i];
        const Factors& f = factors[i];
        const uint16_t led = Saturate(r.LeftLed * f.led);
        writes.push_back({kLedRegisters[i], led});
        writes.push_back({static_cast<uint8_t>(kLedRegisters[i] + 1), led});
        const uint16_t exposure = f.exposure == 0 ? r.Exposure : Saturate(r.Exposure / f.exposure);
        writes.push_back({static_cast<uint8_t>(16 + i), exposure});
        const uint8_t reg = static_cast<uint8_t>(i);
        writes.push_back({static_cast<uint8_t>(24 + reg), static_cast<uint16_t>(r.Contrast & 0xFF)});
        writes.push_back({static_cast<uint8_t>(28 + reg), static_cast<uint16_t>(r.Sharpness & 0xFF)});
        writes.push_back({static_cast<uint8_t>(32 + reg), static_cast<uint16_t>(r.Saturation & 0xFF)});
        writes.push_back({static_cast<uint8_t>(36 + reg), static_cast<uint16_t>(r.Brightness & 0xFF)});
        writes.push_back({static_cast<uint8_t>(40 + reg), static_cast<uint16_t>(r.Gamma & 0xFF)});
        writes.push_back({static_cast<uint8_t>(44 + reg), static_cast<uint16_t>(r.WhiteBalance & 0xFF)});
    }
    return writes;
}

void CRapidCapture::ConfigureForType(int cameraType, const Illumination (&records)[kIlluminationRecords], bool ir,
                                     bool colour, bool uv)
{
    if (!m_capable)
        return;
    const std::vector<RegisterWrite> writes = TypeRegisters(cameraType, records);
    for (size_t n = 0; n < writes.size(); ++n) {
        const RegisterWrite& w = writes[n];
        const int result = Send(2, w.reg, static_cast<uint8_t>(w.value >> 8), static_cast<uint8_t>(w.value & 0xFF));
        if (n % kWritesPerRecord < 2)  // the two LED registers lead each record's writes
            LogMessage(1, "Set Left Led      Result = %u", static_cast<unsigned>(result));
    }
    LoadIlluminationSet(ir, colour, uv);
}

void CRapidCapture::LoadIlluminationSet(bool ir, bool colour, bool uv)
{
    const Cycle cycle = BuildCycle(ir, colour, uv);
    {
        std::lock_guard<std::mutex> g(m_cycleLock);
        m_cycle = cycle;
    }
    Send(3, 24, cycle.mask, 0);
}

void CRapidCapture::SetRapidMode(uint8_t value) { Send(3, 17, value, 0); }

bool CRapidCapture::SelectSingle(int imageType)
{
    Cycle cycle;
    if (!SingleCycle(imageType, cycle))
        return false;
    {
        std::lock_guard<std::mutex> g(m_cycleLock);
        m_cycle = cycle;
    }
    Send(3, 24, cycle.mask, 0);
    return true;
}

bool CRapidCapture::IsDrop(int position, double interval)
{
    return interval > (position == 0 ? kStartDropInterval : kDropInterval);
}

bool CRapidCapture::DropTest(int position, double interval)
{
    if (!IsDrop(position, interval))
        return false;
    if (position == 0)
        LogMessage(0, "\nColour Bar Drop frame detected   %d  %f\n\n", position, interval);
    else
        LogMessage(0, "\nDrop frame detected   %d  %f\n\n", position, interval);
    m_dropped = true;
    return true;
}

int CRapidCapture::ImageTypeOf(int code)
{
    switch (code) {
    case kColour: return 1;
    case kInfrared: return 0;
    case kUltraviolet: return 2;
    default: return -1;
    }
}

void CRapidCapture::CaptureCycle(CCamera& camera, const CycleHooks& hooks)
{
    // A cycle without lights is not asked for. The cycle's own lights decide,
    // not the host's three image wishes: a single image asked for while no
    // document image is wished has a cycle of its own light, and skipping it
    // would answer the request with DONE and no image (the ordinary road
    // delivers it).
    m_taking = GetCycle();
    if (m_taking.mask == 0)
        return;
    // The grey store gets the infrared frame when the cycle has one (the
    // bad-decode image is made from it), else the first light's.
    m_greyPosition = 3;
    for (int p = 3; p < kMaxFrames; p += 3)
        if (m_taking.codes[p] == kInfrared)
            m_greyPosition = p;

    StopwatchStart(kCycle);
    // Collection is on before the head is asked, so the start frame is never
    // missed.
    camera.Grabber().CollectCycle(m_taking.frames);
    Send(3, 25, 0, 0);
    TimeoutSet(kCycleTimeout, kCycleWaitMs);
    TimeoutStart(kCycleTimeout);
    while (!camera.Grabber().RapidFinished() && TimeoutExpired(kCycleTimeout) == 0)
        platform::SleepMs(kCyclePollMs);
    StopwatchStop(kToProcessing);
    for (int i = 0; i < 3; ++i)
        StopwatchStart(kFirstImageStopwatch + i);

    m_position = 0;
    m_dropped = false;
    for (int p = 0; p < kMaxFrames; ++p) {
        m_numbers[p] = -1;
        m_intervals[p] = 0;
    }
    if (hooks.startCycle)
        hooks.startCycle();
    int imageStopwatch = kFirstImageStopwatch;
    // Only a frame that came, whole, goes to the rapid-image callback: for a
    // skipped position the colour store still holds the frame before it, and
    // the host would get that picture under this position's number. Frames
    // come in order, so once one is missing the rest of the cycle is too.
    for (int i = 0; i < m_taking.frames; ++i, ++m_position) {
        const int taken = NextFrame(camera);
        if (taken == kNoFrame)
            break;
        if (taken == kSkipped)
            continue;
        if (taken == kLightFrame) {
            if (hooks.deliver)
                hooks.deliver(ImageTypeOf(m_taking.codes[m_position]));
            StopwatchStop(imageStopwatch++);
        }
        if (hooks.rapidImage)
            hooks.rapidImage(m_numbers[m_position], m_intervals[m_position]);
    }
    // Whatever came late belongs to no cycle.
    camera.Grabber().EndCycle();
    if (m_dropped) {
        Send(10, 10, 0, 0);
        LogDebugMessage(0, "\nDelay Encountered");
    }

    StopwatchStop(kCycle);
    StopwatchStop(kDetectToGrab);
    StopwatchStop(kCompleteCycle);
    LogMessage(0, "\nFrames from FastGrab FW                       %f", StopwatchElapsed(kFramesFromHead, 1));
    LogMessage(0, "\nFrames from FastGrab FW to start processing   %f", StopwatchElapsed(kToProcessing, 1));
    LogMessage(0, "\nCrop and rotate                               %f", StopwatchElapsed(kCrop, 1));
    LogMessage(0, "\nFace Detect                                   %f\n\n", StopwatchElapsed(kFaceDetect, 1));
    const double total = StopwatchElapsed(kCycle, 1);
    LogMessage(0, "\nColour Callback   %f      Total Time %f", StopwatchElapsed(kFirstImageStopwatch, 1), total);
    LogMessage(0, "\nIR Callback       %f      Total Time %f", StopwatchElapsed(kFirstImageStopwatch + 1, 1), total);
    LogMessage(0, "\nUV Callback       %f      Total Time %f\n\n", StopwatchElapsed(kFirstImageStopwatch + 2, 1),
               total);
    LogMessage(0, "\nDetect to Grab   %f", StopwatchElapsed(kDetectToGrab, 1));
    LogMessage(0, "\nComplete Cycle   %f\n\n", StopwatchElapsed(kCompleteCycle, 1));
    StopwatchClearLatch(kCompleteCycle);
    if (hooks.endCycle)
        hooks.endCycle();
    LogMessage(0, "\nTime for copy and add main image  %f\n\n", StopwatchElapsed(kMainImageCopy, 1));
    LogMessage(0, "\nTime for copy and add rapid image %f\n\n", StopwatchElapsed(kRapidImageCopy, 1));
}

int CRapidCapture::NextFrame(CCamera& camera)
{
    const CSampleGrabberCB::Record record = camera.TakeRapidFrame();
    if (!record)
        return kNoFrame;
    if (m_position < 0 || m_position >= kMaxFrames)
        return kSkipped;
    const size_t frameBytes = size_t{camera.GetWidth()} * camera.GetHeight() * 3;
    if (frameBytes == 0 || record->length < frameBytes)
        return kSkipped;
    StoreFrame(camera, *record, m_position == m_greyPosition);
    DropTest(m_position, record->frameTime);
    return m_taking.codes[m_position] != kNone ? kLightFrame : kOtherFrame;
}

void CRapidCapture::StoreFrame(CCamera& camera, const CSampleGrabberCB::FrameRecord& record, bool grey)
{
    m_numbers[m_position] = static_cast<int>(record.sequence);
    m_intervals[m_position] = record.frameTime;
    camera.CopyRecord(record, 0, static_cast<int>(camera.GetHeight()), 0, grey ? 1 : 0, 0);
}
