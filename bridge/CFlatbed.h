// The bridge's binding to the flatbed engine: loads the engine library (and,
// when the engine key's BarcodeEnabled is set, the barcode library) from the
// program directory, binds its entry points by name, configures it from the
// service's Settings\Flatbed key, follows the reader's state, and turns the
// engine's callbacks into FlatbedMessage records on a first-in first-out list
// that the pipe server takes them from.
//
// Threads: the engine calls the callbacks on its own threads; Monitor runs on
// the pipe's flatbed read thread, Enable on the pipe's write or connection
// thread, Kill on the connection thread. Monitor, Enable and Kill share one
// binding lock, so reading is never started twice and an attachment never
// reported twice. The held MRZ has a lock of its own and the message list
// another; neither is held across a call into the engine, so a callback never
// waits for an engine call that waits for it.
#pragma once

#include "Docuvane.h"
#include "FlatbedMessage.h"
#include "FlatbedSettings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class CLogFile;

class CFlatbed {
public:
    // The libraries, found in the program directory.
    static constexpr const char* kEngineLibrary = "libDocuvane.so";
    static constexpr const char* kBarcodeLibrary = "libbarcode.so";

    // The keys the binding reads, below HKEY_LOCAL_MACHINE.
    static constexpr const char* kEngineKey = FlatbedSettings::kEngineKey;
    static constexpr const char* kFlatbedKey = FlatbedSettings::kKey;
    static constexpr const char* kTestDataKey =
        "System\\CurrentControlSet\\Services\\Trevalo\\Parameters\\Settings\\6";

    static constexpr uint32_t kHeldMrzShortMs = 760;
    static constexpr uint32_t kHeldMrzLongMs = 3000;
    static constexpr uint32_t kBadDecodeWarningMs = 3000;
    static constexpr uint32_t kTestDataIntervalMs = 600;
    static constexpr int kTestDataItems = 17;
    static constexpr size_t kTestDataBufferSize = 4096;

    // Where the libraries are looked for: the program directory, unless
    // tests point it elsewhere (an empty text returns to the program
    // directory).
    static void SetModuleDirectory(const std::string& dir);
    static std::string ModuleDirectory();

    CFlatbed();
    virtual ~CFlatbed();
    CFlatbed(const CFlatbed&) = delete;
    CFlatbed& operator=(const CFlatbed&) = delete;

    bool Start(CLogFile* log);
    bool StartFlatbed();
    void Monitor();
    void Enable(bool on);
    bool Kill();

    bool CreateMessage(int32_t kind, const uint8_t* body, size_t length);
    bool CreateMessage(int32_t kind, const std::string& body);
    bool CreateMessage(int32_t kind);
    // The oldest message, or null; the caller owns it.
    std::unique_ptr<FlatbedMessage> GetMessage();

    void HoldMrz(const std::string& text);

    std::string GetEngineVersion() const;
    std::string GetSerialNumber() const;
    int32_t GetBarcodeStatus() const;
    int32_t GetRfidStatus() const;
    int32_t GetHardwareType() const;
    bool IsEngineLoaded() const { return m_engineModule != nullptr; }

    // The engine's callbacks; the context is the CFlatbed.
    static void MRZCallback(void* context, __DOCUVANEMRZDATA* mrz);
    static void BarcodeCallback(void* context, int32_t symbology, const char* text);
    static void RFIDCallback(void* context, uint8_t* data, int count, unsigned groupBit);
    static void BadDecodeCallback(void* context, BSTR textSoFar, HBITMAP irImage);

    // The code character that leads a barcode body for the decoder's
    // symbology id; a space for ids without one.
    static char CodeLetter(int32_t symbology);

