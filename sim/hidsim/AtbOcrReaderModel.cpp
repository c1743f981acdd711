/*
 * Simulates the maker's ATB/OCR readers as a pair of HID interfaces, one for input and one for
 * output. OnOutputReport takes reports from the output interface. An identification query,
 * recognised per product by IsQuery, is counted and answered with the stored reply, which Frame
 * cuts into length-byte reports for interface 0. Any other command report is passed to
 * RecordHostReady.
 */
#include "AtbOcrReaderModel.h"

#include "GenericModel.h"

#include <algorithm>

namespace hidsim {

namespace {

const uint8_t kFsQuery[] = {0x86, 0x1C, 0x02, 0x1B, 0x51, 0x03, 0x1D};
const uint8_t kSoQuery[] = {0x06, 0x0E, 0x02, 0x1B, 0x51, 0x03, 0x0F};

// True when the n bytes of what follow the report id byte; a report shorter than n + 1 bytes never
// matches.
bool Starts(const Bytes& report, const uint8_t* what, size_t n)
{
    return report.size() >= n + 1 && std::equal(what, what + n, report.begin() + 1);
}

} // namespace

const char* AtbOcrReaderModel::DefaultReply(uint16_t productId)
{
    if (productId == 0x0137)
        return "\x0E\x02VDTARSEL#MDOCR521#HDSFD#PV4.07#SN0005210007#PMOCR\x03\x0F";
    return "\x1C\x02VDTARSEL#MDOCR/MSR#HDMFD#PV2.04#SN0001200042#PMMSR/OCR\x03\x1D";
}

bool AtbOcrReaderModel::IsKnownProduct(uint16_t productId)
{
    return productId == 0x0120 || productId == 0x0137 || productId == 0x0122;
}

AtbOcrReaderModel::AtbOcrReaderModel(uint16_t productId, uint16_t revision, const std::string& reply)
    : m_productId(productId), m_revision(revision), m_reply(reply)
{
}

std::vector<platform::hid::VirtualDescriptor> AtbOcrReaderModel::Interfaces() const
{
    platform::hid::VirtualDescriptor d =
        MakerDescriptor(m_productId, m_revision, "ATB/OCR reader", kInputReportLength, kOutputReportLength);
    // Product 0x0122 exposes interfaces 2 and 3 of four; the others expose 0 and 1 of two.
    const int first = m_productId == 0x0122 ? 2 : 0;
    d.interfaceCount = m_productId == 0x0122 ? 4 : 2;
    platform::hid::VirtualDescriptor input = d;
    input.interfaceNumber = first;
    platform::hid::VirtualDescriptor output = d;
    output.interfaceNumber = first + 1;
    // The output interface's descriptor gives the 8-byte output length as its input length too.
    output.inputReportLength = kOutputReportLength;
    return {input, output};
}

std::vector<Bytes> AtbOcrReaderModel::Frame(const Bytes& data) const
{
    platform::hid::VirtualDescriptor d;
    d.inputReportLength = kInputReportLength;
    // Uses GenericModel's length-byte framing with 64-byte input reports, so replies and reads are
    // framed alike.
    return GenericModel(d, GenericModel::Framing::LengthByte).Frame(data);
}

bool AtbOcrReaderModel::IsQuery(const Bytes& report) const
{
    if (report.empty() || report[0] != kCommandReportId)
        return false;
    // Product 0x0122 falls through to false, so it never sees a query.
    if (m_productId == 0x0120)
        return Starts(report, kFsQuery, sizeof kFsQuery);
    if (m_productId == 0x0137)
        return Starts(report, kSoQuery, sizeof kSoQuery);
    return false;
}

std::vector<std::pair<size_t, Bytes>> AtbOcrReaderModel::OnOutputReport(size_t index, const Bytes& report)
{
    std::vector<std::pair<size_t, Bytes>> answers;
    if (index != 1 || report.size() < 2 || report[0] != kCommandReportId)
        return answers;
    if (IsQuery(report)) {
        // Counted even when the reply is empty, so a silent reader still shows that the host
        // asked.
        ++m_queries;
        if (!m_reply.empty())
            for (Bytes& r : Frame(Bytes(m_reply.begin(), m_reply.end())))
                answers.emplace_back(0, std::move(r));
        return answers;
    }
    // Any other report on interface 1 with report id 2 is taken as host-ready.
    RecordHostReady(report);
    return answers;
}

} // namespace hidsim
