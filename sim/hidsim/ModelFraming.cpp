/*
 * Helpers the reader models share: a descriptor with the maker's fixed vendor and manufacturer,
 * count-prefixed framing, tagging reports with an interface, and the host-ready state a model
 * keeps. RecordHostReady checks a report's form and RecordState stores the result, so a model with
 * its own ready form can call RecordState directly.
 */
#include "ModelFraming.h"

#include <algorithm>

namespace hidsim {

platform::hid::VirtualDescriptor MakerDescriptor(uint16_t productId, uint16_t revision, const char* product,
                                                 uint16_t inputReportLength, uint16_t outputReportLength)
{
    platform::hid::VirtualDescriptor d;
    d.vendorId = 0x0DB5;
    d.productId = productId;
    d.versionNumber = revision;
    d.manufacturer = "Tarsel";
    d.product = product;
    d.inputReportLength = inputReportLength;
    d.outputReportLength = outputReportLength;
    return d;
}

std::vector<Bytes> FrameCounted(const Bytes& data, size_t reportLength, const Bytes& lead, size_t maxCount)
{
    std::vector<Bytes> reports;
    // Room is the smaller of maxCount and what follows the lead and count byte. No room, a
    // maxCount the count byte cannot hold, or empty data yields no reports.
    const size_t room = reportLength > lead.size() + 1 ? std::min(maxCount, reportLength - lead.size() - 1) : 0;
    if (room == 0 || maxCount > 0xFF)
        return reports;
    for (size_t pos = 0; pos < data.size(); pos += room) {
        const size_t n = std::min(room, data.size() - pos);
        Bytes report(reportLength, 0);
        std::copy(lead.begin(), lead.end(), report.begin());
        report[lead.size()] = static_cast<uint8_t>(n);
        std::copy(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n),
                  report.begin() + static_cast<long>(lead.size() + 1));
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<std::pair<size_t, Bytes>> AnswersOn(size_t index, std::vector<Bytes> reports)
{
    std::vector<std::pair<size_t, Bytes>> answers;
    for (Bytes& r : reports)
        answers.emplace_back(index, std::move(r));
    return answers;
}

bool HostReadyRecord::RecordHostReady(const Bytes& report)
{
    // Byte 0, the report id, is not checked here; the callers check it before calling.
    if (report.size() < 2 || (report[1] != 0x80 && report[1] != 0x00) ||
        !std::all_of(report.begin() + 2, report.end(), [](uint8_t b) { return b == 0; }))
        return false;
    RecordState(report[1] == 0x80 ? 1 : 0);
    return true;
}

void HostReadyRecord::RecordState(int state)
{
    m_state = state;
    ++m_reports;
}

} // namespace hidsim
