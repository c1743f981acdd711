#include "CTrevalo.h"

#include "Log.h"
#include "TrevaloMessages.h"

#include "Clock.h"
#include "scm/ServiceControl.h"

#include <cstdio>

using namespace platform::scm;

CTrevalo::CTrevalo()
    : CNTService("Trevalo", "Tarsel Serial Ports", kAcceptStop | kAcceptShutdown | kAcceptPowerEvent,
                 "Tarsel Serial Ports Service Manager")
{
}

void CTrevalo::Main(uint32_t, char**)
{
    RegisterHandler();
    SetStatus(kServiceStartPending, 0, 0, 1, 0);
    SetStatus(kServiceRunning, 0, 0, 1, 0);
    ReportInformation(TrevaloMessages::kServiceStarted);
    while (!WantStop()) {
        platform::SleepMs(10);
        platform::SleepMs(10);
    }
    LogPrintDefault("CTrevalo::Main - Loop Exit... - Want Stop: %d\n", WantStop() ? 1 : 0);
    SetStatus(kServiceStopPending, 0, 0, 1, 0);
    SetStatus(kServiceStopped, 0, 0, 1, 0);
    ReportInformation(TrevaloMessages::kServiceStopped);
}

void CTrevalo::OnStop()
{
    std::lock_guard<std::recursive_mutex> lock(StatusLock());
    m_currentState = kServiceStopPending;
    LogPrintDefault("CTrevalo::OnStop - Service Stopping...\n");
    m_stop = 1;
}

void CTrevalo::OnShutdown()
{
    LogPrintDefault("CTrevalo::OnShutdown\n");
    OnStop();
}

void CTrevalo::OnPause()
{
    std::lock_guard<std::recursive_mutex> lock(StatusLock());
    m_currentState = kServicePausePending;
    LogPrintDefault("CTrevalo::OnPause\n");
}

void CTrevalo::OnContinue()
{
    std::lock_guard<std::recursive_mutex> lock(StatusLock());
    m_currentState = kServiceContinuePending;
    LogPrintDefault("CTrevalo::OnContinue - Service Resumed...\n");
}

void CTrevalo::OnUserControl(uint32_t code)
{
    if (code <= 200)
        m_userControlCounter <<= 1;
    else
        m_userControlCounter >>= 1;
    char text[16];
    std::snprintf(text, sizeof text, "%u", m_userControlCounter);
    EventLog().ReportText(platform::evlog::kInformation, TrevaloMessages::kServiceText, text);
}

void CTrevalo::ShowUsage()
{
    // The stand-in for the message box.
    std::printf("Tarsel Serial Ports Service Manager\nUsage: Trevalo [-install | -uninstall | -help]\n");
    std::fflush(stdout);
}

void CTrevalo::ShowStatus()
{
    if (m_status == 5)
        LogPrintDefault("CTrevalo::ShowStatus - Status: Active\n");
    else
        LogPrintDefault("CTrevalo::ShowStatus - Status: Waiting\n");
}
