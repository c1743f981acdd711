// Device discovery: walks the present HID interfaces, decides for each by its
// device path which manager threads serve it (DiscoveryRules.h), hands the
// open interface to them and closes what no manager takes.
//
// It runs on two threads (the dispatcher for arrivals and power resume, the
// service thread at start, periodically, after removals and when deferred):
// a run that finds another one running (its 10 s deadline ahead) only marks a
// deferred run for the main loop. The test and the setting of the deadline
// are one atomic step. The deadline and the deferred flag are the service
// object's.
#pragma once

#include <atomic>
#include <cstdint>

class ManagerHost;

class CDeviceDiscovery {
public:
    static constexpr uint32_t kMaxInterfaces = 100;
    static constexpr uint32_t kRunDeadlineMs = 10000;

    CDeviceDiscovery(ManagerHost& host, std::atomic<uint32_t>& deadline, std::atomic<uint32_t>& deferred)
        : m_host(host), m_deadline(deadline), m_deferred(deferred)
    {
    }

    void OnDeviceArrival();

    // True when a deferred run is marked and no discovery holds the others
    // off (the main loop's test).
    static bool DeferredDue(const std::atomic<uint32_t>& deadline, const std::atomic<uint32_t>& deferred,
                            uint32_t now);

private:
    bool ClaimRun(uint32_t now);
    void Walk();

    ManagerHost& m_host;
    std::atomic<uint32_t>& m_deadline;  // tick count; 0: no discovery running
    std::atomic<uint32_t>& m_deferred;
};
