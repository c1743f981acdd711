#include "HidBgrLink.h"

#include "CHIDInterface.h"
#include "Clock.h"

bool HidBgrLink::SendUpgradeReport()
{
    CHIDInterface link;
    if (!link.OpenByIds(kVendorId, kProductId, "", ""))
        return false;
    // Report id 0, then the command that sends the reader to its loader.
    uint8_t report[kReportBytes] = {0x00, 0x00, 0x08, 0xAA, 0x55};
    link.WriteReport(report, kReportBytes);
    platform::SleepMs(kAfterReportMs);
    link.CloseDevice();
    return true;
}
