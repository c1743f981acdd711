// How often the imager manager has sent one engine to its loader for a
// firmware upgrade in this run of the service. An engine whose new firmware
// does not report the wanted version would otherwise be reflashed every time
// it comes back; after kMaxAttempts switches for one device path the engine
// is left as it is until the service runs again.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace hhp {

class HHPUpgradeCap {
public:
    static constexpr uint32_t kMaxAttempts = 2;

    // Counts one switch to the loader for the path; false (nothing counted)
    // once the path has had kMaxAttempts.
    bool TakeAttempt(const std::string& devicePath);
    uint32_t Attempts(const std::string& devicePath) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, uint32_t> m_attempts;  // under m_lock
};

// The service's one count.
HHPUpgradeCap& TheUpgradeCap();

} // namespace hhp
