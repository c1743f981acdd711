// A stand-in for the engine library, for the bridge's tests: the 25 exports
// the bridge binds, with the engine's results, and scripted events.
#include "Docuvane.h"
#include "FakeEngineControl.h"
#include "bstr/Bstr.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Everything the exports and controls share: the registered callbacks with their contexts, the
// status block handed out by rdQueryReaderState, the scripted answers, and the call counts and
// option values. FakeEngine_Reset replaces it whole, so each field's initialiser is its reset
// value.
struct State {
    RdMrzCallback mrz = nullptr;
    void* mrzContext = nullptr;
    RdBarcodeCallback barcode = nullptr;
    void* barcodeContext = nullptr;
    RdBadDecodeCallback badDecode = nullptr;
    void* badDecodeContext = nullptr;
    RdRfidDataCallback rfid = nullptr;
    void* rfidContext = nullptr;
    __DOCUVANESTATUS status {};
    // Copied into status.CameraReady by rdInitialiseReader, so a test can choose the camera state
    // before the engine is initialised.
    int cameraOnInit = 1;
    int startReadResult = 1;
    int barcodeStatus = 0;
    bool initialised = false;
    bool session = false;
    bool hang = false; // rdStartRead never returns, as a wedged camera driver would
    // Call counts and last option values by name; a name that is absent reads as -1 through
    // FakeEngine_Value.
    std::map<std::string, int> values;
};

// Guards g_state; the session thread waits on its own lock, so a paused session never holds this
// one.
std::mutex g_lock;
State g_state;

// The session thread.
std::mutex g_sessionLock;
std::condition_variable g_sessionWake;
std::thread g_session;
// Set by StopSession to end the pauses early and cleared again after the join, so a later
// rdStartRead can play a fresh session.
bool g_sessionStop = false;

void Count(const char* name)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Inserts 1 on the first call and increments afterwards, so a third call to rdStartRead reads
    // 3.
    auto [it, fresh] = g_state.values.emplace(name, 1);
    if (!fresh)
        ++it->second;
}

void Set(const char* name, int value)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.values[name] = value;
}

// The engine's buffer convention: *length is the room on input and the text length without its
// terminator on output. For "SN-4711", a length of 7 fails and sets 7; a length of 8 copies 8
// bytes and sets 7.
BOOL CopyText(const std::string& text, char* buffer, unsigned* length)
{
    // Without a length there is nowhere to report the needed size.
    if (length == nullptr)
        return 0;
    if (buffer == nullptr || *length < text.size() + 1) {
        *length = static_cast<unsigned>(text.size());
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<unsigned>(text.size());
    return 1;
}

// A string handle made from narrow text, freed when it goes.
class Bstr {
public:
    explicit Bstr(const std::string& text) : m_text(platform::SysAllocStringFromBytes(text)) {}
    ~Bstr() { platform::SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() { return m_text; }

private:
    BSTR m_text;
};

// Five header bytes, then the MRZ with its two newlines removed: 88 characters, so the fifth byte
// is 88 and the whole group is 93 bytes.
std::vector<uint8_t> PassportGroup()
{
    std::string mrz = kFakePassportMrz;
    std::string flat;
    for (char c : mrz)
        if (c != '\n')
            flat += c;
    std::vector<uint8_t> dg {0x61, 0x5B, 0x5F, 0x1F, static_cast<uint8_t>(flat.size())};
    dg.insert(dg.end(), flat.begin(), flat.end());
    return dg; // 93 bytes
}

// Waits up to ms; false when the session is to stop.
bool SessionPause(int ms)
{
    std::unique_lock<std::mutex> lock(g_sessionLock);
    // wait_for with a predicate returns true when the stop flag was seen, so this returns false on
    // a stop and true after a full timeout.
    return !g_sessionWake.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_sessionStop; });
}

// Fires the events in a fixed order with short pauses; any pause can end it early, and then the
// later events never fire. It ends by setting CameraReady to 0 in the status.
void PlaySession()
{
    if (!SessionPause(100))
        return;
    FakeEngine_FireMrz(kFakePassportMrz);
    if (!SessionPause(60))
        return;
    FakeEngine_FireBarcode(12, "M1ERIKSSON/ANNA");
    if (!SessionPause(60))
        return;
    const auto dg = PassportGroup();
    FakeEngine_FireRfid(dg.data(), static_cast<int>(dg.size()), 1);
    if (!SessionPause(60))
        return;
    FakeEngine_FireBadDecode();
    if (!SessionPause(60))
        return;
    FakeEngine_SetCameraReady(0);
}

