/*
 * Counts loader switches per device path under one mutex, in a single process-wide instance
 * created on first use.
 */
#include "HHPUpgradeCap.h"

namespace hhp {

bool HHPUpgradeCap::TakeAttempt(const std::string& devicePath)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // operator[] adds a zero count for a path not seen before, so the first two calls return true
    // and the third returns false.
    uint32_t& attempts = m_attempts[devicePath];
    if (attempts >= kMaxAttempts)
        return false;
    ++attempts;
    return true;
}

uint32_t HHPUpgradeCap::Attempts(const std::string& devicePath) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_attempts.find(devicePath);
    return it != m_attempts.end() ? it->second : 0;
}

HHPUpgradeCap& TheUpgradeCap()
{
    static HHPUpgradeCap cap;
    return cap;
}

} // namespace hhp
