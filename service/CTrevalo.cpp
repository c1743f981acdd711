/*
 * Implements the concrete service: control handlers that mostly record a pending state and the
 * stop flag, a device count and data queue shared with other parts under their own mutexes, the
 * device-notification path, and the run sequence. Main registers the handler, reports start
 * pending and runs Start, which reads settings, takes the single-instance lock and loads modules,
 * then starts the device monitor, host port, flatbed, BGRs and docketry. It then polls every 20 ms
 * for periodic, removal-triggered and deferred discovery until OnStop sets m_wantStop. CleanUp
 * follows both a failed Start and the loop: it stops the monitor and manager threads before
 * closing links and freeing device info, and the instance lock is released after it.
 */
#include "CTrevalo.h"

#include "CData.h"
#include "CDeviceDiscovery.h"
#include "Crc16.h"
#include "Log.h"
#include "ManagerCommon.h"
#include "OutsideModules.h"
#include "TrevaloMessages.h"

#include "Clock.h"
#include "hid/Hid.h"
#include "scm/ServiceControl.h"
#include "scm/ServiceDispatcher.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

using namespace platform::scm;

namespace {

// Built before the program's entry runs (constant initialisation).
std::mutex g_deviceCountLock;
// Set by SetDeviceRemoved and consumed by the main loop, which clears it and runs discovery.
std::atomic<uint32_t> g_deviceRemoved {0};

constexpr uint32_t kHostLinkId = 100;
// After the first failed open, 12 more attempts with 500 ms between them: at most 11 pauses, about
// 5.5 s.
constexpr int kHostPortAttempts = 12;
constexpr uint32_t kHostPortRetryMs = 500;
constexpr uint32_t kQelsStartWaitMs = 1000;
constexpr uint32_t kSecondInstanceWaitMs = 1000;
constexpr uint32_t kCleanUpWaitMs = 200;
constexpr uint32_t kPowerResumeWaitMs = 1000;
constexpr uint32_t kRemovalWaitMs = 500;

} // namespace

// Pause and continue are not in the accept mask reported to the manager.
CTrevalo::CTrevalo()
    : CNTService("Trevalo", "Tarsel Serial Ports", kAcceptStop | kAcceptShutdown | kAcceptPowerEvent,
                 "Tarsel Serial Ports Service Manager")
{
}

CTrevalo::~CTrevalo()
{
    // Nothing may reach the object once it goes: the monitor first, then the
    // manager threads (their destructor waits for every one still running).
    m_deviceMonitor.Stop();
    m_managers.Close();
    m_wantStop = 1;
}

std::mutex& CTrevalo::DeviceCountLock() { return g_deviceCountLock; }
void CTrevalo::SetDeviceRemoved() { g_deviceRemoved.store(1); }
// Static, so other parts can read the removal flag without holding the object.
bool CTrevalo::DeviceRemoved() { return g_deviceRemoved.load() != 0; }

// ---- Handlers ------------------------------------------------------------

void CTrevalo::OnStop()
{
    // Only records stop pending and raises the stop flag; Main's loop sees the flag and does the
    // stopping, and OnControl reports the new state right after.
    std::lock_guard<std::recursive_mutex> lock(StatusLock());
    m_currentState = kServiceStopPending;
    LogPrintDefault("CTrevalo::OnStop - Service Stopping...\n");
    m_wantStop = 1;
}

void CTrevalo::OnShutdown()
{
    LogPrintDefault("CTrevalo::OnShutdown\n");
    // Shutdown takes the stop path, so the base's shutdown event entry is not reported.
    OnStop();
}

void CTrevalo::OnPause()
{
    std::lock_guard<std::recursive_mutex> lock(StatusLock());
    // Sets the pending state only; nothing here moves it on to paused.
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
    // Codes up to 200 shift the counter left and higher codes shift it right, and the result goes
    // out as decimal text. For example, counter 4 becomes 8 with code 150 and 2 with code 201.
    if (code <= 200)
        m_userControlCounter <<= 1;
    else
        m_userControlCounter >>= 1;
    char text[16];
    std::snprintf(text, sizeof text, "%u", m_userControlCounter);
    EventLog().ReportText(platform::evlog::kInformation, TrevaloMessages::kServiceText, text);
}

