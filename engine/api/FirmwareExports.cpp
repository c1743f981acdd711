// The firmware exports over the firmware-update holder. Without the outside
// updater every export answers with its value for a missing updater (0 or
// -1), and the engine is never in update mode. The polling exports answer
// also while another thread programs; the version exports then refuse.
#include "ApiState.h"

#include "CFwDll.h"
#include "EngineLog.h"

using fwDLLGlobal::FwDll;

namespace {

const fwDLLGlobal::EngineCalls kEngineCalls = {rdTerminate, rdQueryReaderState, rdInitialiseReader};

// The version exports and rdProgramFirmware refuse without updater and while
// programming.
bool VersionRefused() { return !FwDll().HasUpdater() || FwDll().IsProgramming() != 0; }

} // namespace

namespace docuvane {

int InUpdateMode() { return FwDll().IsInUpdateMode(); }

} // namespace docuvane

BOOL rdIsFirmwareDllLoaded(void) { return FwDll().HasUpdater() ? 1 : 0; }

BOOL rdEnterFirmwareUpdateMode(void)
{
    // Without an updater there is no update mode to enter: reading goes on.
    if (!FwDll().HasUpdater())
        return 0;
    if (CReaderEngine* const engine = docuvane::Engine())
        engine->startReadWhenReady = 0;
    rdStopRead();
    return FwDll().EnterUpdateMode(kEngineCalls) ? 1 : 0;
}

BOOL rdExitFirmwareUpdateMode(void)
{
    const bool left = FwDll().ExitUpdateMode(kEngineCalls);
    LogMessage(1, "\n Exiting Firmware Mode ");
    CReaderEngine* const engine = docuvane::Engine();
    if (left && engine != nullptr) {
        // The engine's new runner has no camera yet: it starts reading once
        // the camera is ready.
        engine->startReadWhenReady = 1;
    } else {
        rdStartRead();
    }
    return left ? 1 : 0;
}

BYTE rdGetFPGAFirmwareVersion(intptr_t a, intptr_t b, intptr_t c)
{
    return VersionRefused() ? 0 : FwDll().FpgaVersion(a, b, c);
}

BYTE rdGetCameraFirmwareVersion(intptr_t a, intptr_t b, intptr_t c)
{
    return VersionRefused() ? 0 : FwDll().CameraVersion(a, b, c);
}

BYTE rdGetFirmwareFileVersion(intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    return VersionRefused() ? 0 : FwDll().FileVersion(a, b, c, d);
}

BYTE rdProgramFirmware(intptr_t value) { return VersionRefused() ? 0 : FwDll().Program(kEngineCalls, value); }

int rdGetPercentageComplete(void) { return FwDll().PercentageComplete(); }
int rdGetSystemStatus(void) { return FwDll().SystemStatus(); }
int rdGetProgrammingStatus(void) { return FwDll().ProgrammingStatus(); }
BYTE rdIsUnitProgramming(void) { return FwDll().HasUpdater() ? FwDll().IsProgramming() : 0; }
