// Device discovery: walks the present HID interfaces, decides for each by its
// device path which manager threads serve it (DiscoveryRules.h), hands the
// open interface to them and closes what no manager takes.
//
// It runs on two threads (the dispatcher for arrivals and power resume, the
// service thread at start, periodically, after removals and when deferred):
// a run that finds another one running (its 10 s deadline ahead) only marks a
// deferred run for the main loop. The test and the setting of the deadline
// are one atomic step.
#pragma once

#include "CManagerThreads.h"
#include "CRestartBackoff.h"

#include <atomic>
#include <cstdint>

class ManagerHost;

class CDeviceDiscovery {
public:
    static constexpr uint32_t kMaxInterfaces = 100;
    static constexpr uint32_t kRunDeadlineMs = 10000;

    explicit CDeviceDiscovery(ManagerHost& host) : m_host(host) {}
    CDeviceDiscovery(const CDeviceDiscovery&) = delete;
    CDeviceDiscovery& operator=(const CDeviceDiscovery&) = delete;

    void OnDeviceArrival();

    // The discovery deadline (0: no discovery running) and the deferred flag.
    uint32_t Deadline() const { return m_deadline.load(); }
    bool IsDeferred() const { return m_deferred.load() != 0; }
    // True when a deferred run is marked and no discovery holds the others off.
    bool DeferredDue(uint32_t now) const;
    // Clears the deadline and the deferred flag (the service's start).
    void Reset();

    // Ends the manager threads: they end on the service's stop flag; waits at
    // most boundMs for them.
    bool EndManagers(uint32_t boundMs) { return m_threads.JoinAll(boundMs); }
    size_t RunningManagers() { m_threads.Reap(); return m_threads.Running(); }

private:
    bool ClaimRun(uint32_t now);
    void Walk();

    ManagerHost& m_host;
    std::atomic<uint32_t> m_deadline{0};
    std::atomic<uint32_t> m_deferred{0};
    CRestartBackoff m_backoff;
    CManagerThreads m_threads;
};