void CTrevalo::OnPowerLogEvent(uint32_t powerEvent)
{
    switch (powerEvent) {
    case 4: LogPrintDefault("CTrevalo::OnPowerLogEvent - Power is being Suspended\n"); break;
    case 7: LogPrintDefault("CTrevalo::OnPowerLogEvent - Power Resumed from Low-Power State\n"); break;
    case 10:
        LogPrintDefault("CTrevalo::OnPowerLogEvent - Power Status has Changed (e.g. Switching from Battery to AC)\n");
        break;
    // Any other event is logged in hex with at least two digits.
    default: LogPrintDefault("CTrevalo::OnPowerLogEvent - Other Power Event - %02X\n", powerEvent); break;
    }
}

void CTrevalo::OnPowerResumeAutomatic()
{
    LogPrintDefault("CTrevalo::OnPowerResumeAutomatic - Power Resumed from Hibernate or Suspend - Start\n");
    // Raised for the wait and the disconnect, and lowered before the rediscovery below.
    m_busy = 1;
    try {
        // The manager threads see the busy flag and end.
        platform::SleepMs(kPowerResumeWaitMs);
        if (m_bgrModule.IsLoaded()) {
            // Looked up by name on each resume; a missing export skips the disconnect.
            if (auto disconnect = m_bgrModule.Function<DisconnectBGRFunction>("DisconnectBGR"))
                disconnect();
        }
    } catch (const std::exception& e) {
        LogPrintDefault("CTrevalo::OnPowerResumeAutomatic - Exception: %s", e.what());
    }
    LogPrintDefault(
        "CTrevalo::OnPowerResumeAutomatic - Power Resumed from Hibernate or Suspend - Initiating DeviceArrival\n");
    m_busy = 0;
    // Runs even when the disconnect threw, because the exception is caught above.
    OnDeviceArrival();
    LogPrintDefault("CTrevalo::OnPowerResumeAutomatic - Power Resumed from Hibernate or Suspend - End\n");
}

void CTrevalo::ShowUsage()
{
    // No message boxes on a service machine: the text goes to standard error.
    std::fprintf(stderr, "Tarsel Serial Ports Service Manager\nUsage: Trevalo [-install | -uninstall | -help]\n");
    std::fflush(stderr);
}

void CTrevalo::ShowStatus()
{
    // 5 is the only value reported as active; Start sets 0.
    if (m_status == 5)
        LogPrintDefault("CTrevalo::ShowStatus - Status: Active\n");
    else
        LogPrintDefault("CTrevalo::ShowStatus - Status: Waiting\n");
}

// ---- Members other parts use ---------------------------------------------

int CTrevalo::IncrementDeviceCount()
{
    std::lock_guard<std::mutex> lock(g_deviceCountLock);
    ++m_deviceCount;
    LogPrintDefault("CTrevalo::IncrementDeviceCount ++DeviceCount = %d\n", m_deviceCount);
    return m_deviceCount;
}

int CTrevalo::DecrementDeviceCount()
{
    std::lock_guard<std::mutex> lock(g_deviceCountLock);
    // Never goes below zero: a decrement at zero leaves the count as it is and still logs.
    if (m_deviceCount > 0)
        --m_deviceCount;
    LogPrintDefault("CTrevalo::DecrementDeviceCount --DeviceCount = %d\n", m_deviceCount);
    return m_deviceCount;
}

int CTrevalo::DeviceCount() const
{
    std::lock_guard<std::mutex> lock(g_deviceCountLock);
    return m_deviceCount;
}

void CTrevalo::ApplyDeviceCountToHostLines()
{
    std::lock_guard<std::mutex> lock(g_deviceCountLock);
    // Acts only when the count changed since the last apply; the lines go high while any device is
    // counted and low at zero. For example, 0 to 2 raises RTS and DTR once, and 2 to 1 leaves the
    // lines alone but records 1.
    if (m_deviceCount == m_deviceCountApplied)
        return;
    const bool on = m_deviceCount > 0;
    LogPrintDefault("CTrevalo::HandleATBOCR - Setting RTS/DTR %u\n", on ? 1u : 0u);
    m_hostLink1.SetRTS(on);
    m_hostLink1.SetDTR(on);
    m_deviceCountApplied = m_deviceCount;
}

