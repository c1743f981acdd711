// The frame every manager thread shares: it opens the link on the start
// record's interface, keeps what the manager adds to the service (the device
// count, a store slot, the message being built) and gives it all back when
// the manager ends.
#pragma once

#include "CData.h"
#include "CDeviceInfoStore.h"
#include "CHIDInterface.h"
#include "ManagerHost.h"
#include "ManagerStartRecord.h"

#include <cstdint>
#include <memory>
#include <string>

namespace managers {

class ManagerFrame {
public:
    // The record has a service. `signalRemoved`: the end sets the
    // device-removed flag (every manager but the 0x0744 device's).
    explicit ManagerFrame(ManagerStartRecord& record, bool signalRemoved = true);
    ManagerFrame(const ManagerFrame&) = delete;
    ManagerFrame& operator=(const ManagerFrame&) = delete;

    // Gives the link the device path and opens it with the record's handle.
    // When that fails: logs `unableLine` (a %s in it takes the device path),
    // closes the link and ends; false.
    bool Open(const char* unableLine);

    // Counts the device (IncrementDeviceCount); the end uncounts it.
    void Count();
    bool Counted() const { return m_counted; }

    // The manager's loop starts now (the restart back-off looks at how long
    // it ran).
    void LoopStarts();

    // After the manager's closing line: closes the link, uncounts the device,
    // frees the store slot and the half-built message, and sets the
    // device-removed flag.
    void End();

    ManagerHost& host;
    CDeviceInfoStore& store;
    const std::string& path;
    CHIDInterface link;
    int slot = -1;
    std::unique_ptr<CData> message;

private:
    ManagerStartRecord& m_record;
    bool m_signalRemoved;
    bool m_counted = false;
    uint64_t m_loopStart = 0;
};

} // namespace managers
