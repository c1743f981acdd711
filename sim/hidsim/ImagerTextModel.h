// What the barcode scan engines on HID have in common, as the service's imager
// manager meets them: one interface of 64-byte reports. Each text the engine
// sends (a reading or a reply, its first three bytes the AIM identifier ']',
// code character, modifier) goes out in text reports:
//   byte 0 report id 2, byte 1 the number of data bytes (at most 56),
//   bytes 2-4 the AIM identifier, data from byte 5, byte 63 non-zero while
//   more reports of the same text follow.
// The host writes menu commands (0xFD, length, SYN 'M' CR, command, '.') and
// the trigger reports (0xFD 0x03 SYN 't'/'u' CR). A command ending in '!' or
// '.' has that character as its terminator; any other command ends at the
// report's closing '.'. Replies are texts "]Z0", a body, ACK or ENQ, and the
// terminator.
#pragma once

#include "DeviceModel.h"

#include <string>
#include <vector>

namespace hidsim {

class ImagerTextModel : public DeviceModel {
public:
    static constexpr uint16_t kReportLength = 64;
    static constexpr uint8_t kTextReportId = 2;
    static constexpr size_t kTextChunk = 56;
    static constexpr uint8_t kMenuReportId = 0xFD;

    // A reading with the AIM identifier (e.g. "]L0") before its data.
    static std::string Text(const std::string& aim, const std::string& data) { return aim + data; }

    std::vector<platform::hid::VirtualDescriptor> Interfaces() const override;
    std::vector<Bytes> Frame(const Bytes& data) const override;
    std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t index, const Bytes& report) override;

    // The menu commands received, oldest first, as "name" + terminator.
    const std::vector<std::string>& Commands() const { return m_commands; }
    // How often the command was received.
    size_t CommandCount(const std::string& nameAndTerminator) const;

protected:
    ImagerTextModel(uint16_t vendorId, uint16_t productId, uint16_t revision, const char* product);

    enum class Status { Silent, Ack, Enq };
    struct Answer {
        Status status = Status::Silent;
        std::string body;
    };
    virtual Answer OnCommand(const std::string& name, char terminator) = 0;
    virtual void OnTrigger(bool /*on*/) {}

private:
    platform::hid::VirtualDescriptor m_desc;
    std::vector<std::string> m_commands;
};

} // namespace hidsim