// Ready when the host raises CTS or while keyboard routing is on.
bool CTrevalo::IsHostReady() { return m_hostLink1.GetCTS() || m_keyboardRoute.load() != 0; }

uint32_t CTrevalo::WriteHostByte(uint8_t byte) { return m_hostLink1.WriteByte(byte); }

bool CTrevalo::CheckFileExists(const std::string& path)
{
    return managers::CanOpenForReading(path);
}

bool CTrevalo::StartQelsWithParameters(const std::string& parameters)
{
    // The configuration program comes only from the program directory.
    const std::string path = platform::process::FindProgram("QELS.EXE");
    // An empty path means the program was not found; the readability check also rejects a file
    // that cannot be opened.
    if (path.empty() || !CheckFileExists(path)) {
        LogPrintDefault("CTrevalo::StartQelsWithParameters - Unable to locate QELS");
        return false;
    }
    std::vector<std::string> args;
    // Split at whitespace with no quoting, so an argument cannot hold a blank.
    std::istringstream words(parameters);
    for (std::string w; words >> w;)
        args.push_back(w);
    platform::process::Process process;
    uint32_t error = 0;
    platform::process::SpawnOptions options;
    // A new process group keeps signals sent to the service's group away from QELS.
    options.newProcessGroup = true;
    if (!platform::process::Process::Spawn(path, args, process, error, options)) {
        LogPrintDefault("CTrevalo::StartQelsWithParameters - Unable to launch QELS");
        return false;
    }
    // The service does not wait for it; it is reaped once it ends.
    process.Close();
    return true;
}

void CTrevalo::AddData(std::unique_ptr<CData> data)
{
    // A null entry is never queued, so a null from TakeData means the queue was empty.
    if (!data)
        return;
    std::lock_guard<std::mutex> lock(m_dataLock);
    // At kMaxDataQueue the oldest entry is dropped, so the newest reads are kept.
    if (m_dataQueue.size() >= kMaxDataQueue) {
        // A read lost: logged without its content.
        m_dataQueue.pop_front();
        ++m_droppedData;
        LogPrintDefault("CTrevalo::AddData - Data queue full (%u messages), oldest message dropped (%u so far)\n",
                        static_cast<unsigned>(kMaxDataQueue), m_droppedData);
    }
    m_dataQueue.push_back(std::move(data));
}

std::unique_ptr<CData> CTrevalo::TakeData()
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    if (m_dataQueue.empty())
        return nullptr;
    std::unique_ptr<CData> data = std::move(m_dataQueue.front());
    m_dataQueue.pop_front();
    return data;
}

size_t CTrevalo::DataQueueSize() const
{
    std::lock_guard<std::mutex> lock(m_dataLock);
    return m_dataQueue.size();
}

bool CTrevalo::StartManagerThread(const std::string& name, std::function<void()> body)
{
    // No manager thread is started once stop is wanted.
    if (WantStop())
        return false;
    return m_managers.Start(name, std::move(body));
}

// ---- Device notifications ------------------------------------------------

bool CTrevalo::DoRegisterDeviceInterface(const std::string& classGuid)
{
    // The HID layer's monitor reports every HID interface; other classes
    // have no source here.
    bool ok = classGuid == platform::hid::kHidClassGuid;
    int error = ok ? 0 : EINVAL;
    if (ok) {
        ok = m_deviceMonitor.Start(
            [this](platform::hid::DeviceEvent event, const std::string& path) { DeliverDeviceEvent(event, path); });
        // errno is read right after the failure; zero there becomes EIO so the log does not show 0
        // for a failure.
        if (!ok)
            error = errno != 0 ? errno : EIO;
    }
    if (!ok) {
        LogPrintDefault("CTrevalo::DoRegisterDeviceInterface - Failed: %d\n", error);
        return false;
    }
    LogPrintDefault("CTrevalo::DoRegisterDeviceInterface - Registered for PNP notification...\n");
    return true;
}

