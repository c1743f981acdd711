/*
 * Implements the connection and database-lock wrapper. Open, Lock and Unlock keep the platform
 * error code in m_lastError when their call fails, while Close reports failure only through its
 * result.
 */
#include "CSCManager.h"

using namespace platform::scm;

CSCManager::~CSCManager()
{
    Unlock();
    Close();
}

bool CSCManager::Open(const char* machine, uint32_t rights)
{
    // Closing first means a second Open never leaks the earlier handle, and a failed Open leaves
    // the object closed.
    Close();
    m_handle = OpenSCManager(machine, "ServicesActive", rights);
    if (m_handle == 0)
        m_lastError = platform::scm::LastError();
    return m_handle != 0;
}

bool CSCManager::Lock()
{
    // A lock already held counts as success without a second lock call.
    if (m_lock != 0)
        return true;
    m_lock = LockServiceDatabase(m_handle);
    if (m_lock == 0)
        m_lastError = platform::scm::LastError();
    return m_lock != 0;
}

bool CSCManager::Unlock()
{
    if (m_lock == 0)
        return true;
    const bool ok = UnlockServiceDatabase(m_lock);
    if (!ok)
        m_lastError = platform::scm::LastError();
    // The lock is forgotten even when unlocking failed, so a later Unlock or the destructor does
    // not try again and returns true.
    m_lock = 0;
    return ok;
}

bool CSCManager::Close()
{
    if (m_handle == 0)
        return true;
    const bool ok = CloseServiceHandle(m_handle);
    m_handle = 0;
    return ok;
}
