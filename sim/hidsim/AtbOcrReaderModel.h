// The maker's two-interface ATB/OCR readers as the service meets them:
//   pid_0120  OCR/MSR reader: input mi_00, output mi_01; answers the FS-form
//             identification query (FS STX ESC 'Q' ETX GS, report id 2,
//             length byte 0x86);
//   pid_0137  OCR reader: input mi_00, output mi_01; answers the SO-form query
//             (SO STX ESC 'Q' ETX SI, report id 2, length byte 6);
//   pid_0122  OCR/MSR reader: input mi_02, output mi_03; no query.
// The identification reply (unless the reader is silent) and every read go out
// on the input interface in length-byte reports: report id 0, a length byte
// with bit 7 set on all but the last report, then the bytes. Host-ready
// reports (report id 2, length byte 0x80 or 0x00, no data) are recorded.
#pragma once

#include "DeviceModel.h"
#include "ModelFraming.h"

#include <cstdint>
#include <string>

namespace hidsim {

class AtbOcrReaderModel : public DeviceModel, public HostReadyRecord {
public:
    static constexpr uint16_t kInputReportLength = 64;
    static constexpr uint16_t kOutputReportLength = 8;
    static constexpr uint8_t kCommandReportId = 2;

    // The reply a pid_0120 reader gives by default.
    static const char* DefaultReply(uint16_t productId);

    // productId 0x0120, 0x0137 or 0x0122; an empty reply: the reader never
    // answers the query.
    AtbOcrReaderModel(uint16_t productId, uint16_t revision, const std::string& reply);

    static bool IsKnownProduct(uint16_t productId);

    std::vector<platform::hid::VirtualDescriptor> Interfaces() const override;
    size_t DataInterface() const override { return 0; }
    std::vector<Bytes> Frame(const Bytes& data) const override;
    std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t index, const Bytes& report) override;

    unsigned Queries() const { return m_queries; }

private:
    bool IsQuery(const Bytes& report) const;

    uint16_t m_productId;
    uint16_t m_revision;
    std::string m_reply;
    unsigned m_queries = 0;
};

} // namespace hidsim