void CTrevalo::DeliverDeviceEvent(platform::hid::DeviceEvent event, const std::string& path)
{
    // The event data is the device path with its terminating zero.
    const std::string data = path.substr(0, kMaxEventData - 1);
    const uint32_t type = static_cast<uint32_t>(event);
    // Posted as a device-event control so that it runs through OnControl on the dispatcher thread
    // like the manager's own controls.
    if (PostServiceControl(kControlDeviceEvent, type, data.c_str(), data.size() + 1))
        return;
    // A debug run has no dispatcher: the handler runs here, on the monitor's
    // thread, as the dispatcher thread would run it.
    if (platform::scm::LastError() == 1062 && !WantStop())
        OnControl(kControlDeviceEvent, type, const_cast<char*>(data.c_str()));
}

// ---- Start, Main, CleanUp ------------------------------------------------

bool CTrevalo::OpenHostLink()
{
    // Port, baud, parity and data bits come from step 4 of Start, so this must run after they are
    // read.
    return m_hostLink1.Open(m_portName.c_str(), m_baudRate.c_str(), static_cast<uint8_t>(kHostLinkId), m_parity,
                            m_dataBits, 1);
}

bool CTrevalo::Start()
{
    // 1.
    const std::string hidGuid = platform::hid::kHidClassGuid;
    // 2.
    m_discoveryDeadline = 0;
    m_deferredDiscovery = 0;
    m_hostCommands.ClearPolledMode();
    {
        std::lock_guard<std::mutex> lock(g_deviceCountLock);
        m_deviceCount = 0;
    }
    // Opened before anything below may start a manager thread.
    m_managers.Open();
    // 3.
    m_bgrModule.Load("tusbbgr.DLL");
    m_docketryModule.Load("docketry.DLL");
    // 4.
    m_portName = GetParameter(Settings::HostPortName);
    m_baudRate = GetParameter(Settings::HostBaudRate);
    // Only the low byte of each setting is kept: 0x108 gives data bits 8.
    m_dataBits = static_cast<uint8_t>(GetParameter(Settings::HostDataBits) & 0xFF);
    m_parity = static_cast<char>(GetParameter(Settings::HostParity) & 0xFF);
    // 5.
    TheLogFile().Setup(CLogFile::kServiceSettingsKey, "TREVALO (ATB)", "TREVALO", GetParameter(Settings::AppendingLog));
    // 6. One service at a time, decided by a lock held while the service runs.
    if (!m_instanceLock.TryAcquire("Trevalo")) {
        LogPrintDefault("CTrevalo::Start - Multiple TREVALO's Running...\n");
        platform::SleepMs(kSecondInstanceWaitMs);
        if (!m_instanceLock.TryAcquire("Trevalo")) {
            LogPrintDefault("CTrevalo::Start - Multiple TREVALO's Running...UNABLE TO CONTINUE (Terminating Current "
                            "Instance)...\n");
            LogPrintDefault("CTrevalo::Start - Multiple TREVALO's Running...Before starting new instance ensure "
                            "previous instance is closed\n");
            return false;
        }
    }
    // 7.
    m_bgrModule64 = false;
    // The 64-bit module is tried only when the first load failed, and m_bgrModule64 records that
    // it was the one loaded.
    if (!m_bgrModule.IsLoaded())
        m_bgrModule64 = m_bgrModule.Load("tusbbgr64.DLL");
    if (m_bgrModule.IsLoaded())
        LogPrintDefault(m_bgrModule64 ? "CTrevalo::Start - BGR Module found (x64)...\n"
                                      : "CTrevalo::Start - BGR Module found...\n");
    else
        LogPrintDefault("CTrevalo::Start - BGR NOT FOUND!\n");
    LogPrintDefault(m_docketryModule.IsLoaded() ? "CTrevalo::Start - DOCKETRY Module found...\n"
                                                : "CTrevalo::Start - DOCKETRY NOT FOUND!\n");
    // 8.
    if (!DoRegisterDeviceInterface(hidGuid))
        return false;
    // 9.
    if (GetParameter(Settings::ATBOCRAtStart) != 0) {
        LogPrintDefault("CTrevalo::Start - ATBOCR Opening Host Port %s (%s,%c,%u)\n", m_portName.c_str(),
                        m_baudRate.c_str(), m_parity, static_cast<unsigned>(m_dataBits));
        if (!OpenHostLink()) {
            LogPrintDefault("CTrevalo::Start - Unable to open ATBOCR Port... <ATTEMPTING TO RESOLVE>");
            // QELS is given 1 s only when it launched; the first retry follows at once and the
            // attempt number logged counts from 0.
            if (StartQelsWithParameters("/force /initialise"))
                platform::SleepMs(kQelsStartWaitMs);
            bool open = false;
            for (int attempt = 0; attempt < kHostPortAttempts && !open; ++attempt) {
                open = OpenHostLink();
                if (open)
                    LogPrintDefault("CTrevalo::Start - ATBOCR Port Open... Attempt: %d", attempt);
                else if (attempt + 1 < kHostPortAttempts)
                    platform::SleepMs(kHostPortRetryMs);
            }
            if (!open) {
                LogPrintDefault("CTrevalo::Start - Unable to open ATBOCR Port... <EXITING>");
                return false;
            }
        }
    }
    // 10.
    StartFlatbed();
    // 11.
    m_bgrCount = GetParameter(Settings::BGRCount);
    // BGRs are started only with the module loaded and a nonzero count, and only when RunBGR is
    // exported.
    if (m_bgrModule.IsLoaded() && m_bgrCount != 0) {
        if (auto run = m_bgrModule.Function<RunBGRFunction>("RunBGR")) {
            LogPrintDefault("CTrevalo::Start - Starting BGR(s)...\n");
            run("");
            LogPrintDefault("CTrevalo::Start - BGR(s) Started...\n");
        }
    }
    // 12.
    const uint32_t printers = GetParameter(Settings::DocketryCount);
    LogPrintDefault("CTrevalo::Start - Docketry Instances %u", printers);
    if (m_docketryModule.IsLoaded() && printers != 0) {
        if (auto run = m_docketryModule.Function<RunPrintersFunction>("RunPrinters")) {
            LogPrintDefault("CTrevalo::Start - Starting DOCKETRY(s)...\n");
            run("");
        }
    }
    // 13.
    m_status = 0;
    return true;
}

