/*
 * Keeps one flatbed bridge process running on a service thread. Run waits, ends any stale bridge
 * found by its image text, then loops: start the bridge, connect the pipe only when that bridge
 * serves it, serve the connection, send CLOSE and end the bridge, until the host asks to stop.
 * ConnectionLoop alternates FlatbedKeepAlive decisions with timed pipe reads. Feed passes the read
 * bytes through the frame parser, and HandleFrame routes each whole frame to the flatbed
 * callbacks. Attach and Detach keep the attached flag, the host's device count and the store slot
 * in step. Shutdown and the destructor both end the bridge.
 */
#include "DocuvaneInterfaceManager.h"

#include "CDeviceInfoStore.h"
#include "FlatbedCallbacks.h"
#include "FlatbedPipeFrame.h"
#include "Log.h"
#include "ManagerHost.h"
#include "ProcessScan.h"

#include "Clock.h"

#include <algorithm>
#include <exception>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Pause sleeps in slices this long, so a stop is seen within about 50 ms.
constexpr uint32_t kPauseSliceMs = 50;
// A frame write still blocked after this long counts as failed.
constexpr uint32_t kWriteTimeoutMs = 100;
// A bounded wait after a terminate, so a process that will not end cannot hang the manager.
constexpr uint32_t kReapWaitMs = 2000;
constexpr size_t kReadSize = 256;
// A bad decode is reported as this many '*' followed by a CR; the bridge's body is not used.
constexpr int kBadDecodeStars = 30;

using platform::process::kStillActive;

// Ends a process this handle names and waits (bounded) until it has ended.
void TerminateAndWait(platform::process::Process& process)
{
    // A handle never spawned, or already closed, has nothing to end.
    if (!process.IsValid())
        return;
    // A process that is still running is terminated with exit code 1; one that has already exited
    // is only waited on.
    if (process.ExitCode() == kStillActive)
        process.Terminate(1);
    process.Wait(kReapWaitMs);
}

// The text the process scan looks for: the path without its root. The scan
// takes a match only after an image path's first character (on a Windows
// path, after its drive letter); here that first character is the root '/'.
std::string ScanTextOf(const std::string& path)
{
    // For example, "/opt/bridge/DocuvaneInterface.exe" gives "opt/bridge/DocuvaneInterface.exe"; a
    // path without a leading '/' is returned unchanged.
    return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

} // namespace

DocuvaneInterfaceManager::DocuvaneInterfaceManager(ManagerHost& host, std::string bridgePath)
    : DocuvaneInterfaceManager(host, std::move(bridgePath), Timings {})
{
}

DocuvaneInterfaceManager::DocuvaneInterfaceManager(ManagerHost& host, std::string bridgePath, const Timings& timings)
    : m_host(host), m_bridgePath(std::move(bridgePath)), m_timings(timings)
{
}

DocuvaneInterfaceManager::~DocuvaneInterfaceManager()
{
    // A bridge never outlives its manager.
    m_pipe.Close();
    TerminateAndWait(m_bridge);
}

bool DocuvaneInterfaceManager::Stopping() const
{
    return m_host.WantStop();
}

bool DocuvaneInterfaceManager::Pause(uint32_t ms) const
{
    // For example, ms = 120 sleeps 50, 50 and then 20 ms, checking for a stop between slices. The
    // result is false whenever the service is stopping at the end, even if the whole wait elapsed.
    while (ms > 0 && !Stopping()) {
        const uint32_t slice = std::min(ms, kPauseSliceMs);
        platform::SleepMs(slice);
        ms -= slice;
    }
    return !Stopping();
}

