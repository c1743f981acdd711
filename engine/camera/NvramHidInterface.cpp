/*
 * Reads NVRAM blocks straight from the head through the HID link, bypassing the cache, and joins
 * the data parts of consecutive blocks into one byte range.
 */
#include "NvramHidInterface.h"

#include "CHIDInterface.h"
#include "debug/DebugOutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

int NvramHidInterface::ReadBlock(unsigned block, uint8_t* data, unsigned dataOffset)
{
    if (m_link == nullptr || block > kNvramLastBlock || data == nullptr)
        return 0;
    const size_t length = m_link->GetInputReportLength();
    // Sized to at least a whole block reply and zero filled; the reply check still uses the report
    // length.
    std::vector<uint8_t> reply(std::max(length, kBlockReplyLength), 0);
    if (m_link->Request(0, static_cast<uint8_t>(block), 0, nullptr, 0, reply.data(), reply.size()) == 0) {
        platform::OutputDebugText(">>>>>>>>>>>>>>>>>> PANIC <<<<<<<<<<<<<<<<<");
        return 0;
    }
    if (!IsBlockReply(reply.data(), length, block))
        return 0;
    // dataOffset picks where in the reply the copy starts (5 for the block itself); the copy stops
    // at the report's end.
    if (dataOffset < length)
        std::memcpy(data, reply.data() + dataOffset, std::min<size_t>(kNvramBlockBytes, length - dataOffset));
    return 1;
}

int NvramHidInterface::ReadRange(unsigned startBlock, unsigned offset, unsigned length, uint8_t* out)
{
    if (out == nullptr && length != 0)
        return 0;
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    // For offset 50 and length 20, end 70 needs 2 blocks. Their 116 data bytes, without the CRCs,
    // are joined and bytes 50 to 69 are copied out. The range must end by block 250.
    const uint64_t blocks = (end + kNvramDataBytes - 1) / kNvramDataBytes;
    if (static_cast<uint64_t>(startBlock) + blocks > kNvramBlockCount)
        return 0;
    std::vector<uint8_t> bytes(blocks * kNvramDataBytes, 0);
    uint8_t block[kNvramBlockBytes];
    for (uint64_t i = 0; i < blocks; ++i) {
        if (ReadBlock(static_cast<unsigned>(startBlock + i), block, kBlockReplyHeader) == 0)
            return 0;
        std::memcpy(bytes.data() + i * kNvramDataBytes, block, kNvramDataBytes);
    }
    if (length != 0)
        std::memcpy(out, bytes.data() + offset, length);
    return 1;
}
