/*
 * Buffers the link's bytes in a deque so fixed-size reports can be taken from the front.
 * FeedReport puts a chosen span of a report through CData messages and passes each completed one
 * to a callback.
 */
#include "ReportQueue.h"

#include "ManagerCommon.h"

#include <algorithm>

namespace managers {

void ReportQueue::Fill(CHIDInterface& link)
{
    uint8_t b = 0;
    while (link.GetNextByte(b))
        m_bytes.push_back(b);
}

std::vector<uint8_t> ReportQueue::Take(size_t length)
{
    const size_t n = std::min(length, m_bytes.size());
    // n never exceeds the bytes waiting, so Take on an empty queue returns an empty vector.
    std::vector<uint8_t> report(m_bytes.begin(), m_bytes.begin() + static_cast<long>(n));
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<long>(n));
    return report;
}

void FeedReport(const std::vector<uint8_t>& report, size_t first, size_t end, std::unique_ptr<CData>& message,
                const std::function<void(std::unique_ptr<CData>)>& done)
{
    // Clamping end keeps a length byte from the device inside the report; when first is not below
    // end, nothing is fed.
    end = std::min(end, report.size());
    for (size_t i = first; i < end; ++i) {
        if (!message)
            message = NewMessage();
        // A zero from AddByte keeps the byte in the current message; any other value completes it,
        // and a fresh message takes the next byte.
        if (message->AddByte(report[i]) == 0)
            continue;
        std::unique_ptr<CData> complete = std::move(message);
        message = NewMessage();
        done(std::move(complete));
    }
}

} // namespace managers
