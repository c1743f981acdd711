// The head's lamps, driven directly, and the chip reader found on USB.
#include "ApiState.h"

#include "EngineLog.h"

using docuvane::Engine;
using docuvane::Mark;
using docuvane::Refused;

// The duration is taken and has no effect on the lamps.
BOOL rdSetGreenBeacon(int on, int)
{
    if (Refused({Mark::U, Mark::E, Mark::I, Mark::R, Mark::C}))
        return 0;
    return Engine()->SetBeacon(0, on, 0);
}

BOOL rdSetRedBeacon(int on, int)
{
    if (Refused({Mark::U, Mark::E, Mark::I, Mark::R, Mark::C}))
        return 0;
    return Engine()->SetBeacon(1, on, 0);
}

// The last USB scan for the chip reader: 0 none (and before the first scan),
// 1 or 2 by the reader's product id, -1 when the scan found no USB device.
int rdRfidHardwareStatus(void)
{
    LogMessage(1, "rdRfidHardwareStatus");
    if (Refused({Mark::E}))
        return -2;
    return Engine()->RfidHardwareStatus();
}
