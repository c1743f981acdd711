/* The engine's header must stay plain C: this file is compiled as C. */
#include "Docuvane.h"

_Static_assert(sizeof(__DOCUVANESTATUS) == 14 * 4, "status record");
_Static_assert(WM_READER_NOTIFY == 1125, "WM_USER + 101");

int docuvane_header_check(void)
{
    __DOCUVANESTATUS status = {0};
    return status.CameraReady + RN_RUNNER_STARTED;
}

/* The updater's header too. */
#include "FirmwareUpdater.h"

_Static_assert(sizeof(IFirmwareUpdaterTable) == 10 * sizeof(void*), "ten slots");
