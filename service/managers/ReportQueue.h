// The bytes of a link taken over by a manager that reads fixed-size reports
// (the light-swipe engine's 65 bytes, the 0x0744 device's 33): how many wait,
// one report taken from the front, or all of them dropped.
#pragma once

#include "CData.h"
#include "CHIDInterface.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace managers {

class ReportQueue {
public:
    // Takes over every byte the link has queued.
    void Fill(CHIDInterface& link);

    size_t Size() const { return m_bytes.size(); }

    // The first `length` bytes, or fewer when fewer wait.
    std::vector<uint8_t> Take(size_t length);

    void Clear() { m_bytes.clear(); }

private:
    std::deque<uint8_t> m_bytes;
};

// Feeds report[first] up to, not including, report[end] to the message. The
// end comes from the device, so one past the report stops at its last byte.
// Each message the bytes complete goes to `done`, and a new one is begun.
void FeedReport(const std::vector<uint8_t>& report, size_t first, size_t end, std::unique_ptr<CData>& message,
                const std::function<void(std::unique_ptr<CData>)>& done);

} // namespace managers
