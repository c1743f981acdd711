// Whether the maker's USB chip reader is attached: a scan of the USB devices,
// run by the runner each time a camera becomes ready, against a table of the
// known readers. The host reads the last result (rdRfidHardwareStatus) from
// its own thread; it stays until the next scan.
#pragma once

#include "UsbDeviceSource.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CRfidHardwareScan {
public:
    struct KnownReader {
        std::string vendor;
        std::string product;
        int32_t result;
    };

    // No scan yet, and no USB device at all.
    static constexpr int32_t kNotScanned = 0;
    static constexpr int32_t kNoDevices = -1;

    // The process's one scan.
    static CRfidHardwareScan& Instance();

    // Fills the table of known readers, once ("VID_0DB5" "PID_0138" gives 1,
    // "VID_0DB5" "PID_0128" gives 2).
    void AddKnownReaders();
    bool Built() const { return m_built.load() != 0; }

    // Scans the machine (MachineUsbSource), or the source given, and stores
    // the result: -1 when no device was enumerated, else the value of the
    // first device that is a known reader, else 0.
    void Scan();
    void Scan(UsbDeviceSource& source);

    // The value of the first known reader whose vendor and product texts
    // both occur in the id (with their case), else 0.
    int32_t Match(const std::string& deviceId) const;

    int32_t Result() const { return m_result.load(); }

private:
    mutable std::mutex m_lock;  // guards m_known
    std::vector<KnownReader> m_known;
    std::atomic<int> m_built{0};
    std::atomic<int32_t> m_result{kNotScanned};
};
