/*
 * Simulates a camera head's control channel. OnOutputReport decodes command frames. Each frame
 * gets one 65-byte answer, updates the NVRAM, or is recorded in state that the camera simulator
 * reads. The NVRAM and the note log share one mutex. The picture and rapid-capture state are
 * atomics, read without it. RapidCommand is tried only while rapid capture is on, and before the
 * LED form, so that in a rapid mode register writes are logged instead of lighting an
 * illumination.
 */
#include "CameraHeadModel.h"

#include "ModelFraming.h"
#include "Script.h"

#include <cstdio>

namespace hidsim {

namespace {

constexpr size_t kMaxNotes = 1000;
constexpr size_t kHeader = 5;  // report id, length, command, sub-command, value

// The two- and three-byte forms carry value 1 and their bytes as payload.
bool IsForm(const Bytes& r, uint8_t command, uint8_t sub, size_t payload)
{
    // The length byte must equal payload + 3 and the value byte must be 1: {0, 5, 2, 4, 1, a, b}
    // is LED 4 with two payload bytes.
    return r.size() >= kHeader + payload && r[1] == payload + 3 && r[2] == command && r[3] == sub && r[4] == 1;
}

} // namespace

CameraHeadModel::CameraHeadModel(uint16_t productId, CameraHeadNvram nvram)
    : m_productId(productId), m_nvram(std::move(nvram))
{
}

void CameraHeadModel::SetVersions(uint8_t firmwareMajor, uint8_t firmwareMinor, uint8_t fpgaMajor,
                                  uint8_t fpgaMinor)
{
    m_versions[0][0] = firmwareMajor;
    m_versions[0][1] = firmwareMinor;
    m_versions[1][0] = fpgaMajor;
    m_versions[1][1] = fpgaMinor;
}

std::vector<platform::hid::VirtualDescriptor> CameraHeadModel::Interfaces() const
{
    platform::hid::VirtualDescriptor d = MakerDescriptor(m_productId, 0x0100, "Document Camera Control", kReportLength,
                                                         kReportLength);
    d.interfaceNumber = kInterfaceNumber;
    d.interfaceCount = 3;
    return {d};
}

std::vector<Bytes> CameraHeadModel::Frame(const Bytes& data) const
{
    // The head sends nothing of its own: a script's bytes go out as they are,
    // one report each 65 bytes.
    std::vector<Bytes> reports;
    // Each 65-byte slice becomes one report, the last padded with zeros; no report id byte is
    // added.
    for (size_t pos = 0; pos < data.size(); pos += kReportLength) {
        Bytes r(data.begin() + static_cast<long>(pos),
                data.begin() + static_cast<long>(std::min(data.size(), pos + kReportLength)));
        r.resize(kReportLength, 0);
        reports.push_back(std::move(r));
    }
    return reports;
}

bool CameraHeadModel::AcceptsOutputReport(size_t index, const Bytes& report)
{
    (void)index;
    // The rapid-capture probe is refused unless rapid capture is on; every other report is
    // accepted.
    if (IsForm(report, 2, 10, 2) && report[5] == 0 && report[6] == 0)
        return m_rapid;
    return true;
}

std::vector<std::pair<size_t, Bytes>> CameraHeadModel::OnOutputReport(size_t index, const Bytes& report)
{
    if (report.size() < kHeader || report[0] != 0 || report[1] < 3) {
        Note("ignored: not a command frame");
        return {};
    }
    const uint8_t command = report[2], sub = report[3], value = report[4];
    // report[1] counts the three header bytes after it, so a value of 3 means no payload.
    const size_t payload = static_cast<size_t>(report[1]) - 3;
    if (kHeader + payload > report.size()) {
        Note("ignored: payload longer than the report");
        return {};
    }
    Bytes answer(kReportLength, 0);

    if (command == 0 && value == 0) {
        if (sub >= CameraHeadNvram::kBlocks) {
            Note("ignored: read of block " + std::to_string(sub));
            return {};
        }
        // Read answer: report id 0, then A5 5A, the block number and 55, then the 60 block bytes
        // from offset 5, which fill the 65-byte report exactly.
        answer[1] = 0xA5;
        answer[2] = 0x5A;
        answer[3] = sub;
        answer[4] = 0x55;
        const CameraHeadNvram::Block block = NvramBlock(sub);
        std::copy(block.begin(), block.end(), answer.begin() + kHeader);
        return AnswersOn(index, {answer});
    }
    if (command == 0 && value == 1) {
        // Only a full 60-byte block, CRC bytes included, is written.
        if (sub >= CameraHeadNvram::kBlocks || payload != CameraHeadNvram::kBlockSize) {
            Note("ignored: write of block " + std::to_string(sub) + " with " + std::to_string(payload) + " bytes");
            return {};
        }
        CameraHeadNvram::Block block;
        std::copy(report.begin() + kHeader, report.begin() + kHeader + CameraHeadNvram::kBlockSize, block.begin());
        std::lock_guard<std::mutex> g(m_lock);
        // Kept even with a wrong CRC. The note is pushed here under the held lock, because Note
        // would try to take the same non-recursive mutex again.
        m_nvram.Set(sub, block);
        if (!m_nvram.CrcGood(sub)) {
            ++m_badCrcWrites;
            if (m_notes.size() < kMaxNotes)
                m_notes.push_back("bad crc in write of block " + std::to_string(sub));
        }
        return {};
    }
    if (command == 3 && (sub == 12 || sub == 13)) {
        // Sub 13 answers the firmware pair and sub 12 the FPGA pair, in the two bytes after the
        // report id.
        const uint8_t* v = m_versions[sub == 13 ? 0 : 1];
        answer[1] = v[0];
        answer[2] = v[1];
        return AnswersOn(index, {answer});
    }
    // The sounder {1, 0, pattern, 0} and the indicator lamps {3, 3, state, 0}
    // show in the log, so a test reads what the head was told.
    if (IsForm(report, 1, 0, 2)) {
        Note("sounder pattern " + std::to_string(report[5]));
        return {};
    }
    if (IsForm(report, 3, 3, 2)) {
        char text[16];
        std::snprintf(text, sizeof text, "lamps %02X", report[5]);
        Note(text);
        return {};
    }
    // In a rapid mode, register writes and the rapid commands stop here. With rapid capture on but
    // mode 0, LED forms fall through to the illumination below.
    if (m_rapid && RapidCommand(report))
        return {};
    if (IsForm(report, 2, sub, 2)) {
        // LED levels 0 to 9 light an illumination; higher numbers are
        // rapid-capture registers.
        if (sub <= 9) {
            // Two LEDs share an illumination, so levels 4 and 5 both give 2; levels above 9 are
            // taken without effect.
            m_illumination = sub / 2;
            ++m_changes;
        }
        return {};
    }
    if (command == 3 && (sub == 4 || sub == 7 || sub == 11)) {
        ++m_changes;
        return {};
    }
    // These commands are taken without a note; any other is logged with its length, command,
    // sub-command and value bytes in hex.
    const bool known = (command == 1 && sub == 0) || (command == 3 && (sub == 0 || sub == 3 || sub == 17 ||
                                                                       sub == 24 || sub == 25)) ||
                       (command == 10 && sub == 10);
    if (!known)
        Note("ignored: command " + FormatHex(Bytes(report.begin() + 1, report.begin() + kHeader)));
    return {};
}

bool CameraHeadModel::RapidCommand(const Bytes& report)
{
    const uint8_t sub = report[3], a = report[5], b = report[6];
    char text[48];
    if (IsForm(report, 3, 17, 2)) {
        m_rapidMode = a;
        Note("rapid mode " + std::to_string(a));
    } else if (IsForm(report, 3, 24, 2)) {
        m_rapidLights = a;
        Note("rapid lights " + std::to_string(a));
    } else if (IsForm(report, 3, 25, 2)) {
        ++m_cycleRequests;
        Note("rapid cycle");
    } else if (IsForm(report, 10, 10, 2)) {
        Note("frame dropped");
    } else if (IsForm(report, 2, sub, 2) && m_rapidMode != 0 && !(sub == 10 && a == 0 && b == 0)) {
        // The high and low payload bytes make the value, so 0x01 and 0x2C log as 300; the probe
        // {2, 10, 0, 0} is left out.
        std::snprintf(text, sizeof text, "register %u = %u", sub, (unsigned{a} << 8) | b);
        Note(text);
    } else {
        return false;
    }
    return true;
}

bool CameraHeadModel::TakeCycleRequest()
{
    // compare_exchange_weak reloads n when another thread changed the count, so it decrements only
    // from a non-zero value and never wraps below zero.
    uint32_t n = m_cycleRequests;
    while (n != 0)
        if (m_cycleRequests.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

CameraHeadNvram::Block CameraHeadModel::NvramBlock(size_t block) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_nvram.At(block);
}

void CameraHeadModel::Note(const std::string& line)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The log holds at most 1000 lines until TakeLogLines drains it; later notes are dropped.
    if (m_notes.size() < kMaxNotes)
        m_notes.push_back(line);
}

std::vector<std::string> CameraHeadModel::TakeLogLines()
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> lines(m_notes.begin(), m_notes.end());
    m_notes.clear();
    return lines;
}

} // namespace hidsim
