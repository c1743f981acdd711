// The firmware exports. The camera's firmware is programmed by an outside
// updater module that the engine holds when it is present; without it every
// export answers with its value for a missing updater, and the engine is
// never in update mode.
#include "ApiState.h"

#include "EngineLog.h"

namespace docuvane {

int InUpdateMode() { return 0; }

} // namespace docuvane

BOOL rdIsFirmwareDllLoaded(void) { return 0; }

BOOL rdEnterFirmwareUpdateMode(void)
{
    rdStopRead();
    // Without an updater there is no update mode to enter.
    return 0;
}

BOOL rdExitFirmwareUpdateMode(void)
{
    LogMessage(1, "\n Exiting Firmware Mode ");
    rdStartRead();
    // Without an updater there was no update mode to leave.
    return 0;
}

BYTE rdGetFPGAFirmwareVersion(intptr_t, intptr_t, intptr_t) { return 0; }
BYTE rdGetCameraFirmwareVersion(intptr_t, intptr_t, intptr_t) { return 0; }
BYTE rdGetFirmwareFileVersion(intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
BYTE rdProgramFirmware(intptr_t) { return 0; }
int rdGetPercentageComplete(void) { return -1; }
int rdGetSystemStatus(void) { return -1; }
int rdGetProgrammingStatus(void) { return -1; }
BYTE rdIsUnitProgramming(void) { return 0; }
