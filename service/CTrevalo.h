// The service object: the one instance of the service class. It owns the host
// serial link, the data queue through which every reader's messages reach the
// host, the device count, the device-information store and the outside
// modules (boarding-gate readers, AEA printers). CTrevalo::Main is the
// service's thread: Start, then the main loop (device discovery, the host
// handler, the boarding-gate module's health poll), then CleanUp. Its handlers
// answer the controls the frame dispatches.
//
// What other parts of the service use, and from which threads:
//   - manager threads (started through StartManagerThread, never on their
//     own) end once WantStop() or IsBusy() is true or their device goes;
//     on the way out they call DecrementDeviceCount, free their store slot
//     and call SetDeviceRemoved();
//   - IncrementDeviceCount / DecrementDeviceCount, under the process-wide
//     device-count lock (DeviceCountLock()), which also covers the RTS/DTR
//     lines of host link 1 (ApplyDeviceCountToHostLines);
//   - AddData appends a complete message to the data queue, TakeData removes
//     the oldest; both under DataLock(), which also guards the
//     device-information store (DeviceStore());
//   - IsHostReady, WriteHostByte and PassThru() for the managers and the
//     flatbed manager; HostLink1() for the host handler.
// Lock order: the log's lock is innermost; no path holds the device-count
// lock and the data lock together.
#pragma once

#include "CNTService.h"
#include "CComms.h"
#include "CDeviceInfoStore.h"
#include "DeviceRecord.h"
#include "HostCommandMachine.h"
#include "ManagerHost.h"
#include "ManagerThreads.h"
#include "ProcessScan.h"

#include "hid/DeviceMonitor.h"
#include "module/Module.h"
#include "process/LockFile.h"
#include "process/Process.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CData;

class CTrevalo : public CNTService, public ManagerHost {
public:
    static constexpr size_t kDeviceStoreSize = 25;
    // Messages the data queue holds at most; the oldest is dropped beyond,
    // with a log line, and CleanUp logs how many went so.
    static constexpr size_t kMaxDataQueue = 1000;
    // How long CleanUp waits for the manager threads to end.
    static constexpr uint32_t kManagerJoinBoundMs = 10000;
    // Exit code of a start that failed.
    static constexpr uint32_t kStartFailedExitCode = 5;

    CTrevalo();
    ~CTrevalo() override;

    // Slots of the service frame.
    void Main(uint32_t argc, char** argv) override;
    void OnStop() override;
    void OnPause() override;
    void OnContinue() override;
    void OnShutdown() override;
    void OnUserControl(uint32_t code) override;
    void OnPowerResumeAutomatic() override;
    void OnPowerLogEvent(uint32_t powerEvent) override;
    void ShowUsage() override;
    void ShowStatus() override;
    // Device discovery: walks the present HID interfaces and starts a manager
    // thread for each one it knows.
    void OnDeviceArrival() override;

    // Start-up, in CTrevalo::Main before the service reports running; true
    // when the service may run.
    bool Start();
    // Stops the modules, ends the manager threads, closes the host links and
    // frees the device-information store.
    void CleanUp();
    // The host handler: one pass, run by the main loop while ATBOCR is set.
    void HandleATBOCR();
    // Starts the flatbed bridge manager when the flatbed is enabled.
    void StartFlatbed();

    // Registers for arrivals and removals of device interfaces of the class
    // (the HID class): they reach OnControl as control 11 through the
    // dispatcher, or directly when no dispatcher runs (a debug run).
    bool DoRegisterDeviceInterface(const std::string& classGuid);

    // The device count, never below 0; both return the new count.
    int IncrementDeviceCount() override;
    int DecrementDeviceCount() override;
    int DeviceCount() const;
    static std::mutex& DeviceCountLock();

    // Sets RTS and DTR of host link 1 on while the device count is above 0,
    // off otherwise, when the count differs from the one last applied.
    void ApplyDeviceCountToHostLines();

    // CTS of host link 1, or some data kind routed to the keyboard pipe.
    bool IsHostReady() override;
    // One byte to host link 1 (pass-through, flatbed).
    uint32_t WriteHostByte(uint8_t byte) override;
    CComms& HostLink1() { return m_hostLink1; }

    // True when the file can be opened for reading.
    bool CheckFileExists(const std::string& path);
    // Starts the configuration program from the program directory with the
    // parameters (blank-separated); does not wait for it.
    bool StartQelsWithParameters(const std::string& parameters);

