// The generic model: one interface described on the command line, no answers
// of its own; its reports come from the script. Bytes to send are framed
// either as the ATB/OCR readers frame them (report id 0, a length byte with
// bit 7 set while more follows, up to 127 data bytes) or raw (report id 0 and
// the bytes, as many as fit).
#pragma once

#include "DeviceModel.h"

namespace hidsim {

class GenericModel : public DeviceModel {
public:
    enum class Framing { LengthByte, Raw };

    GenericModel(const platform::hid::VirtualDescriptor& d, Framing framing) : m_desc(d), m_framing(framing) {}

    std::vector<platform::hid::VirtualDescriptor> Interfaces() const override { return {m_desc}; }
    std::vector<Bytes> Frame(const Bytes& data) const override;

private:
    platform::hid::VirtualDescriptor m_desc;
    Framing m_framing;
};

} // namespace hidsim
