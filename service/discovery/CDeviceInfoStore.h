// The device-information store: one record per identified reader, in the
// service object's 25 slots, filled by the manager threads and read by the
// host's identification query. A fixed table of the known devices supplies
// the records' defaults by device path.
//
// The store works on the service's slots under the service's data-queue lock:
// manager threads append and remove while the host handler reads, so every
// change and read holds that lock, and reads hand out copies.
#pragma once

#include "DeviceRecord.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// One row of the known-device table.
struct KnownDevice {
    const char* pathText;  // searched for, case-sensitively, in the device path
    int make;              // index into the make table
    const char* family;
    const char* model;
    const char* modes;
    int32_t addToQuery;
};

class CDeviceInfoStore {
public:
    static constexpr int kSlots = 25;
    static constexpr int kKnownDevices = 20;
    using Slots = std::array<std::unique_ptr<DeviceRecord>, kSlots>;

    // The slots (null = free) and the lock that guards them; both outlive the store.
    CDeviceInfoStore(Slots& slots, std::mutex& lock) : m_slots(slots), m_lock(lock) {}
    CDeviceInfoStore(const CDeviceInfoStore&) = delete;
    CDeviceInfoStore& operator=(const CDeviceInfoStore&) = delete;

    // The known-device table and the make table.
    static const KnownDevice& KnownDeviceRow(int index);
    static const char* MakeName(int make);

    // Row 0..19 of the first table row whose text stands in the path, or -1.
    int DeviceInfoStoreGetIndex(const std::string& devicePath);

    // Slot 0..24 of the new record, or -1 when every slot is taken.
    int DeviceInfoStoreAppend(const std::string& devicePath, const std::string& make, const std::string& model,
                              const std::string& version, const std::string& serialNo, const std::string& family,
                              const std::string& modes, int32_t addToQuery);

    // The device's identification reply: '#'-separated fields VD make, MD
    // model, HD family, PV version, SN serial number, PM possible modes, over
    // the defaults of the device's table row.
    int DeviceInfoStoreAppendQueryString(const std::string& devicePath, const std::string& queryString);

    // The table row's values with the given version and serial number; -1 for
    // a path without a row.
    int DeviceInfoStoreAppendByPath(const std::string& devicePath, const std::string& version,
                                    const std::string& serialNo);

    // The given values with the family and modes of the path's row (empty
    // without one).
    int DeviceInfoStoreAppendDevice(const std::string& devicePath, const std::string& make, const std::string& model,
                                    const std::string& version, const std::string& serialNo, int32_t addToQuery);

    // Frees the slot's record; a slot outside 0..24 or an empty one is left alone.
    void DeviceInfoStoreRemove(int slot);

    // A copy of the slot's record; false for an empty slot or one outside 0..24.
    bool DeviceInfoStoreGet(int slot, DeviceRecord& out) const;

    // The record of the lowest slot with a make, a model and AddToQuery set
    // (what the host's identification query reports); false when none has.
    bool DeviceInfoStoreFirstQueryRecord(DeviceRecord& out) const;

    // Frees every slot (the service's clean-up).
    void Clear();

    int Count() const;

private:
    Slots& m_slots;
    std::mutex& m_lock;
};

// A store with slots and a lock of its own, for a store outside the service.
class COwnedDeviceInfoStore : public CDeviceInfoStore {
public:
    COwnedDeviceInfoStore() : CDeviceInfoStore(m_ownSlots, m_ownLock) {}

private:
    Slots m_ownSlots;
    std::mutex m_ownLock;
};
