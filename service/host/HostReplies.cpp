#include "HostReplies.h"

#include <cstring>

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

namespace {

// A field of the record up to its terminator, never past the field.
template <size_t N>
std::string Field(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

} // namespace

ByteText DeviceInfoPayload(const DeviceRecord* record, const std::string& serviceVersion)
{
    if (record == nullptr)
        return ByteText {static_cast<char>(ESC), 'E'};
    ByteText out;
    out += "VD" + Field(record->Make);
    out += "#MD" + Field(record->Model);
    out += "#HD" + Field(record->HardwareFamily);
    out += "#PV" + Field(record->Version);
    out += "#UD" + serviceVersion;
    out += "#SN" + Field(record->SerialNo);
    out += "#PM" + Field(record->PossibleModes);
    return out;
}

ByteText DeviceInfoReply(const CDeviceInfoStore& store, uint8_t wrapper, const std::string& serviceVersion)
{
    DeviceRecord record;
    const bool found = store.DeviceInfoStoreFirstQueryRecord(record);
    return FrameReply(DeviceInfoPayload(found ? &record : nullptr, serviceVersion), wrapper);
}

} // namespace hostlink
