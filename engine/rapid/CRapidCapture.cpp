#include "CRapidCapture.h"

#include "EngineLog.h"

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
