/*
 * Frames the loader's byte stream into HID output reports and picks the data bytes out of queued
 * input reports. FrameOutput cuts the data into MaxPiece-sized pieces. CReportDeframer keeps its
 * place inside the current input report between calls, so bytes must be fed in order, with Reset
 * to start afresh.
 */
#include "LoaderReports.h"

#include <algorithm>

namespace loader {

size_t MaxPiece(uint16_t outputReportLength)
{
    if (outputReportLength < 3)
        return 0;
    // A 64-byte report carries 62 bytes; a 300-byte one has room for 298 but is held to 127.
    return std::min<size_t>(outputReportLength - 2u, kMaxCount);
}

std::vector<std::vector<uint8_t>> FrameOutput(const uint8_t* data, size_t length, uint16_t outputReportLength)
{
    std::vector<std::vector<uint8_t>> reports;
    const size_t piece = MaxPiece(outputReportLength);
    if (data == nullptr || piece == 0)
        return reports;
    for (size_t at = 0; at < length; at += piece) {
        const size_t n = std::min(piece, length - at);
        std::vector<uint8_t> report(outputReportLength, 0);
        report[0] = kReportId;
        report[1] = static_cast<uint8_t>(kCountFlag | n);
        std::copy(data + at, data + at + n, report.begin() + 2);
        reports.push_back(std::move(report));
    }
    return reports;
}

} // namespace loader

bool CReportDeframer::Take(uint8_t byte, uint16_t inputReportLength)
{
    bool isData = false;
    if (m_position == 1) {
        m_left = byte & loader::kMaxCount;
    } else if (m_position >= 2 && m_left > 0) {
        --m_left;
        isData = true;
    }
    ++m_position;
    if (m_position >= inputReportLength) {
        m_position = 0;
        m_left = 0;
    }
    return isData;
}

void CReportDeframer::Reset()
{
    m_position = 0;
    m_left = 0;
}
