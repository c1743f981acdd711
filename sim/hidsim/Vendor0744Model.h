// The vendor 0x0744 input device (pid_001d, interface mi_02 of three; 33-byte
// reports both ways). Its reports are report id 0, '0', a count (up to 30)
// and the bytes from byte 3. The host tells it its readiness with one of two
// fixed 32-byte blocks after report id 0; the model records which came last
// (HostReady: 1 after the ready block, 0 after the not-ready block).
#pragma once

#include "DeviceModel.h"
#include "ModelFraming.h"

#include <cstdint>

namespace hidsim {

class Vendor0744Model : public DeviceModel, public HostReadyRecord {
public:
    static constexpr uint16_t kReportLength = 33;
    static constexpr size_t kMaxCount = 30;

    std::vector<platform::hid::VirtualDescriptor> Interfaces() const override;
    std::vector<Bytes> Frame(const Bytes& data) const override;
    std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t index, const Bytes& report) override;
};

} // namespace hidsim
