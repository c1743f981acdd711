/*
 * Splits bytes the script sends into fixed-length input reports, either after a length byte whose
 * bit 7 marks a continuation or raw after the report id, with zeros in any unused bytes.
 */
#include "GenericModel.h"

#include <algorithm>

namespace hidsim {

std::vector<Bytes> GenericModel::Frame(const Bytes& data) const
{
    std::vector<Bytes> reports;
    const size_t length = m_desc.inputReportLength;
    const size_t header = m_framing == Framing::LengthByte ? 2 : 1;
    if (length <= header)
        return reports;
    // With 64-byte reports and LengthByte framing, room is 62: 100 bytes go out as 62 bytes with
    // length byte 0xBE, then 38 with 0x26.
    size_t room = length - header;
    if (m_framing == Framing::LengthByte)
        room = std::min<size_t>(room, 0x7F);
    for (size_t pos = 0; pos < data.size(); pos += room) {
        const size_t n = std::min(room, data.size() - pos);
        Bytes report(length, 0);
        if (m_framing == Framing::LengthByte)
            report[1] = static_cast<uint8_t>(n | (pos + n < data.size() ? 0x80 : 0));
        std::copy(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n),
                  report.begin() + static_cast<long>(header));
        reports.push_back(std::move(report));
    }
    return reports;
}

} // namespace hidsim
