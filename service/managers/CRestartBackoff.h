// Keeps a device that fails at once from being reopened every 500 ms forever:
// a manager whose loop ended within kQuickEndMs of its start counts one more
// quick end for its device path, and from the second quick end in a row it
// holds back the device-removed flag (which makes the main loop rediscover)
// for 1 s, then 2 s, 4 s, ... up to 30 s. A manager that ran longer resets
// the count.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CRestartBackoff {
public:
    static constexpr uint32_t kQuickEndMs = 1000;
    static constexpr uint32_t kFirstDelayMs = 1000;
    static constexpr uint32_t kMaxDelayMs = 30000;
    static constexpr size_t kMaxPaths = 256;

    // A manager of the path ended after its loop ran `loopMs` (0 when it never
    // got there); how long to hold the device-removed flag back.
    uint32_t Ended(const std::string& devicePath, uint64_t loopMs);

private:
    std::mutex m_lock;
    std::map<std::string, uint32_t> m_quickEnds;
};

// The process's one record of quick ends, kept across discoveries.
CRestartBackoff& TheRestartBackoff();
