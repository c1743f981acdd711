// The firmware-update holder: the outside updater module, loaded once and
// never unloaded, the update-mode flag that keeps the camera-touching exports
// away while firmware is updated, and the programming-now flag. Host threads
// poll both flags while another programs, so both are atomics.
#pragma once

#include "Docuvane.h"
#include "FirmwareUpdater.h"

#include "module/Module.h"

#include <atomic>
#include <cstdint>

namespace fwDLLGlobal {

// The engine's exports the holder calls to take the engine down and bring it
// back; the engine library gives its own.
struct EngineCalls {
    BOOL (*terminate)();
    BOOL (*queryReaderState)(__DOCUVANESTATUS* out);
    BOOL (*initialiseReader)(int irImages, int colourImages, int uvImages, int rfid, int autoStop);
};

class CFwDll {
public:
    // Entering update mode waits this long for the camera to be released,
    // looking every 10 ms, on this time-out slot.
    static constexpr double kReleaseWaitMs = 2000;
    static constexpr int kReleaseTimeoutSlot = 1;
    static constexpr uint32_t kReleasePollMs = 10;

    CFwDll() = default;
    ~CFwDll() {}
    CFwDll(const CFwDll&) = delete;
    // Copies nothing: the holder is one per process.
    CFwDll& operator=(const CFwDll&) { return *this; }

    // Loads FirmwareUpdater.DLL from the program directory and asks its
    // GetFirmwareUpdater(a, b) for the updater; true when it gave one. A
    // module without that export, or whose export gives null, leaves no
    // updater.
    bool LoadUpdater(intptr_t a, intptr_t b);
    // Slot 0 with both values, when there is an updater.
    void SetDevice(intptr_t vendorId, intptr_t productId);

    uint8_t IsInUpdateMode() const { return m_inUpdateMode.load(); }
    uint8_t IsProgramming() const { return m_programming.load(); }
    bool IsLoaded() const { return m_module.IsLoaded(); }
    bool HasUpdater() const { return m_updater.load() != nullptr; }

    // Terminates the engine and waits for the camera to be released; true
    // (and in update mode) when it was. A failure leaves the engine
    // terminated.
    bool EnterUpdateMode(const EngineCalls& engine);
    // Leaves update mode and initialises the engine again with the wishes of
    // the status record; true when that succeeded.
    bool ExitUpdateMode(const EngineCalls& engine);
    // Slot 5 with `value`, only in update mode with the camera released; one
    // programming at a time: a call while another runs gets 0 without
    // reaching the updater.
    uint8_t Program(const EngineCalls& engine, intptr_t value);

    // The updater's other slots; without an updater 0 (versions) or -1.
    uint8_t FpgaVersion(intptr_t a, intptr_t b, intptr_t c);
    uint8_t CameraVersion(intptr_t a, intptr_t b, intptr_t c);
    uint8_t FileVersion(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
    int PercentageComplete();
    int SystemStatus();
    int ProgrammingStatus();

private:
    std::atomic<uint8_t> m_inUpdateMode{0};
    std::atomic<uint8_t> m_programming{0};
    std::atomic<IFirmwareUpdater*> m_updater{nullptr};
    platform::Module m_module;
};

// The engine's one holder.
CFwDll& FwDll();

} // namespace fwDLLGlobal
