/*
 * Holds the firmware updater that an outside module gives, and moves the engine into and out of
 * update mode around it. LoadUpdater fills the atomic updater pointer; every other call loads that
 * pointer once and answers 0 or -1 when it is null. EnterUpdateMode terminates the engine and
 * polls the camera state before setting the update-mode flag. Program runs only while that flag is
 * set and the camera is released, and the programming flag lets only one caller into the updater
 * at a time. ExitUpdateMode clears the flag and initialises the engine again.
 */
#include "CFwDll.h"

#include "EngineTiming.h"
#include "Clock.h"

namespace fwDLLGlobal {

CFwDll& FwDll()
{
    // Never destroyed: the updater's code stays mapped until the process ends.
    static CFwDll* const holder = new CFwDll;
    return *holder;
}

bool CFwDll::LoadUpdater(intptr_t a, intptr_t b)
{
    // Cleared first, so a failed load leaves no updater even after an earlier success.
    m_updater = nullptr;
    if (!m_module.Load(FIRMWARE_UPDATER_MODULE))
        return false;
    const auto get = m_module.Function<GetFirmwareUpdaterFn>(FIRMWARE_UPDATER_EXPORT);
    // A module without the export, and an export that gives null, both leave the pointer null.
    IFirmwareUpdater* const updater = get != nullptr ? get(a, b) : nullptr;
    m_updater = updater;
    return updater != nullptr;
}

void CFwDll::SetDevice(intptr_t vendorId, intptr_t productId)
{
    if (IFirmwareUpdater* const u = m_updater.load())
        u->table->SetDevice(u, vendorId, productId);
}

bool CFwDll::EnterUpdateMode(const EngineCalls& engine)
{
    if (!HasUpdater())
        return false;
    // The engine's terminate must return 1; it refuses before the engine is initialised, and
    // nothing is waited on then.
    if (engine.terminate() != 1)
        return false;
    TimeoutSet(kReleaseTimeoutSlot, kReleaseWaitMs);
    TimeoutStart(kReleaseTimeoutSlot);
    for (;;) {
        // Expiry is sampled before the query and the sleep, so one more look at the camera follows
        // the deadline passing.
        const bool expired = TimeoutExpired(kReleaseTimeoutSlot) != 0;
        __DOCUVANESTATUS status {};
        engine.queryReaderState(&status);
        platform::SleepMs(kReleasePollMs);
        if (status.CameraReady == 0) {
            m_inUpdateMode = 1;
            return true;
        }
        // A camera state other than 0 or 1 gives up at once; state 1 keeps polling every
        // kReleasePollMs until the slot expires.
        if (status.CameraReady != 1 || expired)
            return false;
    }
}

bool CFwDll::ExitUpdateMode(const EngineCalls& engine)
{
    if (!HasUpdater())
        return false;
    // Cleared before initialising: while it is set the engine's initialise export refuses.
    m_inUpdateMode = 0;
    __DOCUVANESTATUS status {};
    engine.queryReaderState(&status);
    // The status record's wishes are passed back, so wishes a host set during update mode take
    // effect now.
    return engine.initialiseReader(status.IrImages, status.ColourImages, status.UvImages, status.Rfid,
                                   status.AutoStop) == 1;
}

uint8_t CFwDll::Program(const EngineCalls& engine, intptr_t value)
{
    IFirmwareUpdater* const u = m_updater.load();
    if (m_inUpdateMode == 0 || u == nullptr)
        return 0;
    __DOCUVANESTATUS status {};
    engine.queryReaderState(&status);
    if (status.CameraReady != 0)
        return 0;
    uint8_t idle = 0;
    // Only a caller that swaps 0 for 1 reaches the updater; a second concurrent caller gets 0 at
    // once.
    if (!m_programming.compare_exchange_strong(idle, 1))
        return 0;
    const uint8_t result = u->table->ProgramFirmware(u, value);
    // Reset once the updater returns, so the next caller may program.
    m_programming = 0;
    return result;
}

uint8_t CFwDll::FpgaVersion(intptr_t a, intptr_t b, intptr_t c)
{
    IFirmwareUpdater* const u = m_updater.load();
    return u != nullptr ? u->table->GetFPGAFirmwareVersion(u, a, b, c) : 0;
}

uint8_t CFwDll::CameraVersion(intptr_t a, intptr_t b, intptr_t c)
{
    IFirmwareUpdater* const u = m_updater.load();
    return u != nullptr ? u->table->GetCameraFirmwareVersion(u, a, b, c) : 0;
}

uint8_t CFwDll::FileVersion(intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    IFirmwareUpdater* const u = m_updater.load();
    return u != nullptr ? u->table->GetFirmwareFileVersion(u, a, b, c, d) : 0;
}

// -1 without an updater, kept apart from a real 0 percent.
int CFwDll::PercentageComplete()
{
    IFirmwareUpdater* const u = m_updater.load();
    return u != nullptr ? u->table->GetPercentageComplete(u) : -1;
}

int CFwDll::SystemStatus()
{
    IFirmwareUpdater* const u = m_updater.load();
    return u != nullptr ? u->table->GetSystemStatus(u) : -1;
}

int CFwDll::ProgrammingStatus()
{
    IFirmwareUpdater* const u = m_updater.load();
    return u != nullptr ? u->table->GetProgrammingStatus(u) : -1;
}

} // namespace fwDLLGlobal
