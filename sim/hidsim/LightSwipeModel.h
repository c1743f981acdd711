// The maker's light-swipe engine (pid_0130, one interface, 65-byte reports
// both ways; the revision is its bcdDevice). It answers the SO-form
// identification query (report id 0, length byte 6, SO STX ESC 'Q' ETX SI)
// with its reply text. Its reports are report id 0, a count (up to 63) in
// byte 1 and the bytes from byte 2. Host-ready reports (report id 0, 0x80 or
// 0x00, then zeros) are recorded.
#pragma once

#include "DeviceModel.h"
#include "ModelFraming.h"

#include <cstdint>
#include <string>

namespace hidsim {

class LightSwipeModel : public DeviceModel, public HostReadyRecord {
public:
    static constexpr uint16_t kReportLength = 65;
    static constexpr size_t kMaxCount = 63;

    // SO STX "VER: 1.02" SI: the text after its sixth character is the
    // firmware version.
    static const char* DefaultReply();

    // An empty reply: the engine never answers the query.
    LightSwipeModel(uint16_t revision, const std::string& reply);

    std::vector<platform::hid::VirtualDescriptor> Interfaces() const override;
    std::vector<Bytes> Frame(const Bytes& data) const override;
    std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t index, const Bytes& report) override;

    unsigned Queries() const { return m_queries; }

private:
    uint16_t m_revision;
    std::string m_reply;
    unsigned m_queries = 0;
};

} // namespace hidsim