void CTrevalo::Main(uint32_t, char**)
{
    // 1.
    m_hostDeadline = 0;
    // Registered before the first SetStatus, which reports through the status handle.
    RegisterHandler();
    m_keyboardRoute = 0;
    // Clears any removal flagged before this run.
    g_deviceRemoved = 0;
    // 2.
    SetStatus(kServiceStartPending, 0, 0, 1, 0);
    // 3.
    if (!Start()) {
        // A failed Start still cleans up, releases the instance lock and reports stopped with
        // kStartFailedExitCode.
        CleanUp();
        m_instanceLock.Release();
        SetStatus(kServiceStopped, kStartFailedExitCode, 0, 1, 0);
        return;
    }
    // 4.
    InitCrcTables();
    SetStatus(kServiceRunning, 0, 0, 1, 0);
    ReportInformation(TrevaloMessages::kServiceStarted);
    // 5.
    m_passThru = GetParameter(Settings::PassThru);
    OnDeviceArrival();
    m_atbocr = GetParameter(Settings::ATBOCR);
    m_flatbedEnabled = GetParameter(Settings::FlatbedEnabled);
    // The setting is in tenths of a second: 50 gives 5000 ms, and 0 turns periodic discovery off.
    const uint32_t period = GetParameter(Settings::CheckNewDevicesIntervalTenthsSec) * 100u;
    uint32_t deadline = period != 0 ? platform::TickDeadline(platform::GetTickCount(), period) : 0;
    HasABGRStoppedFunction hasABGRStopped = nullptr;
    bool hasABGRStoppedLooked = false;
    // 6.
    while (!WantStop()) {
        bool removal = false;
        if (period != 0 && platform::TickReached(platform::GetTickCount(), deadline)) {
            OnDeviceArrival();
            deadline = platform::TickDeadline(platform::GetTickCount(), period);
        }
        if (m_atbocr != 0) {
            try {
                HandleATBOCR();
            } catch (const std::exception& e) {
                LogPrintDefault("Trevalo::Main - Exception Error: %s", e.what());
            }
        }
        if (m_bgrModule.IsLoaded()) {
            // The export is looked up once per run; a missing one stays null and is not looked up
            // again.
            if (!hasABGRStoppedLooked) {
                hasABGRStopped = m_bgrModule.Function<HasABGRStoppedFunction>("HasABGRStopped");
                hasABGRStoppedLooked = true;
            }
            if (hasABGRStopped != nullptr && hasABGRStopped() != 0) {
                LogPrintDefault("Trevalo::Main - A BGR Has Been Removed");
                removal = true;
            }
        }
        if (g_deviceRemoved.load() != 0) {
            LogPrintDefault("Trevalo::Main - An ATB/OCR/GLR Device Has Been Removed");
            g_deviceRemoved = 0;
            removal = true;
        }
        // Waits 500 ms before rediscovery; a BGR stop and a flagged removal in the same pass give
        // a single run.
        if (removal && !WantStop()) {
            platform::SleepMs(kRemovalWaitMs);
            LogPrintContinue(1, "\n\n");
            LogPrintDefault("Trevalo::Main - A Device Has Been Removed - Running OnDeviceArrival");
            OnDeviceArrival();
        }
        // A deferred run is due once no discovery holds the others off (its
        // deadline cleared or passed).
        if (CDeviceDiscovery::DeferredDue(m_discoveryDeadline, m_deferredDiscovery, platform::GetTickCount()) &&
            !WantStop()) {
            LogPrintContinue(1, "\n\n");
            LogPrintDefault("Trevalo::Main - OnDeviceArrivalRequired - Running OnDeviceArrival");
            OnDeviceArrival();
        }
        // Two 10 ms sleeps make each pass about 20 ms.
        platform::SleepMs(10);
        platform::SleepMs(10);
    }
    // 7.
    m_hostLink1.SetRTS(false);
    m_hostLink1.SetDTR(false);
    LogPrintDefault("CTrevalo::Main - Loop Exit... - Want Stop: %d\n", WantStop() ? 1 : 0);
    SetStatus(kServiceStopPending, 0, 0, 1, 0);
    CleanUp();
    m_instanceLock.Release();
    SetStatus(kServiceStopped, 0, 0, 1, 0);
    ReportInformation(TrevaloMessages::kServiceStopped);
}