void StopSession()
{
    {
        std::lock_guard<std::mutex> lock(g_sessionLock);
        g_sessionStop = true;
    }
    g_sessionWake.notify_all();
    // A join from the session thread itself would deadlock, so the join is skipped there, for
    // example when a callback ends the engine.
    if (g_session.joinable() && g_session.get_id() != std::this_thread::get_id())
        g_session.join();
    std::lock_guard<std::mutex> lock(g_sessionLock);
    // Cleared only after the join, so the thread that was stopped still sees the flag.
    g_sessionStop = false;
}

// The session thread never outlives the library.
struct SessionGuard {
    // Static destruction joins any running session thread before the library's state goes away.
    ~SessionGuard() { StopSession(); }
} g_sessionGuard;

} // namespace

extern "C" {

// ------------------------------------------------------------------ controls

void FakeEngine_Reset()
{
    // Stopped first, so no session event fires into the fresh state.
    StopSession();
    std::lock_guard<std::mutex> lock(g_lock);
    g_state = State {};
}

void FakeEngine_SetCameraReady(int ready)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.cameraOnInit = ready;
    // Changes the live status only after initialisation; otherwise it waits in cameraOnInit.
    if (g_state.initialised)
        g_state.status.CameraReady = ready;
}

void FakeEngine_SetChipPresent(int present)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.status.RfidChipPresent = present;
}

void FakeEngine_SetStartReadResult(int result)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.startReadResult = result;
}

void FakeEngine_SetBarcodeStatus(int status)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.barcodeStatus = status;
}

int FakeEngine_Value(const char* name)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const auto it = g_state.values.find(name);
    return it == g_state.values.end() ? -1 : it->second;
}

void FakeEngine_FireMrz(const char* text)
{
    RdMrzCallback fn;
    void* context;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        fn = g_state.mrz;
        context = g_state.mrzContext;
    }
    if (fn == nullptr)
        return;
    // Both handles live until the callback returns and are freed after it.
    Bstr mrz(text);
    Bstr field("L898902C3");
    __DOCUVANEMRZDATA record {};
    record.Mrz = mrz.Get();
    record.DocumentNumber = field.Get();
    fn(context, &record);
}

void FakeEngine_FireBarcode(int32_t symbology, const char* text)
{
    RdBarcodeCallback fn;
    void* context;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        fn = g_state.barcode;
        context = g_state.barcodeContext;
    }
    if (fn != nullptr)
        fn(context, symbology, text);
}

void FakeEngine_FireRfid(const uint8_t* data, int count, unsigned groupBit)
{
    RdRfidDataCallback fn;
    void* context;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        fn = g_state.rfid;
        context = g_state.rfidContext;
    }
    if (fn == nullptr)
        return;
    // The engine's own copy, freed after the call.
    std::vector<uint8_t> copy(data, data + count);
    fn(context, copy.data(), count, groupBit);
}

void FakeEngine_FireBadDecode()
{
    RdBadDecodeCallback fn;
    void* context;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        fn = g_state.badDecode;
        context = g_state.badDecodeContext;
    }
    if (fn == nullptr)
        return;
    Bstr soFar("P<UTO***");
    // Passes partial text, with 0 as the second argument.
    fn(context, soFar.Get(), 0);
}

// ------------------------------------------------------------------- exports

BOOL rdInitialiseReader(int irImages, int colourImages, int uvImages, int rfid, int autoStop)
{
    Count("rdInitialiseReader");
    Set("InitRfid", rfid);
    // Read here and nowhere else, so DOCUVANE_FAKE_SESSION must be set before rdInitialiseReader;
    // a later change has no effect until the next initialisation.
    const char* session = std::getenv("DOCUVANE_FAKE_SESSION");
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.status.IrImages = irImages;
    g_state.status.ColourImages = colourImages;
    g_state.status.UvImages = uvImages;
    g_state.status.Rfid = rfid;
    g_state.status.AutoStop = autoStop;
    g_state.status.CameraReady = g_state.cameraOnInit;
    g_state.initialised = true;
    // Only the exact values "1" and "hang" count; any other value turns both off.
    g_state.session = session != nullptr && std::strcmp(session, "1") == 0;
    g_state.hang = session != nullptr && std::strcmp(session, "hang") == 0;
    return 1;
}