    // The identity-card test of data group 1 against the last MRZ text.
    static bool IsIdentityCardGroup(const uint8_t* data, size_t length, const std::string& lastMrz);

private:
    struct EntryPoints {
        decltype(&::rdInitialiseReader) rdInitialiseReader = nullptr;
        decltype(&::rdStartRead) rdStartRead = nullptr;
        decltype(&::rdRegisterMrzCallback) rdRegisterMrzCallback = nullptr;
        decltype(&::rdRegisterBarcodeCallback) rdRegisterBarcodeCallback = nullptr;
        decltype(&::rdRegisterBadDecodeCallback) rdRegisterBadDecodeCallback = nullptr;
        decltype(&::rdBadDecodeImageType) rdBadDecodeImageType = nullptr;
        decltype(&::rdQueryReaderState) rdQueryReaderState = nullptr;
        decltype(&::rdStopRead) rdStopRead = nullptr;
        decltype(&::rdSetSounder) rdSetSounder = nullptr;
        decltype(&::rdEnableTrevaloSounder) rdEnableTrevaloSounder = nullptr;
        decltype(&::rdTerminate) rdTerminate = nullptr;
        decltype(&::rdGetVideoVersion) rdGetVideoVersion = nullptr;
        decltype(&::rdGetFirmwareVersion) rdGetFirmwareVersion = nullptr;
        decltype(&::rdGetSerialNumber) rdGetSerialNumber = nullptr;
        decltype(&::rdSetMRZValidation) rdSetMRZValidation = nullptr;
        decltype(&::rdEnableCropAndRotate) rdEnableCropAndRotate = nullptr;
        decltype(&::rdSetDataGroupsRequired) rdSetDataGroupsRequired = nullptr;
        decltype(&::rdRegisterRFIDDataCallback) rdRegisterRFIDDataCallback = nullptr;
        decltype(&::rdSetBarcodeStateMachine) rdSetBarcodeStateMachine = nullptr;
        decltype(&::rdSetDecodeOrder) rdSetDecodeOrder = nullptr;
        decltype(&::rdEnableBarcode) rdEnableBarcode = nullptr;
        decltype(&::rdSetAirportMode) rdSetAirportMode = nullptr;
        decltype(&::rdRfidHardwareStatus) rdRfidHardwareStatus = nullptr;
        decltype(&::rdIsBarcodeEnabled) rdIsBarcodeEnabled = nullptr;
        decltype(&::rdGetHardwareType) rdGetHardwareType = nullptr;
    };

    void BindEntryPoints();
    void MonitorLocked();
    void ReportDetachedLocked();
    void InjectTestData();
    bool BadDecodeWarningPending(uint32_t now) const;

    // Under m_bindLock: the engine's state as the binding follows it.
    mutable std::mutex m_bindLock;
    int32_t m_readingStarted = 0;
    int32_t m_enabled = 0;
    std::string m_engineVersion;
    std::string m_firmwareVersion;
    std::string m_serialNumber;
    int32_t m_rfidStatus = -1;
    int32_t m_barcodeStatus = -1;
    int32_t m_hardwareType = -1;
    uint32_t m_testDataTime = 0;
    int32_t m_testDataIndex = 0;

    // Read by the engine's callbacks: single words.
    std::atomic<uint32_t> m_badDecodeWarning {0};
    std::atomic<int32_t> m_ocr {1};
    std::atomic<int32_t> m_allowTestData {0};
    std::atomic<int32_t> m_dg1 {0};
    std::atomic<int32_t> m_dg1Ocr {1};
    std::atomic<int32_t> m_barcodeActive {1};
    std::atomic<int32_t> m_barcodeEnabled {0};

    // Under m_mrzLock: the MRZ held for the chip's data group 1.
    std::mutex m_mrzLock;
    std::string m_heldMrz;
    uint32_t m_heldMrzLong = 0;
    uint32_t m_heldMrzShort = 0;

    // Under m_listLock: the queued messages, oldest first.
    std::mutex m_listLock;
    std::deque<std::unique_ptr<FlatbedMessage>> m_messages;

    CLogFile* m_startLog = nullptr;  // the log handed to Start
    void* m_engineModule = nullptr;  // never unloaded
    void* m_barcodeModule = nullptr; // never unloaded
    EntryPoints m_api;
};