int DocuvaneInterfaceManager::Run()
{
    LogPrintDefault("DocuvaneInterfaceManager - Starting Engine (%s)\n", m_bridgePath.c_str());
    // This is the only path that returns 0, and it also skips Shutdown.
    if (m_bridgePath.empty()) {
        LogPrintDefault("DocuvaneInterfaceManager - No Interface Specified\n");
        return 0;
    }
    try {
        // An unreadable bridge path skips the whole loop and goes straight to Shutdown.
        if (access(m_bridgePath.c_str(), R_OK) != 0) {
            LogPrintDefault("DocuvaneInterfaceManager - Unable to Locate Interface 2\n");
        } else {
            // This is one unsliced sleep, so a stop that arrives during it is seen only after
            // startMs.
            if (!Stopping())
                platform::SleepMs(m_timings.startMs);
            // A bridge left running from earlier could hold the pipe name, and ConnectPipe rejects
            // any server but this manager's bridge, so every attempt would fail.
            TerminateStaleBridge();
            while (!Stopping()) {
                // The handle is still valid here when the last ConnectPipe failed after a
                // successful spawn; that bridge is ended before another is started.
                if (m_bridge.IsValid()) {
                    TerminateAndWait(m_bridge);
                    m_bridge.Close();
                    platform::SleepMs(m_timings.afterTerminateMs);
                }
                if (!StartBridge()) {
                    // Pause's result is ignored; the while condition sees a stop.
                    Pause(m_timings.spawnFailedMs);
                    continue;
                }
                // There is no pause here because ConnectPipe has already waited firstConnectMs and
                // its retries.
                if (!ConnectPipe())
                    continue;
                ConnectionLoop();
                CloseConnection();
                EndBridge();
            }
        }
    } catch (const std::exception& e) {
        LogPrintDefault("DocuvaneInterfaceManager - Exception Error : %s", e.what());
    }
    // Reached after the loop, after an unreadable path and after an exception, so the pipe, the
    // device count and the bridge are always cleaned up.
    Shutdown();
    return 1;
}

void DocuvaneInterfaceManager::TerminateStaleBridge()
{
    platform::process::Process stale = OpenProcessByImageName(ScanTextOf(m_bridgePath));
    if (!stale.IsValid())
        return;
    // Exit code 0 here, while TerminateAndWait uses 1.
    stale.Terminate(0);
    stale.Wait(kReapWaitMs);
    platform::SleepMs(m_timings.afterTerminateMs);
}

bool DocuvaneInterfaceManager::StartBridge()
{
    platform::process::SpawnOptions options;
    options.newProcessGroup = true;
    uint32_t error = 0;
    // The bridge gets the single argument "/pipe"; on failure, error holds the spawn error that is
    // logged.
    if (platform::process::Process::Spawn(m_bridgePath, {"/pipe"}, m_bridge, error, options))
        return true;
    LogPrintDefault("DocuvaneInterfaceManager - Unable to start the interface (error %u)\n", error);
    return false;
}

bool DocuvaneInterfaceManager::ConnectPipe()
{
    if (!Pause(m_timings.firstConnectMs))
        return false;
    // With the defaults: 2000 ms before the first attempt, then up to 20 attempts with 19 gaps of
    // 1000 ms, about 21 s of waiting in all.
    for (int attempt = 0; attempt < m_timings.connectAttempts; ++attempt) {
        if (Stopping())
            return false;
        if (platform::NamedPipe::Connect(kFlatbedPipeName, 0, m_pipe) == platform::kPipeOk) {
            // Only the bridge this manager started may serve the pipe.
            const pid_t server = m_pipe.PeerProcessId();
            // A pipe served by any other process is closed, and the next attempt tries again.
            if (server == m_bridge.Pid())
                return true;
            LogPrintDefault("DocuvaneInterfaceManager - Pipe served by process %d, not by the interface (%d)\n",
                            static_cast<int>(server), static_cast<int>(m_bridge.Pid()));
            m_pipe.Close();
        }
        // There is no pause after the last attempt, which goes straight to returning false.
        if (attempt + 1 < m_timings.connectAttempts && !Pause(m_timings.connectRetryMs))
            return false;
    }
    return false;
}

bool DocuvaneInterfaceManager::WriteFrame(int32_t kind)
{
    const std::vector<uint8_t> frame = EncodeFlatbedFrame(kind);
    // True only when the whole frame was written with kPipeOk within kWriteTimeoutMs.
    return m_pipe.Write(frame.data(), frame.size(), kWriteTimeoutMs) == platform::kPipeOk;
}

