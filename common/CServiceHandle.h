// A handle of one service, closed when the object goes. The operations return
// true on success; LastError() then tells why one failed.
#pragma once

#include "CSCManager.h"

#include <cstdint>

class CServiceHandle {
public:
    CServiceHandle() = default;
    ~CServiceHandle() { Close(); }
    CServiceHandle(const CServiceHandle&) = delete;
    CServiceHandle& operator=(const CServiceHandle&) = delete;

    // Opens the service; the handle it yields (null on failure) replaces a
    // different one held, which is closed.
    bool Open(const CSCManager& scm, const char* serviceName, uint32_t rights);
    // Closes a held handle, then creates the service with these arguments.
    bool Create(const CSCManager& scm, const char* serviceName, const char* displayName, uint32_t rights,
                uint32_t serviceType, uint32_t startType, uint32_t errorControl, const char* binaryPath,
                const char* loadOrderGroup, uint32_t* tagId, const char* dependencies, const char* account,
                const char* password);
    // Marks the service for deletion.
    bool Delete();
    // One failure action: restart after 250 ms; reset period 0, no reboot
    // message, no command.
    bool SetRestartOnFailure();
    // Asks the service to stop; true when the request was accepted.
    bool Stop();
    // Asks the manager to start the service, with no arguments.
    bool Start();
    bool QueryStatus(platform::scm::ServiceStatus& status);
    bool Close();

    platform::scm::ScHandle Handle() const { return m_handle; }
    bool IsOpen() const { return m_handle != 0; }
    uint32_t LastError() const { return m_lastError; }

private:
    bool Result(bool ok);

    platform::scm::ScHandle m_handle = 0;
    uint32_t m_lastError = 0;
};
