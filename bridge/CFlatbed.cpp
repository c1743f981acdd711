/*
 * Binds the bridge to the flatbed engine library and turns the engine's callbacks into queued
 * messages. Start loads the engine library, and the barcode library when the engine key enables
 * it, with dlopen. It resolves each entry point with dlsym into m_api, then StartFlatbed reads the
 * settings, initialises the reader and registers the static callbacks with this object as their
 * context. Monitor is called repeatedly: it polls the reader state to start reading and report
 * attachment or removal, releases an MRZ held for the chip once a deadline passes, and injects
 * registry test data when allowed. Callbacks and Monitor append FlatbedMessage records under
 * m_listLock, and GetMessage pops them oldest first.
 */
#include "CFlatbed.h"

#include "CLogFile.h"
#include "Clock.h"
#include "FlatbedPipeFrame.h"
#include "FlatbedSettings.h"
#include "Root.h"
#include "bstr/Bstr.h"
#include "registry/Registry.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace reg = platform::reg;

namespace {

// Read and write rights, as the binding opens its keys.
constexpr uint32_t kKeyRights = 0x2001F;
// The capacity of the buffer and the starting in/out length for the version and serial queries;
// the returned text is cut at its first NUL or at this many bytes.
constexpr unsigned kTextQuerySize = 128;

// The log handed to CFlatbed::Start; the callbacks log through it. Null: no
// logging.
std::atomic<CLogFile*> g_log {nullptr};

// The last MRZ text the MRZ callback saw, for the identity-card test.
std::mutex g_lastMrzLock;
// File-wide, so it is shared by every CFlatbed. Each MRZ callback overwrites it, even with empty
// text from a null record, and RFIDCallback compares data group 1 against it.
std::string g_lastMrz;

// An empty text means the program directory; see ModuleDirectory.
std::mutex g_moduleDirLock;
std::string g_moduleDir;

// A formatted text to the binding's log: a stamped line, or more of the
// current line.
void LogFormatted(unsigned level, bool stamped, const char* format, va_list args)
{
    // Loaded once, so the null check and the write use the same pointer even if Start or the
    // destructor swaps it meanwhile.
    CLogFile* log = g_log.load();
    if (log == nullptr)
        return;
    char text[CLogFile::kTextBufferSize];
    // Text longer than the buffer is truncated, and an encoding error drops the line. The text
    // then goes in as a "%s" argument, so any '%' it contains is not read again as a format.
    if (vsnprintf(text, sizeof text, format, args) < 0)
        return;
    if (stamped)
        log->WriteStamped(level, "%s", text);
    else
        log->Write(level, "%s", text);
}

// The format attribute lets GCC and Clang check each call's arguments against its format string.
void LogLine(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogLine(unsigned level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatted(level, true, format, args);
    va_end(args);
}

void LogMore(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogMore(unsigned level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatted(level, false, format, args);
    va_end(args);
}

// A data trace "source<direction>" with the hex dump of the data, which the
// log masks unless data traces are switched on.
void Trace(unsigned level, const char* source, const char* direction, const void* data,
           size_t length)
{
    if (CLogFile* log = g_log.load())
        log->WriteTrace(level, direction, source, data, length);
}

// An error line "source<text>: ".
void ErrorLine(const char* source, const char* text)
{
    LogLine(1, "%s<%s>: ", source, text);
}

// Opens and closes the file only to test that it exists and can be read, so Start can tell a
// missing engine from one that fails to load. O_CLOEXEC keeps the descriptor out of any exec'd
// child.
bool FileReadable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Loads a library by its absolute path, logging the attempt; `error` gets
// the system error of a failed load.
void* LoadModule(const std::string& path, int& error)
{
    LogLine(1, "CFlatbed::Start::Loading - '%s'", path.c_str());
    // errno is cleared so a stale value is not reported. When dlopen fails without setting errno,
    // ENOEXEC is reported instead, so a failed load never yields error 0.
    errno = 0;
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at the first call. RTLD_LOCAL keeps the library's symbols from resolving later loads.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    error = module != nullptr ? 0 : (errno != 0 ? errno : ENOEXEC);
    // LogMore continues the line LogLine started, giving "Loading - 'path' - FAILED - ERROR 0x..
    // (n)" on failure.
    LogMore(1, " - %s", module != nullptr ? "SUCCESSFUL" : "FAILED");
    if (module == nullptr)
        LogMore(1, " - ERROR 0x%02x (%d)", error, error);
    return module;
}

// A string handle made from narrow text, for the test-data MRZ.
class TempBstr {
public:
    // Owns the allocated handle and frees it on destruction. Copying is deleted so it is freed
    // exactly once, and Get hands out the handle without giving up ownership.
    explicit TempBstr(const std::string& text) : m_text(platform::SysAllocStringFromBytes(text)) {}
    ~TempBstr() { platform::SysFreeString(m_text); }
    TempBstr(const TempBstr&) = delete;
    TempBstr& operator=(const TempBstr&) = delete;
    BSTR Get() { return m_text; }

private:
    BSTR m_text;
};

// Reads a DWORD setting; a missing or unreadable value keeps the default.
void ReadSetting(const reg::Key& key, const char* name, int32_t& value)
{
    // The DWORD is reinterpreted as signed, so 0xFFFFFFFF is stored as -1.
    uint32_t v = 0;
    if (key.GetDword(name, v) == reg::kSuccess)
        value = static_cast<int32_t>(v);
}

// Takes the signature of rdGetVideoVersion, which the firmware and serial queries share. A missing
// query or a zero return gives an empty string.
std::string QueryText(decltype(&::rdGetVideoVersion) query)
{
    char buffer[kTextQuerySize] = {};
    // In/out: the capacity on entry. The result is measured with strnlen, not with this value.
    unsigned length = kTextQuerySize;
    if (query == nullptr || query(buffer, &length) == 0)
        return {};
    // strnlen bounds the scan, so an unterminated buffer yields at most 128 characters.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// Symbology id -> code character (ids 1 to 51; 0 marks a space).
constexpr char kCodeLetters[52] = {
    0,   'w', 's', 'z', 0,   'r', 'R', 0,   0,   0,   // 0-9
    'b', 'e', 'a', 'j', 'i', 'c', 'E', 'd', 'D', 0,   // 10-19
    0,   0,   0,   0,   0,   0,   0,   'h', '<', 'n', // 20-29
    0,   't', '=', 0,   'm', 'f', 'l', 'o', 'q', 'P', // 30-39
    'L', 0,   0,   'K', 'J', 'B', 'N', '?', 0,   0,   // 40-49
    'f', 'C',                                         // 50-51
};

// Item 0 is the MRZ, item 1 the barcode, and items 2 to 16 data groups 1 to 15. Each stem is
// followed by "Used" or "Data" to name its two registry values.
const char* const kTestDataStems[CFlatbed::kTestDataItems] = {
    "DebugSendMRZ",      "DebugSendBarcode",   "DebugSendRFIDDg1",  "DebugSendRFIDDg2",
    "DebugSendRFIDDg3",  "DebugSendRFIDDg4",   "DebugSendRFIDDg5",  "DebugSendRFIDDg6",
    "DebugSendRFIDDg7",  "DebugSendRFIDDg8",   "DebugSendRFIDDg9",  "DebugSendRFIDDg10",
    "DebugSendRFIDDg11", "DebugSendRFIDDg12",  "DebugSendRFIDDg13", "DebugSendRFIDDg14",
    "DebugSendRFIDDg15",
};

} // namespace

void CFlatbed::SetModuleDirectory(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_moduleDirLock);
    g_moduleDir = dir;
}

// The directory is copied under the lock. The program-directory lookup runs after the lock is
// released.
std::string CFlatbed::ModuleDirectory()
{
    {
        std::lock_guard<std::mutex> lock(g_moduleDirLock);
        if (!g_moduleDir.empty())
            return g_moduleDir;
    }
    return platform::ProgramDirectory();
}

CFlatbed::CFlatbed() = default;

CFlatbed::~CFlatbed()
{
    // The callbacks stop logging through a log that goes with its owner.
    CLogFile* log = m_startLog;
    // Clears the global only if it still points at this object's log, so a log set by a later
    // Start on another instance stays in place.
    g_log.compare_exchange_strong(log, nullptr);
    std::lock_guard<std::mutex> lock(m_listLock);
    m_messages.clear();
}

// ------------------------------------------------------------------ start

bool CFlatbed::Start(CLogFile* log)
{
    // Stored first so that LoadModule and the callbacks log through it; it replaces any log
    // another instance set.
    g_log.store(log);
    m_startLog = log;
    LogLine(1, "CFlatbed::Start - Starting Flatbed");
    // Zero means no bad-decode warning is armed; Monitor arms it when reading starts.
    m_badDecodeWarning.store(0);
    m_engineModule = nullptr;
    m_barcodeModule = nullptr;

    const std::string dir = ModuleDirectory();
    const std::string enginePath = dir + "/" + kEngineLibrary;
    const std::string barcodePath = dir + "/" + kBarcodeLibrary;
    // Stays ENOENT when the engine file is not readable, so the NOT LOADED line still reports an
    // error.
    int loadError = ENOENT;

    // The barcode library is tried only inside this branch, so a missing engine loads neither
    // library.
    if (FileReadable(enginePath)) {
        reg::Key key;
        uint32_t barcodeEnabled = 0;
        // Short-circuits: the barcode library loads only when the key opens, the value reads, and
        // the value is nonzero. m_barcodeEnabled is written only here.
        if (reg::Key::Open(reg::Hive::LocalMachine, kEngineKey, kKeyRights, key) == reg::kSuccess &&
            key.GetDword(FlatbedSettings::kBarcodeEnabled, barcodeEnabled) == reg::kSuccess && barcodeEnabled != 0) {
            m_barcodeEnabled.store(static_cast<int32_t>(barcodeEnabled));
            // Preloaded so that the engine finds it loaded. When it is
            // missing or will not load, the engine is loaded all the same and
            // reports its barcode status as 1.
            int barcodeError = 0;
            // The load result is ignored; a failed barcode load does not stop the engine load
            // below.
            m_barcodeModule = LoadModule(barcodePath, barcodeError);
        }
        m_engineModule = LoadModule(enginePath, loadError);
    } else {
        LogLine(1, "CFlatbed::Start - Docuvane NOT FOUND!");
    }

    if (m_engineModule != nullptr)
        LogLine(1, "CFlatbed::Start - Docuvane Module loaded... ");
    else
        LogLine(1, "CFlatbed::Start - Docuvane NOT LOADED! Error 0x%X", static_cast<unsigned>(loadError));

    // Runs even when the engine did not load. m_api then stays all null and StartFlatbed fails its
    // hook-up check.
    BindEntryPoints();

    if (m_api.rdGetVideoVersion != nullptr) {
        const std::string version = QueryText(m_api.rdGetVideoVersion);
        if (!version.empty()) {
            {
                // Written under m_bindLock because GetEngineVersion reads it from other threads.
                std::lock_guard<std::mutex> lock(m_bindLock);
                m_engineVersion = version;
            }
            LogLine(255, "CFlatbed::Start - Docuvane Video Version: %s", version.c_str());
        }
    }
    return StartFlatbed();
}

void CFlatbed::BindEntryPoints()
{
    // Reset first, so a failed load leaves no pointers from an earlier binding.
    m_api = EntryPoints {};
    if (m_engineModule == nullptr)
        return;
// #name makes the looked-up export name match the field. A missing export leaves the field null,
// which every caller checks.
#define TARSEL_BIND(name) m_api.name = reinterpret_cast<decltype(m_api.name)>(dlsym(m_engineModule, #name))
    TARSEL_BIND(rdInitialiseReader);
    TARSEL_BIND(rdStartRead);
    TARSEL_BIND(rdRegisterMrzCallback);
    TARSEL_BIND(rdRegisterBarcodeCallback);
    TARSEL_BIND(rdRegisterBadDecodeCallback);
    TARSEL_BIND(rdBadDecodeImageType);
    TARSEL_BIND(rdQueryReaderState);
    TARSEL_BIND(rdStopRead);
    TARSEL_BIND(rdSetSounder);
    TARSEL_BIND(rdEnableTrevaloSounder);
    TARSEL_BIND(rdTerminate);
    TARSEL_BIND(rdGetVideoVersion);
    TARSEL_BIND(rdGetFirmwareVersion);
    TARSEL_BIND(rdGetSerialNumber);
    TARSEL_BIND(rdSetMRZValidation);
    TARSEL_BIND(rdEnableCropAndRotate);
    TARSEL_BIND(rdSetDataGroupsRequired);
    TARSEL_BIND(rdRegisterRFIDDataCallback);
    TARSEL_BIND(rdSetBarcodeStateMachine);
    TARSEL_BIND(rdSetDecodeOrder);
    TARSEL_BIND(rdEnableBarcode);
    TARSEL_BIND(rdSetAirportMode);
    TARSEL_BIND(rdRfidHardwareStatus);
    TARSEL_BIND(rdIsBarcodeEnabled);
    TARSEL_BIND(rdGetHardwareType);
#undef TARSEL_BIND
}

bool CFlatbed::StartFlatbed()
{
    // Defaults are restored before any early return, and the barcode flag starts equal to what
    // Start read from the engine key.
    m_ocr.store(1);
    m_dg1.store(0);
    m_dg1Ocr.store(1);
    m_allowTestData.store(0);
    m_barcodeActive.store(m_barcodeEnabled.load());
    m_badDecodeWarning.store(0);
    // Used whenever the Flatbed key or one of its values is missing or unreadable.
    int32_t sounder = 1;
    int32_t cropAndRotate = 1;
    int32_t mrzValidation = 0;
    int32_t barcodeLightFirst = 0;
    int32_t barcodeDecodeOrder = 3;
    int32_t airportMode = 1;

    // Only these six exports are required. Every other entry point is optional and guarded by its
    // own null check below.
    if (m_api.rdInitialiseReader == nullptr || m_api.rdStartRead == nullptr ||
        m_api.rdRegisterMrzCallback == nullptr || m_api.rdRegisterBarcodeCallback == nullptr ||
        m_api.rdRegisterBadDecodeCallback == nullptr || m_api.rdBadDecodeImageType == nullptr) {
        LogLine(1, "CFlatbed::StartFlatbed - Flatbed hook up failure");
        return false;
    }

    LogLine(1, "CFlatbed::StartFlatbed - Starting ...");
    int32_t dg1Ocr = 1, dg1 = 0, ocr = 1, allowTestData = 0;
    {
        reg::Key key;
        if (reg::Key::Open(reg::Hive::LocalMachine, kFlatbedKey, kKeyRights, key) == reg::kSuccess) {
            ReadSetting(key, FlatbedSettings::kDG1OCR, dg1Ocr);
            ReadSetting(key, FlatbedSettings::kDG1, dg1);
            ReadSetting(key, FlatbedSettings::kOCR, ocr);
            ReadSetting(key, FlatbedSettings::kSounder, sounder);
            ReadSetting(key, FlatbedSettings::kCropAndRotate, cropAndRotate);
            ReadSetting(key, FlatbedSettings::kMRZValidation, mrzValidation);
            ReadSetting(key, FlatbedSettings::kAllowTestData, allowTestData);
            ReadSetting(key, FlatbedSettings::kBarcodeLightFirst, barcodeLightFirst);
            ReadSetting(key, FlatbedSettings::kBarcodeDecodeOrder, barcodeDecodeOrder);
            ReadSetting(key, FlatbedSettings::kSetAirportMode, airportMode);
        }
    }
    // Stored before initialisation, so OCR and test-data settings take effect even if
    // initialisation fails.
    m_ocr.store(ocr);
    m_allowTestData.store(allowTestData);

    // The DG1 setting is the only configured value passed to initialisation; a zero return means
    // failure.
    if (m_api.rdInitialiseReader(0, 0, 0, dg1, 0) == 0) {
        m_dg1Ocr.store(dg1Ocr);
        m_dg1.store(dg1);
        LogLine(1, "CFlatbed::StartFlatbed - Flatbed initialisation failure");
        return false;
    }

    // A missing setter is skipped, but the log line still shows the requested value.
    if (m_api.rdSetAirportMode != nullptr)
        m_api.rdSetAirportMode(airportMode);
    LogLine(1, "CFlatbed::StartFlatbed - AirportMode Set - %02x", static_cast<unsigned>(airportMode));
    if (m_api.rdSetSounder != nullptr)
        m_api.rdSetSounder(sounder);
    LogLine(1, "CFlatbed::StartFlatbed - Sounder Set - %02x", static_cast<unsigned>(sounder));
    // The second sounder call is made only when the sounder is on and its export exists.
    if (sounder != 0 && m_api.rdEnableTrevaloSounder != nullptr)
        m_api.rdEnableTrevaloSounder(1);
    if (m_api.rdEnableCropAndRotate != nullptr)
        m_api.rdEnableCropAndRotate(cropAndRotate);
    LogLine(1, "CFlatbed::StartFlatbed - CropAndRotate Set - %02x", static_cast<unsigned>(cropAndRotate));
    if (m_api.rdSetMRZValidation != nullptr)
        m_api.rdSetMRZValidation(mrzValidation);
    LogLine(1, "CFlatbed::StartFlatbed - MRZValidation Set - %02x", static_cast<unsigned>(mrzValidation));

    // Chip reading: only with both exports and DG1 set; otherwise the MRZ is
    // never held for the chip.
    if (m_api.rdRegisterRFIDDataCallback != nullptr && m_api.rdSetDataGroupsRequired != nullptr &&
        dg1 != 0) {
        // Chip data stays on only when registration and the request for data groups both succeed.
        // A failed request or a failed registration turns DG1 off, and a failed registration also
        // asks the engine for no groups. Because m_dg1 gates both holding the MRZ and forwarding
        // chip data, turning it off here stops both.
        if (m_api.rdRegisterRFIDDataCallback(&CFlatbed::RFIDCallback, this) != 0) {
            if (m_api.rdSetDataGroupsRequired(1) == 0)
                dg1Ocr = dg1 = 0;
        } else {
            dg1Ocr = dg1 = 0;
            m_api.rdSetDataGroupsRequired(0);
        }
    } else if (m_api.rdSetDataGroupsRequired != nullptr) {
        dg1Ocr = dg1 = 0;
        m_api.rdSetDataGroupsRequired(0);
    }
    // Stored only after the negotiation above; MRZCallback holds the MRZ only when both are
    // nonzero.
    m_dg1Ocr.store(dg1Ocr);
    m_dg1.store(dg1);

    // The barcode switch comes from the engine key read in Start, not from the Flatbed key.
    const bool barcodeEnabled = m_barcodeEnabled.load() != 0;
    if (m_api.rdEnableBarcode != nullptr)
        m_api.rdEnableBarcode(barcodeEnabled ? 1 : 0);
    if (barcodeEnabled) {
        if (m_api.rdSetBarcodeStateMachine != nullptr)
            m_api.rdSetBarcodeStateMachine(static_cast<unsigned>(barcodeLightFirst));
        if (m_api.rdSetDecodeOrder != nullptr)
            m_api.rdSetDecodeOrder(static_cast<unsigned>(barcodeDecodeOrder));
        // A failed registration clears m_barcodeActive. BarcodeCallback then logs "Not Supported"
        // but still forwards codes.
        if (m_api.rdRegisterBarcodeCallback(&CFlatbed::BarcodeCallback, this) == 0) {
            m_barcodeActive.store(0);
            LogLine(1, "CFlatbed::StartFlatbed - Barcode registration failed (Barcode not supported)");
        }
    } else {
        LogLine(1, "CFlatbed::StartFlatbed - Barcode registration not supported (Barcode not enabled)");
    }

    // Short-circuits: if MRZ registration fails, the bad-decode registration and the image-type
    // call are not attempted.
    if (m_api.rdRegisterMrzCallback(&CFlatbed::MRZCallback, this) == 0 ||
        m_api.rdRegisterBadDecodeCallback(&CFlatbed::BadDecodeCallback, this) == 0 ||
        m_api.rdBadDecodeImageType(0, 0, 0, 1) == 0) {
        LogLine(1, "CFlatbed::StartFlatbed - Flatbed MRZ registration failed");
        return false;
    }

    // Blocks the caller for one second before reporting success.
    platform::SleepMs(1000);
    LogLine(1, "CFlatbed::StartFlatbed - Flatbed Started");
    return true;
}

// ---------------------------------------------------------------- monitor

void CFlatbed::Monitor()
{
    // Monitor, Enable and Kill take the same lock, so reading is never started or stopped twice at
    // once.
    std::lock_guard<std::mutex> lock(m_bindLock);
    MonitorLocked();
}

// The caller holds m_bindLock. Clearing m_readingStarted lets the next ready camera run the full
// attach path again.
void CFlatbed::ReportDetachedLocked()
{
    m_firmwareVersion.clear();
    m_serialNumber.clear();
    m_rfidStatus = m_barcodeStatus = m_hardwareType = -1;
    m_readingStarted = 0;
}

void CFlatbed::MonitorLocked()
{
    // A missing export or a failed query skips attach and removal handling for this pass; the
    // held-MRZ release and test data below still run.
    __DOCUVANESTATUS status {};
    if (m_api.rdQueryReaderState != nullptr && m_api.rdQueryReaderState(&status) != 0) {
        if (status.RfidChipPresent != 0) {
            std::lock_guard<std::mutex> lock(m_mrzLock);
            if (m_heldMrzShort != 0)
                m_heldMrzShort = 0; // now the MRZ waits for the chip up to the long deadline
        }

        if (status.CameraReady != 0 && m_enabled != 0) {
            // The flag is set before rdStartRead, so a failed or missing start is not retried
            // until a removal or disable clears it.
            if (m_readingStarted == 0) {
                m_readingStarted = 1;
                if (m_api.rdStartRead != nullptr && m_api.rdStartRead() != 0) {
                    m_rfidStatus = m_barcodeStatus = m_hardwareType = -1;
                    m_firmwareVersion.clear();
                    m_serialNumber.clear();
                    LogLine(1, "CFlatbed::Monitor - API Started");
                    // Arms the bad-decode warning 3000 ms ahead; a bad decode before then logs the
                    // supply warning once.
                    m_badDecodeWarning.store(platform::TickDeadline(platform::GetTickCount(), kBadDecodeWarningMs));
                    if (m_api.rdGetFirmwareVersion != nullptr) {
                        m_firmwareVersion = QueryText(m_api.rdGetFirmwareVersion);
                        LogLine(255, "CFlatbed::Monitor - Docuvane Firmware Version: %s", m_firmwareVersion.c_str());
                    }
                    if (m_api.rdGetSerialNumber != nullptr) {
                        m_serialNumber = QueryText(m_api.rdGetSerialNumber);
                        LogLine(255, "CFlatbed::Monitor - Docuvane Serial Number: %s", m_serialNumber.c_str());
                    }
                    if (m_api.rdGetHardwareType != nullptr) {
                        m_hardwareType = m_api.rdGetHardwareType();
                        LogLine(255, "CFlatbed::Monitor - Docuvane Hardware Type: %01x", static_cast<unsigned>(m_hardwareType));
                    }
                    if (m_api.rdRfidHardwareStatus != nullptr) {
                        m_rfidStatus = m_api.rdRfidHardwareStatus();
                        const auto s = static_cast<unsigned>(m_rfidStatus);
                        switch (m_rfidStatus) {
                        case 0: LogLine(255, "CFlatbed::Monitor - Docuvane RFID Status (%01x): NOT FITTED", s); break;
                        case 1: LogLine(255, "CFlatbed::Monitor - Docuvane RFID Status (%01x): HARDWARE FITTED AND ENABLED", s); break;
                        case 2: LogLine(255, "CFlatbed::Monitor - Docuvane RFID Status (%01x): HARDWARE FITTED AND DISABLED", s); break;
                        default: LogLine(255, "CFlatbed::Monitor - Docuvane RFID Status (%01x)", s); break;
                        }
                    }
                    if (m_api.rdIsBarcodeEnabled != nullptr) {
                        m_barcodeStatus = m_api.rdIsBarcodeEnabled();
                        const auto s = static_cast<unsigned>(m_barcodeStatus);
                        switch (m_barcodeStatus) {
                        case 0: LogLine(255, "CFlatbed::Monitor - Docuvane Barcode Status (%01x): ENABLED", s); break;
                        case 1: LogLine(255, "CFlatbed::Monitor - Docuvane Barcode Status (%01x): DLL NOT LOADED", s); break;
                        default: LogLine(255, "CFlatbed::Monitor - Docuvane Barcode Status (%01x)", s); break;
                        }
                    }
                    // Firmware, serial, barcode status, RFID status and hardware type, each
                    // separated by CRLF; for example "1.2\r\nSN1\r\n0\r\n1\r\n2".
                    char body[512];
                    const int n = snprintf(body, sizeof body, "%s\r\n%s\r\n%d\r\n%d\r\n%d",
                                           m_firmwareVersion.c_str(), m_serialNumber.c_str(),
                                           m_barcodeStatus, m_rfidStatus, m_hardwareType);
                    // snprintf returns the untruncated length, so the size is clamped to the 511
                    // bytes actually written, without the NUL. A negative result sends an empty
                    // body.
                    CreateMessage(FBBOMT_DEVICEATTACHED, reinterpret_cast<const uint8_t*>(body),
                                  n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof body - 1));
                    LogLine(1, "CFlatbed::Monitor - DeviceAttached");
                }
            }
        } else if (m_readingStarted != 0) {
            // Reached when the camera is no longer ready, or the binding was disabled, while
            // reading had started.
            ReportDetachedLocked();
            {
                std::lock_guard<std::mutex> lock(m_mrzLock);
                // Zeroing both deadlines stops the release below. The text itself stays until the
                // next HoldMrz.
                m_heldMrzLong = m_heldMrzShort = 0;
            }
            LogLine(1, "CFlatbed::Monitor - DeviceRemoved");
            CreateMessage(FBBOMT_DEVICEREMOVED);
            if (m_api.rdStopRead != nullptr && m_api.rdStopRead() != 0)
                LogLine(1, "CFlatbed::Monitor - API Stopped");
        }
    }

    // The held MRZ goes out when no chip answered within the short deadline,
    // or when the long deadline has passed.
    bool released = false;
    // The text is swapped out under m_mrzLock, and the message is queued after that lock is
    // released, so m_mrzLock and m_listLock are never held together here.
    std::string release;
    if (m_readingStarted != 0) {
        const uint32_t now = platform::GetTickCount();
        std::lock_guard<std::mutex> lock(m_mrzLock);
        // A nonzero long deadline marks an active hold; HoldMrz and the removal path zero it.
        if (!m_heldMrz.empty() && m_heldMrzLong != 0 &&
            (platform::TickReached(now, m_heldMrzShort) || platform::TickReached(now, m_heldMrzLong))) {
            m_heldMrzLong = m_heldMrzShort = 0;
            release.swap(m_heldMrz);
            released = true;
        }
    }
    if (released && !CreateMessage(FBBOMT_MRZDATARECEIVED, release))
        LogLine(1, "CFlatbed::Monitor::MRZCallback::ERROR - CreateMessage Failed");

    // Test data is injected only on passes that released no MRZ, so at most one injected or real
    // MRZ goes out per pass.
    if (m_allowTestData.load() != 0 && !released)
        InjectTestData();
}

void CFlatbed::Enable(bool on)
{
    std::lock_guard<std::mutex> lock(m_bindLock);
    const int32_t value = on ? 1 : 0;
    // Repeating the current state does nothing, so MonitorLocked runs only on a change.
    if (value == m_enabled)
        return;
    m_enabled = value;
    // Runs with the new state. When the reader query succeeds, disabling is handled there: removal
    // is reported, reading stops and m_readingStarted is cleared. The block below then only acts
    // when the query was missing or failed, and it stops reading without a removal message.
    MonitorLocked();
    if (!on && m_readingStarted != 0) {
        m_readingStarted = 0;
        if (m_api.rdStopRead != nullptr && m_api.rdStopRead() != 0)
            LogLine(1, "CFlatbed::Enable - API Stopped");
    }
}

bool CFlatbed::Kill()
{
    std::lock_guard<std::mutex> lock(m_bindLock);
    // Removal is reported only when reading had started. rdTerminate is called whenever it is
    // bound, and Kill returns true in every case.
    if (m_readingStarted != 0) {
        ReportDetachedLocked();
        LogLine(1, "CFlatbed::Kill - Before Stop");
        CreateMessage(FBBOMT_DEVICEREMOVED);
        if (m_api.rdStopRead != nullptr && m_api.rdStopRead() != 0)
            LogLine(1, "CFlatbed::Kill - API Stopped");
    }
    if (m_api.rdTerminate != nullptr)
        m_api.rdTerminate();
    return true;
}

// --------------------------------------------------------------- test data

void CFlatbed::InjectTestData()
{
    const uint32_t now = platform::GetTickCount();
    // The first call only arms the timer, and only while enabled with test data allowed. Later
    // calls wait for the deadline.
    if (m_testDataTime == 0) {
        if (m_enabled != 0 && m_allowTestData.load() != 0) {
            m_testDataTime = platform::TickDeadline(now, kTestDataIntervalMs);
            m_testDataIndex = 0;
        }
        return;
    }
    if (!platform::TickReached(now, m_testDataTime))
        return;

    reg::Key key;
    // A missing key injects nothing; the deadline stays reached, so the next pass tries again.
    if (reg::Key::Open(reg::Hive::LocalMachine, kTestDataKey, kKeyRights, key) != reg::kSuccess)
        return;
    std::vector<uint8_t> buffer(kTestDataBufferSize, 0);
    bool injected = false;
    // Walks the items from the saved index, injecting at most one per call, and stops once the
    // index wraps back to 0.
    while (!injected && m_testDataIndex >= 0 && m_testDataIndex < kTestDataItems) {
        const int item = m_testDataIndex;
        const std::string stem = kTestDataStems[item];

        uint32_t type = reg::kRegNone;
        // Starts at 1, so a missing or malformed "Used" value counts as already used. Only a DWORD
        // equal to 0 injects the item.
        uint32_t used = 1;
        uint32_t size = sizeof used;
        if (key.QueryValue(stem + "Used", &type, &used, &size) == reg::kSuccess &&
            type == reg::kRegDword && size == sizeof used && used == 0) {
            // Marked used before the data is read, so an item whose "Data" is missing or not
            // binary is still consumed once.
            key.SetDword(stem + "Used", 1);
            injected = true;
            std::fill(buffer.begin(), buffer.end(), 0);
            type = reg::kRegNone;
            size = static_cast<uint32_t>(buffer.size());
            if (key.QueryValue(stem + "Data", &type, buffer.data(), &size) == reg::kSuccess &&
                type == reg::kRegBinary) {
                // Everything read is bounded by the size read.
                const size_t got = std::min<size_t>(size, buffer.size());
                // The MRZ goes through MRZCallback exactly as the engine's would, cut at its first
                // NUL.
                if (item == 0) {
                    const auto* text = reinterpret_cast<const char*>(buffer.data());
                    TempBstr mrz(std::string(text, strnlen(text, got)));
                    __DOCUVANEMRZDATA record {};
                    record.Mrz = mrz.Get();
                    MRZCallback(this, &record);
                } else if (item >= 2) {
                    // Item i maps to group bit 1 << (i - 2): item 2 gives bit 0, data group 1, and
                    // item 16 gives bit 14, data group 15.
                    RFIDCallback(this, buffer.data(), static_cast<int>(got), 1u << (item - 2));
                }
            }
        }
        // After an injection the timer is rearmed, except when the index wraps to 0. A wrap leaves
        // the deadline reached, so the next pass scans from item 0 at once.
        ++m_testDataIndex;
        if (m_testDataIndex >= kTestDataItems)
            m_testDataIndex = 0;
        else if (injected)
            m_testDataTime = platform::TickDeadline(now, kTestDataIntervalMs);
        if (m_testDataIndex == 0)
            break;
    }
}

// ---------------------------------------------------------------- messages

bool CFlatbed::CreateMessage(int32_t kind, const uint8_t* body, size_t length)
{
    // Two stages with separate logs: building the message (allocation or copy) and appending it to
    // the list. On either failure the unique_ptr frees the partial message and false is returned.
    std::unique_ptr<FlatbedMessage> message;
    try {
        message = std::make_unique<FlatbedMessage>();
        message->kind = kind;
        // A null body or zero length gives a message with empty data.
        if (length != 0 && body != nullptr)
            message->data.assign(body, body + length);
    } catch (...) {
        LogLine(1, "CFlatbed::CreateMessage::ERROR - Unable to create char array: %d", static_cast<int>(length));
        Trace(2, "CFlatbed::CreateMessage::ERROR", "Unable to create char array", body, length);
        return false;
    }
    try {
        std::lock_guard<std::mutex> lock(m_listLock);
        m_messages.push_back(std::move(message));
    } catch (...) {
        LogLine(1, "CFlatbed::CreateMessage::ERROR - Unable to log data: %d", static_cast<int>(length));
        Trace(2, "CFlatbed::CreateMessage::ERROR", "Unable to log data", body, length);
        return false;
    }
    return true;
}

bool CFlatbed::CreateMessage(int32_t kind, const std::string& body)
{
    return CreateMessage(kind, reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

bool CFlatbed::CreateMessage(int32_t kind)
{
    return CreateMessage(kind, nullptr, 0);
}

// Pops the front under the list lock; an empty list gives null.
std::unique_ptr<FlatbedMessage> CFlatbed::GetMessage()
{
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_messages.empty())
        return nullptr;
    auto message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

// Empty text ends any hold, with both deadlines zero. Non-empty text replaces the held MRZ and
// sets deadlines 760 ms and 3000 ms from now. The callbacks pass empty text to drop a held MRZ.
void CFlatbed::HoldMrz(const std::string& text)
{
    const uint32_t now = platform::GetTickCount();
    std::lock_guard<std::mutex> lock(m_mrzLock);
    m_heldMrz = text;
    m_heldMrzLong = m_heldMrzShort = 0;
    if (!text.empty()) {
        m_heldMrzShort = platform::TickDeadline(now, kHeldMrzShortMs);
        m_heldMrzLong = platform::TickDeadline(now, kHeldMrzLongMs);
    }
}

// Each getter copies its field under m_bindLock, which Monitor holds while it writes these fields.
std::string CFlatbed::GetEngineVersion() const
{
    std::lock_guard<std::mutex> lock(m_bindLock);
    return m_engineVersion;
}

std::string CFlatbed::GetSerialNumber() const
{
    std::lock_guard<std::mutex> lock(m_bindLock);
    return m_serialNumber;
}

int32_t CFlatbed::GetBarcodeStatus() const
{
    std::lock_guard<std::mutex> lock(m_bindLock);
    return m_barcodeStatus;
}

int32_t CFlatbed::GetRfidStatus() const
{
    std::lock_guard<std::mutex> lock(m_bindLock);
    return m_rfidStatus;
}

int32_t CFlatbed::GetHardwareType() const
{
    std::lock_guard<std::mutex> lock(m_bindLock);
    return m_hardwareType;
}

// --------------------------------------------------------------- callbacks

bool CFlatbed::BadDecodeWarningPending(uint32_t now) const
{
    // A zero deadline means nothing is armed. The warning is pending only until the deadline is
    // reached.
    const uint32_t deadline = m_badDecodeWarning.load();
    return deadline != 0 && !platform::TickReached(now, deadline);
}

char CFlatbed::CodeLetter(int32_t symbology)
{
    // Ids outside 1 to 51 give a space; for example 0 or 60 gives ' '.
    if (symbology < 1 || symbology >= static_cast<int32_t>(sizeof kCodeLetters))
        return ' ';
    const char c = kCodeLetters[symbology];
    return c != 0 ? c : ' ';
}

bool CFlatbed::IsIdentityCardGroup(const uint8_t* data, size_t length, const std::string& lastMrz)
{
    // Requires a 95-byte group and a 31-character last MRZ that starts with 'C'. The group must
    // then have 'C' at offset 5 and '<' at offsets 17, 25 and 33.
    if (data == nullptr || length != 95 || lastMrz.size() != 31 || lastMrz[0] != 'C')
        return false;
    if (data[5] != 'C' || data[17] != '<' || data[25] != '<' || data[33] != '<')
        return false;
    // Bytes 5 to 34 of the group must equal the first 30 characters of the last MRZ.
    return std::memcmp(data + 5, lastMrz.data(), 30) == 0;
}

void CFlatbed::MRZCallback(void* context, __DOCUVANEMRZDATA* mrz)
{
    // Called on the engine's threads; any exception, such as a failed allocation, is swallowed
    // here.
    try {
        // A null record gives empty text, which is still stored as the last MRZ and traced.
        const std::string text = mrz != nullptr ? platform::BstrToBytes(mrz->Mrz) : std::string();
        {
            std::lock_guard<std::mutex> lock(g_lastMrzLock);
            g_lastMrz = text;
        }
        Trace(3, "MRZCallback::Fired", "Rx", text.data(), text.size());
        auto* self = static_cast<CFlatbed*>(context);
        if (self == nullptr) {
            LogLine(1, "MRZCallback::ERROR - Flatbed Unavailable");
            return;
        }
        // Any MRZ disarms the bad-decode warning and drops a previously held MRZ before the new
        // text is handled.
        self->m_badDecodeWarning.store(0);
        self->HoldMrz({});
        // With OCR off nothing is queued, but the last MRZ was still recorded for the
        // identity-card test.
        if (self->m_ocr.load() == 0)
            return;
        // With DG1 and DG1OCR both on, the text waits in the hold for the chip; otherwise it is
        // queued at once.
        if (self->m_dg1Ocr.load() != 0 && self->m_dg1.load() != 0)
            self->HoldMrz(text);
        else if (!self->CreateMessage(FBBOMT_MRZDATARECEIVED, text))
            LogLine(1, "MRZCallback::ERROR - CreateMessage Failed");
    } catch (...) {
        // Nothing may cross back into the engine.
    }
}

void CFlatbed::BarcodeCallback(void* context, int32_t symbology, const char* text)
{
    try {
        const std::string code = text != nullptr ? std::string(text) : std::string();
        LogLine(3, "BarcodeCallback::Fired - %04x", static_cast<unsigned>(symbology));
        Trace(2, "BarcodeCallback::Fired", "Rx", code.data(), code.size());
        auto* self = static_cast<CFlatbed*>(context);
        if (self == nullptr) {
            LogLine(1, "BarcodeCallback::ERROR - Flatbed Unavailable");
            return;
        }
        // Logs the condition but still forwards the code below.
        if (self->m_barcodeActive.load() == 0 || self->m_barcodeEnabled.load() == 0)
            LogLine(1, "BarcodeCallback::ERROR - Not Supported"); // forwarded all the same
        self->m_badDecodeWarning.store(0);
        // The body is the code letter followed by the text; a symbology without a letter and text
        // "123" gives " 123".
        std::string body(1, CodeLetter(symbology));
        body += code;
        if (!self->CreateMessage(FBBOMT_BARCODEDATARECEIVED, body))
            Trace(3, "BarcodeCallback::ERROR", "CreateMessage Failed", nullptr, 0);
    } catch (...) {
    }
}

void CFlatbed::RFIDCallback(void* context, uint8_t* data, int count, unsigned groupBit)
{
    try {
        // A null pointer or a non-positive count gives length 0, so the trace and the message
        // carry no data.
        const size_t length = data != nullptr && count > 0 ? static_cast<size_t>(count) : 0;
        Trace(3, "RFIDCallback::Fired", "Rx", data, length);
        auto* self = static_cast<CFlatbed*>(context);
        if (self == nullptr) {
            ErrorLine("RFIDCallback::ERROR", "Flatbed unavailable");
            return;
        }
        self->m_badDecodeWarning.store(0);
        // With DG1 off, chip data is dropped before the hold is touched.
        if (self->m_dg1.load() == 0)
            return;
        self->HoldMrz({}); // the chip answered: the held MRZ is dropped

        // Data groups 1 to 15 only (bits 0 to 14): the kinds above them belong
        // to other messages or to none.
        int n = -1;
        // Takes the lowest set bit: groupBit 0x4 gives n = 2, data group 3. With several bits set
        // the lowest wins, and groupBit 0 leaves n at -1, which the check below rejects.
        for (int bit = 0; bit < 32; ++bit) {
            if ((groupBit & (1u << bit)) != 0) {
                n = bit;
                break;
            }
        }
        if (n < 0 || n > FBBOMT_RFIDDG15RECEIVED - FBBOMT_RFIDDG1RECEIVED) {
            ErrorLine("RFIDCallback::ERROR", "Unrecognised DataGroup");
            return;
        }
        LogLine(1, "RFIDCallback::Fired - DataGroup Identified");

        std::string lastMrz;
        {
            std::lock_guard<std::mutex> lock(g_lastMrzLock);
            lastMrz = g_lastMrz;
        }
        // Only a data group 1 that passes the identity-card test against the last MRZ gets
        // FBBOMT_RFIDDG1RECEIVED_HKID; group n otherwise maps to FBBOMT_RFIDDG1RECEIVED + n.
        const int32_t kind = (n == 0 && IsIdentityCardGroup(data, length, lastMrz))
                                 ? FBBOMT_RFIDDG1RECEIVED_HKID
                                 : FBBOMT_RFIDDG1RECEIVED + n;
        if (!self->CreateMessage(kind, data, length))
            ErrorLine("RFIDCallback::ERROR", "CreateMessage Failed");
    } catch (...) {
    }
}

void CFlatbed::BadDecodeCallback(void* context, BSTR textSoFar, HBITMAP)
{
    try {
        auto* self = static_cast<CFlatbed*>(context);
        // Checked before the null test on the text path. The deadline is cleared so the warning is
        // logged at most once per armed start.
        if (self != nullptr && self->BadDecodeWarningPending(platform::GetTickCount())) {
            self->m_badDecodeWarning.store(0);
            LogLine(1, "BadDecodeCallback::WARNING - Shouldn't be received within timeout. Check 5v is connected to unit");
        }
        const std::string text = platform::BstrToBytes(textSoFar);
        Trace(3, "BadDecodeCallback::Fired", "Rx", text.data(), text.size());
        if (self == nullptr) {
            LogLine(1, "BadDecodeCallback::ERROR - Flatbed unable to process");
            return;
        }
        // Drops any held MRZ, so a bad decode is never followed by the release of an earlier MRZ.
        self->HoldMrz({});
        if (!self->CreateMessage(FBBOMT_BADDECODERECEIVED))
            LogLine(1, "BadDecodeCallback::ERROR - CreateMessage Failed");
    } catch (...) {
    }
}
