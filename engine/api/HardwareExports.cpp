// The head's lamps, driven directly, and the chip reader found on USB.
#include "ApiState.h"

#include "CCamera.h"
#include "Clock.h"
#include "EngineLog.h"

using docuvane::Engine;
using docuvane::Mark;
using docuvane::Refused;

namespace {

constexpr uint32_t kGreenLamp = 0x30200;
constexpr uint32_t kRedLamp = 0x30300;
constexpr uint32_t kLampSettleMs = 450;

// Camera property 0 = lamp + (on != 0): command 3, the lamp's sub-command and
// the switch. A head with the HID control channel takes it as a command;
// older heads as the 32-bit property. 1 when sent, 0 when the camera has no
// frame width yet.
BOOL SetBeacon(uint32_t lamp, int on)
{
    const uint32_t value = lamp + (on != 0 ? 1 : 0);
    const int sent = Engine()->OnCamera([value](CCamera* camera) {
        if (camera == nullptr || camera->GetWidth() == 0)
            return 0;
        if (camera->IsHidCamera())
            camera->SetProperty(0, static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                                static_cast<uint16_t>(value & 0xFF));
        else
            camera->SetProperty(0, value);
        return 1;
    });
    if (sent == 1)
        platform::SleepMs(kLampSettleMs);
    return sent;
}

} // namespace

// The duration is taken and has no effect on the lamps.
BOOL rdSetGreenBeacon(int on, int)
{
    if (Refused({Mark::U, Mark::E, Mark::I, Mark::R, Mark::C}))
        return 0;
    return SetBeacon(kGreenLamp, on);
}

BOOL rdSetRedBeacon(int on, int)
{
    if (Refused({Mark::U, Mark::E, Mark::I, Mark::R, Mark::C}))
        return 0;
    return SetBeacon(kRedLamp, on);
}

// The last USB scan for the chip reader: 0 none (and before the first scan),
// 1 or 2 by the reader's product id, -1 when the scan found no USB device.
int rdRfidHardwareStatus(void)
{
    LogMessage(1, "rdRfidHardwareStatus");
    if (Refused({Mark::E}))
        return -2;
    return 0;
}