BOOL rdStartRead(void)
{
    Count("rdStartRead");
    bool session;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // A failure leaves Reading untouched, and no session starts.
        if (!g_state.initialised || g_state.startReadResult == 0)
            return 0;
        g_state.status.Reading = 1;
        session = g_state.session;
        // Sleeps forever while holding g_lock, so every other export that takes the lock blocks
        // too, and so does Count, which takes the same lock.
        if (g_state.hang) {
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    if (session) {
        // Joins any earlier session before g_session is assigned again, because assigning to a
        // still-joinable std::thread terminates the program.
        StopSession();
        g_session = std::thread(PlaySession);
    }
    return 1;
}

BOOL rdStopRead(void)
{
    Count("rdStopRead");
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_state.initialised)
        return 0;
    g_state.status.Reading = 0;
    return 1;
}

BOOL rdTerminate(void)
{
    Count("rdTerminate");
    // The session is stopped before the callbacks are cleared, so no event fires into a
    // half-cleared state.
    StopSession();
    std::lock_guard<std::mutex> lock(g_lock);
    // A terminated engine calls nobody back.
    g_state.mrz = nullptr;
    g_state.barcode = nullptr;
    g_state.badDecode = nullptr;
    g_state.rfid = nullptr;
    // The callbacks are cleared even on this failing path, when the engine was never initialised
    // or was already terminated.
    if (!g_state.initialised)
        return 0;
    g_state.initialised = false;
    g_state.status.CameraReady = 0;
    return 1;
}

BOOL rdQueryReaderState(__DOCUVANESTATUS* out)
{
    // A null out pointer fails before the lock is taken.
    if (out == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    *out = g_state.status;
    return 1;
}

BOOL rdRegisterMrzCallback(RdMrzCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.mrz = callback;
    g_state.mrzContext = context;
    return 1;
}

BOOL rdRegisterBarcodeCallback(RdBarcodeCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.barcode = callback;
    g_state.barcodeContext = context;
    return 1;
}

BOOL rdRegisterBadDecodeCallback(RdBadDecodeCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.badDecode = callback;
    g_state.badDecodeContext = context;
    return 1;
}

BOOL rdRegisterRFIDDataCallback(RdRfidDataCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_state.rfid = callback;
    g_state.rfidContext = context;
    return 1;
}

BOOL rdBadDecodeImageType(int, int, int, int badDecodeImage)
{
    Set("BadDecodeImage", badDecodeImage);
    return 1;
}

void rdSetSounder(int on) { Set("Sounder", on); }
BOOL rdEnableTrevaloSounder(int on)
{
    Set("TrevaloSounder", on);
    return 1;
}
void rdSetMRZValidation(int on) { Set("MRZValidation", on); }
void rdEnableCropAndRotate(int on) { Set("CropAndRotate", on); }
void rdSetAirportMode(int mode) { Set("AirportMode", mode); }
BOOL rdSetDataGroupsRequired(int mask)
{
    // Only the bits in the mask are kept, so 0x200001 is stored as 1.
    Set("DataGroups", mask & 0x18FFFF);
    return 1;
}
unsigned rdSetBarcodeStateMachine(unsigned n)
{
    Set("StateMachine", static_cast<int>(n));
    // Echoes the value back as the result.
    return n;
}
unsigned rdSetDecodeOrder(unsigned n)
{
    Set("DecodeOrder", static_cast<int>(n));
    return n;
}
BYTE rdEnableBarcode(BYTE on)
{
    // Stored as an int and returned unchanged.
    Set("EnableBarcode", on);
    return on;
}

BOOL rdGetVideoVersion(char* buffer, unsigned* length)
{
    return CopyText("Docuvane 2.0.27.10-4 Beta", buffer, length);
}

BOOL rdGetFirmwareVersion(char* buffer, unsigned* length)
{
    return CopyText("Camera 0102; FPGA 0304", buffer, length);
}

BOOL rdGetSerialNumber(char* buffer, unsigned* length)
{
    return CopyText("SN-4711", buffer, length);
}

int rdRfidHardwareStatus(void) { return 1; }

int rdIsBarcodeEnabled(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // 0 until FakeEngine_SetBarcodeStatus changes it.
    return g_state.barcodeStatus;
}

int rdGetHardwareType(void) { return 5; }

} // extern "C"