void DocuvaneInterfaceManager::ConnectionLoop()
{
    // The parser is reset so a partial frame from the previous connection is not joined to bytes
    // from this one.
    m_parser.Reset();
    m_keepAlive.Open(platform::GetTickCount());
    uint8_t buffer[kReadSize];
    while (!Stopping()) {
        // Each round passes the current tick and the host's readiness, and gets back at most one
        // frame to send.
        const FlatbedKeepAlive::Action action = m_keepAlive.Round(platform::GetTickCount(), m_host.IsHostReady());
        switch (action) {
        case FlatbedKeepAlive::Action::Expired:
            LogPrintDefault("DocuvaneInterfaceManager::Rx - ERROR - Keep Alive Timeout Expired");
            // Returning hands control back to Run, which sends CLOSE and ends the bridge.
            return;
        case FlatbedKeepAlive::Action::SendEnable:
        case FlatbedKeepAlive::Action::SendDisable: {
            const bool enable = action == FlatbedKeepAlive::Action::SendEnable;
            const bool ok = WriteFrame(enable ? FBBIMT_ENABLE : FBBIMT_DISABLE);
            // The keep-alive is told whether the frame was written.
            m_keepAlive.Written(action, ok);
            if (ok) {
                // The reader counts again once the bridge reports it again.
                if (!enable)
                    Detach();
                platform::SleepMs(m_timings.readyChangeMs);
            }
            break;
        }
        case FlatbedKeepAlive::Action::SendPing:
            m_keepAlive.Written(action, WriteFrame(FBBIMT_KEEPALIVE));
            break;
        case FlatbedKeepAlive::Action::None: break;
        }

        size_t got = 0;
        // This read waits up to roundMs (25 ms by default) and so paces the loop.
        const platform::PipeStatus status = m_pipe.Read(buffer, sizeof buffer, got, m_timings.roundMs);
        if (status == platform::kPipeOk) {
            Feed(buffer, got);
        } else if (status != platform::kPipeTimeout) {
            LogPrintDefault("DocuvaneInterfaceManager::Rx - ERROR - Named pipe disconnected");
            // After the pause, Run closes this connection, ends the bridge and starts a new one.
            Pause(m_timings.disconnectedMs);
            return;
        }
    }
}

void DocuvaneInterfaceManager::Feed(const uint8_t* bytes, size_t count)
{
    // One read may hold several frames or only part of one; the parser keeps any partial frame
    // between calls.
    for (size_t i = 0; i < count; ++i) {
        switch (m_parser.Push(bytes[i])) {
        case FlatbedFrameParser::Result::Pending: break;
        case FlatbedFrameParser::Result::Frame: {
            FlatbedFrame frame = m_parser.TakeFrame();
            // Every frame, a keep-alive reply among them, refreshes the keep-alive before it is
            // handled.
            m_keepAlive.FrameArrived(frame.kind, platform::GetTickCount());
            HandleFrame(frame.kind, ByteText(frame.body.begin(), frame.body.end()));
            break;
        }
        case FlatbedFrameParser::Result::NoEtx:
            // The error is logged and parsing continues with the next byte.
            LogPrintDefault("DocuvaneInterfaceManager::Rx - ERROR - NO ETX Received");
            break;
        case FlatbedFrameParser::Result::BadLength:
            // A length no frame may have: no buffer is made for it.
            LogPrintDefault("DocuvaneInterfaceManager::Rx - ERROR - Unable to create data buffer");
            break;
        }
    }
}

void DocuvaneInterfaceManager::HandleFrame(int32_t kind, const ByteText& body)
{
    switch (kind) {
    case FBBOMT_MRZDATARECEIVED:
        LogPrintDefault("DocuvaneInterfaceManager::Rx - MRZDATARECEIVED");
        HandleMRZCallback(&m_host, body);
        break;
    case FBBOMT_BADDECODERECEIVED:
        LogPrintDefault("DocuvaneInterfaceManager::Rx - BADDECODERECEIVED");
        HandleBadDecodeCallback(&m_host, ByteText(kBadDecodeStars, '*') + "\r");
        break;
    case FBBOMT_DEVICEATTACHED:
        LogPrintDefault("DocuvaneInterfaceManager::Rx - DEVICEATTACHED");
        Attach(body);
        break;
    case FBBOMT_DEVICEREMOVED:
        LogPrintDefault("DocuvaneInterfaceManager::Rx - DEVICEREMOVED");
        Detach();
        break;
    case FBBOMT_BARCODEDATARECEIVED:
        LogPrintDefault("DocuvaneInterfaceManager::Rx - FBBOMT_BARCODEDATARECEIVED");
        HandleBarcodeCallback(&m_host, body);
        break;
    case FBBOMT_RFIDDG1RECEIVED_HKID:
        LogPrintDefault("DocuvaneInterfaceManager::Rx - FBBOMT_RFIDDG1RECEIVED_HKID");
        HandleRFIDCallback(&m_host, body, flatbed::kDataGroup1Hkid);
        break;
    case FBBOMT_ERROR: LogPrintDefault("DocuvaneInterfaceManager::Rx - ERROR"); break;
    default:
        if (kind >= FBBOMT_RFIDDG1RECEIVED && kind <= FBBOMT_RFIDDG15RECEIVED) {
            // The group is the kind less 4 for every data group kind; HandleRFIDCallback acts only
            // on data group 1 and the HKID group and returns for any other.
            const int group = kind - 4;
            LogPrintDefault("DocuvaneInterfaceManager::Rx - FBBOMT_RFIDDG%dRECEIVED", group);
            HandleRFIDCallback(&m_host, body, group);
        }
        // The keep-alive reply and unknown kinds: nothing to do.
        break;
    }
}

