// The maker's readers that use one HID interface for both directions:
//   pid_0156  keyboard-type reader (interface mi_02 of three): answers the
//             version request FF 02 and the serial-number request FF 03 with
//             a reply report each (report id 0, FF, 2 or 3, a count, the text);
//   pid_015b  QCR reader (mi_00 of two) and
//   pid_013e  OCR reader (one interface): answer the ACK-form identification
//             query (ACK SO STX ESC 'Q' ETX SI after report id 0) with their
//             reply text;
//   pid_0127  OCR/MSR reader (mi_02 of three): no identification.
// Replies to the query and every read go out in length-byte reports (report
// id 0, a length byte with bit 7 set on all but the last report, the bytes).
// Host-ready reports (report id 0, length byte 0x80 or 0x00, nothing after)
// are recorded; the first, empty report the service sends counts as "not
// ready", which is what its bytes say.
#pragma once

#include "DeviceModel.h"
#include "ModelFraming.h"

#include <cstdint>
#include <string>

namespace hidsim {

class InputOutputReaderModel : public DeviceModel, public HostReadyRecord {
public:
    static constexpr uint16_t kInputReportLength = 64;
    static constexpr uint16_t kOutputReportLength = 8;

    static bool IsKnownProduct(uint16_t productId);

    // The defaults: pid_0156 answers with version "1.07" and serial number
    // "0156000123", pid_015b and pid_013e with DefaultReply.
    InputOutputReaderModel(uint16_t productId, uint16_t revision);

    static std::string DefaultReply(uint16_t productId);

    // The reply to the ACK-form query (pid_015b, pid_013e); empty: none.
    void SetReply(const std::string& reply) { m_reply = reply; }
    // The keyboard-type reader's texts; an empty text is never sent.
    void SetKeyboardTexts(const std::string& version, const std::string& serialNumber);
    // The reader answers nothing.
    void SetSilent();

    std::vector<platform::hid::VirtualDescriptor> Interfaces() const override;
    std::vector<Bytes> Frame(const Bytes& data) const override;
    std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t index, const Bytes& report) override;

    // The requests and queries that came, answered or not.
    unsigned Queries() const { return m_queries; }
    unsigned VersionRequests() const { return m_versionRequests; }
    unsigned SerialNumberRequests() const { return m_serialNumberRequests; }

private:
    Bytes ReplyReport(uint8_t selector, const std::string& text) const;

    uint16_t m_productId;
    uint16_t m_revision;
    std::string m_reply;
    std::string m_version;
    std::string m_serialNumber;
    unsigned m_queries = 0;
    unsigned m_versionRequests = 0;
    unsigned m_serialNumberRequests = 0;
};

} // namespace hidsim