    // The data queue. AddData takes ownership; TakeData gives the oldest
    // message, or null when the queue is empty.
    void AddData(std::unique_ptr<CData> data) override;
    std::unique_ptr<CData> TakeData();
    size_t DataQueueSize() const;
    // Guards the data queue and the device-information store.
    std::mutex& DataLock() { return m_dataLock; }
    // Slots of the device-information store (null = free); under DataLock().
    std::array<std::unique_ptr<DeviceRecord>, kDeviceStoreSize>& DeviceStore() { return m_deviceInfo; }

    // Runs a manager thread on the service's behalf; false once the service
    // is stopping.
    bool StartManagerThread(const std::string& name, std::function<void()> body) override;
    size_t ManagerThreadsRunning() const { return m_managers.Running(); }

    // The flags the manager threads poll.
    bool WantStop() const override { return m_wantStop.load() != 0; }
    bool IsBusy() const override { return m_busy.load() != 0; }
    uint32_t PassThru() const override { return m_passThru.load(); }
    void SetPassThru(uint32_t on) { m_passThru.store(on); }
    uint32_t BGRCount() const { return m_bgrCount; }
    platform::Module& BGRModule() { return m_bgrModule; }

    // The process-wide device-removed flag: set by a manager thread whose
    // device went away or failed to open; the main loop then waits 500 ms
    // and runs discovery again.
    static void SetDeviceRemoved();
    static bool DeviceRemoved();

    uint32_t UserControlCounter() const { return m_userControlCounter; }

    // What discovery and the manager threads use beyond the members above
    // (ManagerHost.h; CTrevaloDiscovery.cpp).
    CDeviceInfoStore& DeviceInfoStore() override;

    // The host protocol's replies: the payload framed for the wrapper, and
    // the identification reply from the device-information store.
    static ByteText FrameReply(const ByteText& payload, uint8_t wrapper);
    ByteText DeviceInfoReply(uint8_t wrapper);
    // The host command state machine (polled mode, held message, the
    // emulated imager option).
    HostCommandMachine& HostCommands() { return m_hostCommands; }
    void SignalDeviceRemoved() override;
    uint32_t ReadSetting(const DwordSetting& setting) const override;
    std::string ReadSetting(const StringSetting& setting) const override;
    uint8_t EmulatedOptionValue() const override { return m_hostCommands.OptionValue(); }
    bool HasBgrAttach() override;
    int IsBGRS(const std::string& devicePath) override;
    int AttachBGR(const std::string& devicePath, CHIDInterface::HANDLE handle) override;

private:
    void DeliverDeviceEvent(platform::hid::DeviceEvent event, const std::string& path);
    // The 500 ms duties of the host handler.
    void HostHandlerDuties();
    bool OpenHostLink();

    // Outside modules (not loaded: IsLoaded() is false).
    platform::Module m_bgrModule;
    platform::Module m_docketryModule;
    bool m_bgrModule64 = false;

    // Host command state machine (host handler).
    HostCommandMachine m_hostCommands;

    std::atomic<uint32_t> m_wantStop {0};
    std::atomic<uint32_t> m_busy {0};

    CComms m_hostLink1;

    std::atomic<uint32_t> m_keyboardRoute {0};

    // Discovery: the deadline of the run in progress (0: none) and the flag
    // of a run deferred to the main loop.
    std::atomic<uint32_t> m_discoveryDeadline {0};
    std::atomic<uint32_t> m_deferredDiscovery {0};

    std::atomic<uint32_t> m_passThru {0};
    uint32_t m_atbocr = 1;
    uint32_t m_flatbedEnabled = 0;


    uint32_t m_userControlCounter = 3;

    CComms m_hostLink2;

    uint32_t m_bgrCount = 0;
    uint32_t m_status = 0;

    mutable std::mutex m_dataLock;
    std::deque<std::unique_ptr<CData>> m_dataQueue;
    uint32_t m_droppedData = 0; // messages the full queue dropped; under m_dataLock

    uint32_t m_hostDeadline = 0;

    int m_deviceCount = 0;            // under DeviceCountLock()
    int m_deviceCountApplied = -1;    // under DeviceCountLock()

    std::array<std::unique_ptr<DeviceRecord>, kDeviceStoreSize> m_deviceInfo;
    // The store's functions over m_deviceInfo, under the data lock.
    CDeviceInfoStore m_deviceInfoStore {m_deviceInfo, m_dataLock};

    // Host port settings as read at start.
    std::string m_portName;
    std::string m_baudRate;
    uint8_t m_dataBits = 8;
    char m_parity = 'N';

    platform::LockFile m_instanceLock;
    platform::hid::DeviceMonitor m_deviceMonitor;
    ManagerThreads m_managers;
};
