// A connection to the service control manager, and the database lock when
// taken. Both are released when the object goes: the lock first.
#pragma once

#include "scm/ServiceControl.h"

#include <cstdint>

class CSCManager {
public:
    CSCManager() = default;
    ~CSCManager();
    CSCManager(const CSCManager&) = delete;
    CSCManager& operator=(const CSCManager&) = delete;

    // Closes a held connection, then connects to the manager of `machine`
    // (null: this one) and its "ServicesActive" database with `rights`.
    bool Open(const char* machine, uint32_t rights);
    // Takes the database lock (the connection needs SC_MANAGER_LOCK).
    bool Lock();
    // Releases a held database lock; true when none is held afterwards.
    bool Unlock();
    bool Close();

    platform::scm::ScHandle Handle() const { return m_handle; }
    bool IsOpen() const { return m_handle != 0; }
    // The error code of the last call that failed.
    uint32_t LastError() const { return m_lastError; }

private:
    platform::scm::ScHandle m_handle = 0;
    platform::scm::ScHandle m_lock = 0;
    uint32_t m_lastError = 0;
};
