// The boarding-gate reader reached over its HID interface.
#pragma once

#include <cstdint>

#include "IBgrLink.h"

class HidBgrLink : public IBgrLink {
public:
    static constexpr uint16_t kVendorId = 0x0DB5;
    static constexpr uint16_t kProductId = 0x0123;
    static constexpr uint32_t kReportBytes = 64;
    static constexpr uint32_t kAfterReportMs = 200;

    bool SendUpgradeReport() override;
};
