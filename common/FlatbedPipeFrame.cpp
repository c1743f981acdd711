/*
 * Encodes and decodes the flatbed pipe frame. Integers are written and read little-endian byte by
 * byte, so the result does not depend on the host's byte order, and EncodeFlatbedFrame wraps
 * AppendFlatbedFrame.
 */
#include "FlatbedPipeFrame.h"

bool IsKnownBridgeKind(int32_t kind)
{
    // Kinds 0 to 20 form one contiguous range; the service-to-bridge kinds 200 to 202 and 220 are
    // not counted.
    return (kind >= FBBOMT_MRZDATARECEIVED && kind <= FBBOMT_RFIDDG1RECEIVED_HKID) ||
           kind == FBBOMT_KEEPALIVEREPLY || kind == FBBOMT_ERROR;
}

namespace {

void PutInt32(std::vector<uint8_t>& out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

} // namespace

bool AppendFlatbedFrame(std::vector<uint8_t>& out, int32_t kind, const uint8_t* body, size_t length)
{
    // The checks come first, so a refused frame leaves out untouched; a length of at most 16384
    // also fits the int32 field written below.
    if (length > static_cast<size_t>(kFlatbedMaxBody) || (body == nullptr && length != 0))
        return false;
    out.reserve(out.size() + kFlatbedFrameOverhead + length);
    out.push_back(kFlatbedStx);
    PutInt32(out, kind);
    PutInt32(out, static_cast<int32_t>(length));
    if (length != 0)
        out.insert(out.end(), body, body + length);
    out.push_back(kFlatbedEtx);
    return true;
}

std::vector<uint8_t> EncodeFlatbedFrame(int32_t kind, const uint8_t* body, size_t length)
{
    std::vector<uint8_t> out;
    // AppendFlatbedFrame appends nothing on refusal, so the buffer is already empty here and stays
    // so.
    if (!AppendFlatbedFrame(out, kind, body, length))
        out.clear();
    return out;
}

int32_t ReadFlatbedInt32(const uint8_t* p)
{
    // Bytes 10 00 00 00 give 16, and FF FF FF FF give -1 after the cast.
    const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}