void CTrevalo::CleanUp()
{
    LogPrintDefault("CTrevalo::CleanUp - Started...\n");
    // Sets the stop flag itself, so after a failed Start manager threads also end and no new one
    // starts.
    m_wantStop = 1;
    // BGRCount is read again here rather than taken from m_bgrCount.
    if (m_bgrModule.IsLoaded() && GetParameter(Settings::BGRCount) != 0) {
        if (auto stop = m_bgrModule.Function<StopBGRFunction>("StopBGR")) {
            LogPrintDefault("CTrevalo::CleanUp - Stopping BGR(s)...\n");
            if (stop() == 0)
                LogPrintDefault("CTrevalo::CleanUp - Error stopping the BGRs!!!\n");
        }
    }
    LogPrintDefault("CTrevalo::CleanUp - Allowing time for threads to close...\n");
    platform::SleepMs(kCleanUpWaitMs);
    // No notification starts a discovery from here on, and every manager
    // thread has ended before anything it uses is freed.
    m_deviceMonitor.Stop();
    m_managers.Close();
    // JoinAll waits at most kManagerJoinBoundMs; when a thread is still running, the device info
    // it may use is kept, and CApp then leaves the object alive to the end of the process.
    const bool managersEnded = m_managers.JoinAll(kManagerJoinBoundMs);
    if (!managersEnded)
        LogPrintDefault("CTrevalo::CleanUp - Threads still running after %u ms: %s\n", kManagerJoinBoundMs,
                        m_managers.RunningNames().c_str());
    LogPrintDefault("CTrevalo::CleanUp - Closing Host Links...\n");
    m_hostLink1.Close();
    m_hostLink2.Close();
    LogPrintDefault("CTrevalo::CleanUp - Cleaning up Device Info...\n");
    if (managersEnded) {
        std::lock_guard<std::mutex> lock(m_dataLock);
        for (auto& slot : m_deviceInfo)
            slot.reset();
    }
    {
        std::lock_guard<std::mutex> lock(m_dataLock);
        LogPrintDefault("CTrevalo::CleanUp - Messages dropped from the full data queue: %u\n", m_droppedData);
    }
    LogPrintDefault("CTrevalo::CleanUp - Finished...\n");
    LogPrint(255, "<<<LOG ENDS>>>\n");
}
