// The firmware loader's remembered load, one per process: the device path of
// the last load that ran to its end and its deadline (a 32-bit tick count,
// 0 = none). A loader that comes back on the same path before the deadline
// is loaded without asking its version again.
//
// Managers and discovery reach it from their own threads; one lock guards it.
// Discovery forgets an expired load just before it starts a loader's manager
// and forgets the load at the end of every run; a load still within its
// deadline when a loader's manager was started is kept (held) for that
// manager, which reads it some time after discovery has ended.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CRememberedLoad {
public:
    static constexpr uint32_t kKeepMs = 5000;

    // A load on the path has ended at tick `now`.
    void Remember(const std::string& devicePath, uint32_t now);
    // Forgets the load (upgrades are off).
    void Forget();
    // Before a loader's manager starts: an expired load is forgotten, one
    // still within its deadline is held for the manager.
    void ForgetExpired(uint32_t now);
    // The end of a discovery: forgets the load unless it is held.
    void ForgetUnlessHeld();
    // True when the last load was on this path (exact comparison) and its
    // deadline has not passed; releases the hold.
    bool IsRemembered(const std::string& devicePath, uint32_t now);

    std::string Path();
    uint32_t Deadline();

private:
    std::mutex m_lock;
    std::string m_path;
    uint32_t m_deadline = 0;
    bool m_held = false;
};

// The process's remembered load.
CRememberedLoad& TheRememberedLoad();
