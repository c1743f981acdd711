#include "HostReplies.h"

namespace hostlink {

uint8_t WrapperCloser(uint8_t wrapper)
{
    switch (wrapper) {
    case SO:
        return SI;
    case FS:
        return GS;
    case RS:
        return US;
    default:
        return 0;
    }
}

ByteText FrameReply(const ByteText& payload, uint8_t wrapper)
{
    const uint8_t closer = WrapperCloser(wrapper);
    ByteText out;
    out.reserve(payload.size() + 4);
    if (closer != 0)
        out += static_cast<char>(wrapper);
    out += static_cast<char>(STX);
    out += payload;
    out += static_cast<char>(ETX);
    if (closer != 0)
        out += static_cast<char>(closer);
    return out;
}

bool ReportedToQuery(const DeviceInfoFields& record)
{
    return !record.make.empty() && !record.model.empty() && record.addToQuery != 0;
}

ByteText DeviceInfoPayload(const DeviceInfoFields* record, const std::string& serviceVersion)
{
    if (record == nullptr)
        return ByteText {static_cast<char>(ESC), 'E'};
    ByteText out;
    out += "VD" + record->make;
    out += "#MD" + record->model;
    out += "#HD" + record->hardwareFamily;
    out += "#PV" + record->version;
    out += "#UD" + serviceVersion;
    out += "#SN" + record->serialNo;
    out += "#PM" + record->possibleModes;
    return out;
}

} // namespace hostlink
