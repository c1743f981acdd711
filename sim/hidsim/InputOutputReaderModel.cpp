/*
 * Simulates the maker's single-interface ATB/OCR readers by product id: the descriptor's interface
 * number and count, length-byte framing of reads, and answers to identification requests.
 * OnOutputReport matches whole reports against fixed byte patterns, and the product id chooses
 * which patterns apply. A match raises a counter and may answer; anything else goes to the
 * host-ready record.
 */
#include "InputOutputReaderModel.h"

#include "GenericModel.h"
#include "ModelFraming.h"
#include "Player.h"

#include <algorithm>

namespace hidsim {

namespace {

constexpr uint8_t kReplyLead = 0xFF;
const uint8_t kAckQuery[] = {0x00, 0x06, 0x0E, 0x02, 0x1B, 0x51, 0x03, 0x0F};
const uint8_t kVersionRequest[] = {0x00, 0xFF, 0x02};
const uint8_t kSerialNumberRequest[] = {0x00, 0xFF, 0x03};

// True when the report starts with the pattern, report id included, and every byte after it is
// zero.
template <size_t N>
bool Is(const Bytes& report, const uint8_t (&what)[N])
{
    return ReportMatches(report, Bytes(what, what + N));
}

} // namespace

bool InputOutputReaderModel::IsKnownProduct(uint16_t productId)
{
    return productId == 0x0156 || productId == 0x015b || productId == 0x013e || productId == 0x0127;
}

std::string InputOutputReaderModel::DefaultReply(uint16_t productId)
{
    if (productId == 0x015b)
        return "\x0E\x02VDTARSEL#MDQCR5X#HDSFD#PV1.10#SN0015B0077#PMMSR\x03\x0F";
    if (productId == 0x013e)
        return "\x0E\x02VDTARSEL#MDOCR52x#HDSFD#PV4.12#SN0013E0005#PMOCR\x03\x0F";
    // Other products have no reply text.
    return std::string();
}

InputOutputReaderModel::InputOutputReaderModel(uint16_t productId, uint16_t revision)
    : m_productId(productId), m_revision(revision), m_reply(DefaultReply(productId))
{
    // Only the keyboard-type reader gets texts; for other products the version and serial number
    // stay empty.
    if (productId == 0x0156)
        SetKeyboardTexts("1.07", "0156000123");
}

void InputOutputReaderModel::SetKeyboardTexts(const std::string& version, const std::string& serialNumber)
{
    m_version = version;
    m_serialNumber = serialNumber;
}

void InputOutputReaderModel::SetSilent()
{
    m_reply.clear();
    m_version.clear();
    m_serialNumber.clear();
}

std::vector<platform::hid::VirtualDescriptor> InputOutputReaderModel::Interfaces() const
{
    platform::hid::VirtualDescriptor d =
        MakerDescriptor(m_productId, m_revision, "ATB/OCR reader", kInputReportLength, kOutputReportLength);
    switch (m_productId) {
    case 0x015b:
        d.interfaceNumber = 0;
        d.interfaceCount = 2;
        break;
    case 0x013e:
        d.interfaceNumber = 0;
        d.interfaceCount = 1;
        break;
    default:  // 0156, 0127
        d.interfaceNumber = 2;
        d.interfaceCount = 3;
        break;
    }
    return {d};
}

std::vector<Bytes> InputOutputReaderModel::Frame(const Bytes& data) const
{
    platform::hid::VirtualDescriptor d;
    d.inputReportLength = kInputReportLength;
    // A temporary GenericModel with only the input length set: 62 data bytes per 64-byte report,
    // so a 70-byte reply goes out as 62 bytes with length byte 0xBE, then 8 with 0x08.
    return GenericModel(d, GenericModel::Framing::LengthByte).Frame(data);
}

Bytes InputOutputReaderModel::ReplyReport(uint8_t selector, const std::string& text) const
{
    Bytes report(kInputReportLength, 0);
    // Text longer than 60 bytes is cut to fit after the four header bytes; byte 0 stays 0 as the
    // report id.
    const size_t n = std::min<size_t>(text.size(), kInputReportLength - 4);
    report[1] = kReplyLead;
    report[2] = selector;
    report[3] = static_cast<uint8_t>(n);
    std::copy(text.begin(), text.begin() + static_cast<long>(n), report.begin() + 4);
    return report;
}

std::vector<std::pair<size_t, Bytes>> InputOutputReaderModel::OnOutputReport(size_t index, const Bytes& report)
{
    std::vector<std::pair<size_t, Bytes>> answers;
    if (index != 0 || report.size() < 2 || report[0] != 0)
        return answers;
    // Counters rise before the empty-text check, so a silenced reader still counts requests. A
    // pattern sent to a product that does not use it falls through to RecordHostReady, which
    // records it only if it has the host-ready form.
    if (m_productId == 0x0156 && Is(report, kVersionRequest)) {
        ++m_versionRequests;
        if (!m_version.empty())
            answers.emplace_back(0, ReplyReport(2, m_version));
    } else if (m_productId == 0x0156 && Is(report, kSerialNumberRequest)) {
        ++m_serialNumberRequests;
        if (!m_serialNumber.empty())
            answers.emplace_back(0, ReplyReport(3, m_serialNumber));
    } else if ((m_productId == 0x015b || m_productId == 0x013e) && Is(report, kAckQuery)) {
        ++m_queries;
        // An empty reply frames to no reports, so the query is counted but unanswered.
        answers = AnswersOn(0, Frame(Bytes(m_reply.begin(), m_reply.end())));
    } else {
        RecordHostReady(report);
    }
    return answers;
}

} // namespace hidsim
