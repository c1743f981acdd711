/*
 * Carries out service requests through the service control manager. Ask connects, opens the
 * service with the rights its request needs, runs Stop, Start or Delete, and records the error
 * code in m_lastError, which LastError reports. QueryState opens the service with the query-status
 * right and reads its current state without touching m_lastError or the event log.
 */
#include "TrevaloServiceControl.h"

#include "CEventLogSource.h"
#include "CSCManager.h"
#include "CServiceHandle.h"
#include "TrevaloMessages.h"

TrevaloServiceControl::TrevaloServiceControl() { TrevaloMessages::Register(); }

bool TrevaloServiceControl::Ask(Request request)
{
    // Released on every path: the service handle, the event source, then the
    // manager.
    CSCManager scm;
    CEventLogSource events;
    CServiceHandle service;
    events.Register(nullptr, kEventSource);
    if (!scm.Open(nullptr, platform::scm::kScManagerConnect)) {
        m_lastError = scm.LastError();
        events.ReportNumber(platform::evlog::kError, TrevaloMessages::kConnectFailed, static_cast<int>(m_lastError));
        return false;
    }
    // Stop and Delete share one set of rights; Start asks only for its own.
    const uint32_t rights = request == Request::Start ? kStartRights : kStopDeleteRights;
    if (!service.Open(scm, kServiceName, rights)) {
        m_lastError = service.LastError();
        events.ReportNumber(platform::evlog::kError, TrevaloMessages::kOpenFailed, static_cast<int>(m_lastError));
        return false;
    }
    bool ok = false;
    switch (request) {
    case Request::Stop: ok = service.Stop(); break;
    case Request::Start: ok = service.Start(); break;
    case Request::Delete: ok = service.Delete(); break;
    }
    // Success resets the error to 0, so LastError never reports a failure from an earlier request;
    // a refused request goes unreported.
    m_lastError = ok ? 0 : service.LastError();
    return ok;
}

bool TrevaloServiceControl::RequestStop() { return Ask(Request::Stop); }
bool TrevaloServiceControl::RequestStart() { return Ask(Request::Start); }
bool TrevaloServiceControl::RequestDelete() { return Ask(Request::Delete); }

bool TrevaloServiceControl::QueryState(uint32_t& state)
{
    CSCManager scm;
    CServiceHandle service;
    platform::scm::ServiceStatus status;
    if (!scm.Open(nullptr, platform::scm::kScManagerConnect) ||
        !service.Open(scm, kServiceName, platform::scm::kServiceQueryStatus) || !service.QueryStatus(status))
        return false;
    state = status.currentState;
    return true;
}
