/*
 * Keeps the last finished load's device path, its tick deadline and a held flag under one mutex,
 * in the single process-wide instance that TheRememberedLoad returns. Remember sets all three.
 * Discovery calls ForgetExpired before it starts a loader's manager, which holds a load that has
 * not expired, and calls ForgetUnlessHeld when it ends. The manager's IsRemembered checks the path
 * and the deadline and drops the hold.
 */
#include "CRememberedLoad.h"

#include "Clock.h"
#include "ManagerHost.h"

void CRememberedLoad::Remember(const std::string& devicePath, uint32_t now)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_path = devicePath;
    m_deadline = platform::TickDeadline(now, kKeepMs);
    m_held = false;
}

void CRememberedLoad::Forget()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_path.clear();
    m_deadline = 0;
    m_held = false;
}

void CRememberedLoad::ForgetExpired(uint32_t now)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_deadline != 0 && platform::TickReached(now, m_deadline)) {
        m_path.clear();
        m_deadline = 0;
        m_held = false;
    } else if (!m_path.empty()) {
        // A load still inside its deadline is held, so the ForgetUnlessHeld at the end of
        // discovery keeps its path.
        m_held = true;
    }
}

void CRememberedLoad::ForgetUnlessHeld()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_held)
        m_path.clear();
}

bool CRememberedLoad::IsRemembered(const std::string& devicePath, uint32_t now)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The hold is dropped whatever the result, so the next end of discovery can clear the path.
    m_held = false;
    return !m_path.empty() && m_path == devicePath && m_deadline != 0 && !platform::TickReached(now, m_deadline);
}

std::string CRememberedLoad::Path()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_path;
}

uint32_t CRememberedLoad::Deadline()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_deadline;
}

CRememberedLoad& TheRememberedLoad()
{
    // A function-local static is created once, on first use, even when several threads call this
    // at the same time.
    static CRememberedLoad load;
    return load;
}

// Discovery's hook (ManagerHost.h): the process's remembered load.
void ManagerHost::ForgetFirmwareLoad(bool expiredOnly)
{
    if (expiredOnly)
        TheRememberedLoad().ForgetExpired(platform::GetTickCount());
    else
        TheRememberedLoad().ForgetUnlessHeld();
}
