/*
 * Wraps one service handle. Each operation forwards to the platform service call on m_handle and
 * passes its success flag through Result, which keeps the error code of a failed call. Open and
 * Create replace any held handle, and Close releases it and returns true when nothing is held.
 */
#include "CServiceHandle.h"

using namespace platform::scm;

// Returns the flag unchanged and saves the error code only on failure, so a success never clears
// an earlier error.
bool CServiceHandle::Result(bool ok)
{
    if (!ok)
        m_lastError = platform::scm::LastError();
    return ok;
}

bool CServiceHandle::Open(const CSCManager& scm, const char* serviceName, uint32_t rights)
{
    const ScHandle h = OpenService(scm.Handle(), serviceName, rights);
    if (h == 0)
        m_lastError = platform::scm::LastError();
    // When the new handle equals the held one nothing is closed; otherwise the old one is closed,
    // so a failed Open (h == 0) also drops a service that was open before.
    if (h != m_handle) {
        Close();
        m_handle = h;
    }
    return m_handle != 0;
}

bool CServiceHandle::Create(const CSCManager& scm, const char* serviceName, const char* displayName,
                            uint32_t rights, uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                            const char* binaryPath, const char* loadOrderGroup, uint32_t* tagId,
                            const char* dependencies, const char* account, const char* password)
{
    // Unlike Open, the held handle is closed before the create call, so a failed Create always
    // leaves the object closed.
    Close();
    m_handle = CreateService(scm.Handle(), serviceName, displayName, rights, serviceType, startType, errorControl,
                             binaryPath, loadOrderGroup, tagId, dependencies, account, password);
    return Result(m_handle != 0);
}

bool CServiceHandle::Delete() { return Result(DeleteService(m_handle)); }

bool CServiceHandle::SetRestartOnFailure()
{
    FailureActions actions;
    actions.resetPeriodSec = 0;
    actions.actions.push_back({kScActionRestart, 250});
    return Result(ChangeServiceFailureActions(m_handle, actions));
}

bool CServiceHandle::Stop()
{
    // The status the stop control reports back is discarded; QueryStatus is the way to read the
    // state.
    ServiceStatus status;
    return Result(ControlService(m_handle, kControlStop, status));
}

bool CServiceHandle::Start() { return Result(StartService(m_handle, 0, nullptr)); }

bool CServiceHandle::QueryStatus(ServiceStatus& status) { return Result(QueryServiceStatus(m_handle, status)); }

bool CServiceHandle::Close()
{
    if (m_handle == 0)
        return true;
    // Close does not touch m_lastError, so LastError still tells the last failure of another
    // operation.
    const bool ok = CloseServiceHandle(m_handle);
    m_handle = 0;
    return ok;
}