void DocuvaneInterfaceManager::Attach(const ByteText& body)
{
    // Only the first attach increments the device count; a repeated DEVICEATTACHED just refreshes
    // the store entry.
    if (!m_attached) {
        m_host.IncrementDeviceCount();
        m_attached = true;
    }
    CDeviceInfoStore& store = m_host.DeviceInfoStore();
    // The previous entry is removed first, so a repeated attach leaves only one entry.
    store.DeviceInfoStoreRemove(m_slot);
    m_slot = -1;
    // An empty body leaves the flatbed counted as attached but with no store entry.
    if (body.empty())
        return;
    m_device.Parse(body);
    LogPrint(255,
             "DocuvaneInterfaceManager::Rx - DEVICEATTACHED - Firmware: %s - SerialNo: %s, BarcodeEnabled: %d, "
             "RfidStatus: %d, HardwareType: %d",
             m_device.firmware.c_str(), m_device.serialNo.c_str(), m_device.barcodeStatus, m_device.rfidStatus,
             m_device.hardwareType);
    // The returned slot is kept so that Detach can remove this entry.
    m_slot = store.DeviceInfoStoreAppend(kBridgeImageName, "TARSEL", "OCR8xx", m_device.StoredFirmware(),
                                         m_device.StoredSerialNo(), m_device.Family(), m_device.Modes(), 1);
}

void DocuvaneInterfaceManager::Detach()
{
    // Detach may be called from DISABLE, DEVICEREMOVED, CloseConnection and Shutdown; the guard
    // makes the count fall only once per attach.
    if (!m_attached)
        return;
    m_host.DecrementDeviceCount();
    m_attached = false;
    m_host.DeviceInfoStore().DeviceInfoStoreRemove(m_slot);
    m_slot = -1;
}

void DocuvaneInterfaceManager::CloseConnection()
{
    // closeSentMs is waited only when CLOSE was actually written.
    if (WriteFrame(FBBIMT_CLOSE)) {
        LogPrintDefault("DocuvaneInterfaceManager - Close Sent\n");
        platform::SleepMs(m_timings.closeSentMs);
    }
    m_pipe.Close();
    LogPrintDefault("DocuvaneInterfaceManager::Rx - Named pipe closed");
    Detach();
}

void DocuvaneInterfaceManager::EndBridge()
{
    // With the defaults, 11 checks 100 ms apart give the bridge about 1.1 s to exit on its own
    // before it is terminated.
    for (int check = 0; check < m_timings.exitChecks; ++check) {
        if (m_bridge.ExitCode() != kStillActive)
            break;
        platform::SleepMs(m_timings.exitCheckMs);
    }
    TerminateAndWait(m_bridge);
    m_bridge.Close();
}

void DocuvaneInterfaceManager::Shutdown()
{
    // Shutdown runs after Run's own catch, so it catches its own exceptions.
    try {
        m_pipe.Close();
        Detach();
        TerminateAndWait(m_bridge);
        m_bridge.Close();
        if (!m_bridgePath.empty()) {
            // This ends any process still matching the bridge's image text, whether or not this
            // manager started it.
            platform::process::Process running = OpenProcessByImageName(ScanTextOf(m_bridgePath));
            TerminateAndWait(running);
        }
        LogPrintDefault("DocuvaneInterfaceManager - Closing Engine %s\n", m_bridgePath.c_str());
    } catch (const std::exception& e) {
        LogPrintDefault("DocuvaneInterfaceManager - Exception Error (Shutdown): %s", e.what());
    }
}
