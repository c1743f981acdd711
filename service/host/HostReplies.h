// The replies the service sends on the host link: the control bytes of the
// host protocol, the framing of a reply, and the payload of the
// identification query.
#pragma once

#include "ByteText.h"

#include <cstdint>
#include <string>

namespace hostlink {

enum : uint8_t {
    STX = 0x02,
    ETX = 0x03,
    ACK = 0x06,
    SO = 0x0E,
    SI = 0x0F,
    NAK = 0x15,
    SYN = 0x16,
    ESC = 0x1B,
    FS = 0x1C,
    GS = 0x1D,
    RS = 0x1E,
    US = 0x1F,
};

// The closing byte of a wrapper: SI for SO, GS for FS, US for RS; 0 for any
// other byte.
uint8_t WrapperCloser(uint8_t wrapper);

// The wrapper (only SO, FS or RS), STX, the payload, ETX and the wrapper's
// closing byte; any other wrapper (STX included) gives STX payload ETX.
ByteText FrameReply(const ByteText& payload, uint8_t wrapper);

// One record of the device-information store as the identification reply
// reports it.
struct DeviceInfoFields {
    std::string make;
    std::string model;
    std::string version;
    std::string serialNo;
    std::string hardwareFamily;
    std::string possibleModes;
    int32_t addToQuery = 0;
};

// A record is reported when its make and model are not empty and its
// AddToQuery is set.
bool ReportedToQuery(const DeviceInfoFields& record);

// "VD%s#MD%s#HD%s#PV%s#UD%s#SN%s#PM%s" with make, model, family, version, the
// service's version text, serial number and possible modes; ESC 'E' when
// there is no record to report (null).
ByteText DeviceInfoPayload(const DeviceInfoFields* record, const std::string& serviceVersion);

} // namespace hostlink
