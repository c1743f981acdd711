/*
 * Ended counts quick ends per path under m_lock and doubles the delay from kFirstDelayMs once for
 * each quick end past the second, capped at kMaxDelayMs. For example, the fourth quick end in a
 * row gives 1000, then 2000, then 4000 ms.
 */
#include "CRestartBackoff.h"

#include <algorithm>

uint32_t CRestartBackoff::Ended(const std::string& devicePath, uint64_t loopMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (loopMs >= kQuickEndMs) {
        m_quickEnds.erase(devicePath);
        return 0;
    }
    if (m_quickEnds.size() >= kMaxPaths && m_quickEnds.count(devicePath) == 0)
        m_quickEnds.clear();
    const uint32_t n = ++m_quickEnds[devicePath];
    if (n < 2)
        return 0;
    uint64_t delay = kFirstDelayMs;
    for (uint32_t i = 2; i < n && delay < kMaxDelayMs; ++i)
        delay *= 2;
    return static_cast<uint32_t>(std::min<uint64_t>(delay, kMaxDelayMs));
}

CRestartBackoff& TheRestartBackoff()
{
    static CRestartBackoff backoff;
    return backoff;
}
