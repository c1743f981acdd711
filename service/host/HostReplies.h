// The replies the service sends on the host link: the control bytes of the
// host protocol, the framing of a reply, and the payload of the
// identification query.
#pragma once

#include "ByteText.h"
#include "CDeviceInfoStore.h"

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

// "VD%s#MD%s#HD%s#PV%s#UD%s#SN%s#PM%s" with make, model, family, version, the
// service's version text, serial number and possible modes of the record;
// ESC 'E' without a record (null).
ByteText DeviceInfoPayload(const DeviceRecord* record, const std::string& serviceVersion);

// CTrevalo::DeviceInfoReply: the payload of the first record of the store
// (slots 0 to 24) with a make, a model and AddToQuery set, framed for the
// wrapper.
ByteText DeviceInfoReply(const CDeviceInfoStore& store, uint8_t wrapper, const std::string& serviceVersion);

} // namespace hostlink
