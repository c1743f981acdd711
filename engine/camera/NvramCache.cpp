/*
 * Caches the attached head's NVRAM blocks and reads, edits and writes them back through the HID
 * link. Getters and setters go through Data or Edit, which load a block on first use through
 * LoadBlock and ReadReply. Setters touch only a per-block edit copy and dirty flags until
 * WriteBlock merges them into a fresh read, seals the CRC, sends the block and reads it back. The
 * recursive lock lets public methods call one another while holding it. Attach must come first:
 * without a link every read fails and no block loads.
 */
#include "NvramCache.h"

#include "CHIDInterface.h"
#include "EngineLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// An erased block answers A5 5A and then 0xFF in bytes 3 to 63.
bool IsErasedReply(const uint8_t* reply, size_t length)
{
    // Byte 3, the block number in a normal reply, is part of the 0xFF run here.
    return length >= kBlockReplyLength && reply[1] == 0xA5 && reply[2] == 0x5A &&
           std::all_of(reply + 3, reply + 64, [](uint8_t b) { return b == 0xFF; });
}

} // namespace

NvramCache& NvramCache::Instance()
{
    // A function-local static, built once on the first call; C++11 makes that initialization
    // thread-safe.
    static NvramCache cache;
    return cache;
}

int NvramCache::Attach(CHIDInterface* link)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_link = link;
    // Reset takes the same recursive lock again, so the blocks of an earlier head are forgotten.
    Reset();
    return link != nullptr ? 1 : 0;
}

void NvramCache::Detach(CHIDInterface* link)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_link == link)
        Attach(nullptr);
}

void NvramCache::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (Block& b : m_blocks)
        b = Block();
    std::memset(m_writeBuffer, 0, sizeof m_writeBuffer);
}

int NvramCache::ReadReply(unsigned block, uint8_t* out, bool& valid)
{
    valid = false;
    if (m_link == nullptr) {
        LogMessage(1, "Error getting block %d", static_cast<int>(block));
        return 0;
    }
    const size_t length = m_link->GetInputReportLength();
    // At least a whole block reply in size and zero filled, so the header checks and the copy from
    // byte 5 stay inside the buffer; the checks still go by the report length.
    std::vector<uint8_t> reply(std::max(length, kBlockReplyLength), 0);
    if (m_link->Request(0, static_cast<uint8_t>(block), 0, nullptr, 0, reply.data(), reply.size()) == 0) {
        LogMessage(1, "Error getting block %d", static_cast<int>(block));
        return 0;
    }
    if (IsErasedReply(reply.data(), length)) {
        // An erased block reads as zeros: clearing bytes 3 to 63 zeroes the first 59 block bytes
        // copied out below.
        std::memset(reply.data() + 3, 0, 61);
        valid = true;
    } else if (IsBlockReply(reply.data(), length, block)) {
        valid = true;
        if (!NvramBlockCrcGood(reply.data() + kBlockReplyHeader))
            LogMessage(1, "Block %d has a bad CRC", static_cast<int>(block));
    }
    if (valid)
        std::memcpy(out, reply.data() + kBlockReplyHeader, kNvramBlockBytes);
    // Gives 1 whenever a reply came, even one of neither form; callers tell these apart by
    // `valid`.
    return 1;
}

int NvramCache::LoadBlock(unsigned block)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (block > kNvramLastBlock)
        return 0;
    uint8_t data[kNvramBlockBytes];
    bool valid = false;
    if (ReadReply(block, data, valid) == 0)
        return 0;
    Block& b = m_blocks[block];
    b.valid = valid;
    // Loaded only when valid, so a block whose reply was unusable is read again by the next getter
    // or setter.
    b.loaded = valid;
    if (valid) {
        std::memcpy(b.data, data, kNvramBlockBytes);
        // The write buffer also takes the fresh block, which WriteBlock uses as the base of its
        // merge.
        std::memcpy(m_writeBuffer, data, kNvramBlockBytes);
    }
    return 1;
}

const uint8_t* NvramCache::Data(unsigned block, unsigned offset, uint8_t& status)
{
    if (block > kNvramLastBlock) {
        status = kBadBlock;
        return nullptr;
    }
    // Data takes no lock itself; it runs under GetValue's guard.
    if (!m_blocks[block].loaded)
        LoadBlock(block);
    // A failed load leaves valid false, so the status is kNotValid; a block number is checked
    // before validity, and validity before the offset.
    if (!m_blocks[block].valid) {
        status = kNotValid;
        return nullptr;
    }
    if (offset >= kNvramBlockBytes) {
        status = kBadOffset;
        return nullptr;
    }
    status = kGood;
    return m_blocks[block].data;
}

// The little-endian value of `size` bytes at the offset rounded down to a
// multiple of `size`; 0 with any status but good.
uint32_t NvramCache::GetValue(unsigned block, unsigned offset, unsigned size, uint8_t* status)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    uint8_t s = kGood;
    const uint8_t* data = Data(block, offset, s);
    if (status != nullptr)
        *status = s;
    if (data == nullptr)
        return 0;
    // Clearing the low bits rounds down for sizes 1, 2 and 4. Offset 7 with size 4 gives 4, and
    // bytes 4 to 7 are combined with byte 7 as the high byte; offset 57 gives 56, the last dword
    // in the block.
    const unsigned at = offset & ~(size - 1);
    uint32_t value = 0;
    for (unsigned i = size; i-- > 0;)
        value = value << 8 | data[at + i];
    return value;
}

uint8_t NvramCache::GetByte(unsigned block, unsigned offset, uint8_t* status)
{
    return static_cast<uint8_t>(GetValue(block, offset, 1, status));
}

uint16_t NvramCache::GetWord(unsigned block, unsigned offset, uint8_t* status)
{
    return static_cast<uint16_t>(GetValue(block, offset, 2, status));
}

uint32_t NvramCache::GetDword(unsigned block, unsigned offset, uint8_t* status)
{
    return GetValue(block, offset, 4, status);
}

float NvramCache::GetFloat(unsigned block, unsigned offset, uint8_t* status)
{
    const uint32_t bits = GetDword(block, offset, status);
    float value;
    // The dword's bits are reinterpreted through memcpy; any status other than good gives 0.0f,
    // since the dword is then 0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int NvramCache::Edit(unsigned block, unsigned offset, const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (block > kNvramLastBlock)
        return kSetBadBlock;
    if (!m_blocks[block].loaded)
        LoadBlock(block);
    Block& b = m_blocks[block];
    if (!b.valid)
        return kSetNotValid;
    if (offset >= kNvramBlockBytes)
        return kSetBadOffset;
    // Only the start offset is range-checked; the setters' rounding keeps their bytes inside the
    // block.
    for (size_t i = 0; i < count; ++i) {
        b.edit[offset + i] = bytes[i];
        b.dirty[offset + i] = true;
    }
    return kSetGood;
}

int NvramCache::SetByte(unsigned block, unsigned offset, uint8_t value)
{
    return Edit(block, offset, &value, 1);
}

int NvramCache::SetWord(unsigned block, unsigned offset, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    // Offsets inside the block round down to even, so the two bytes end by byte 59.
    return Edit(block, offset < kNvramBlockBytes ? offset & ~1u : offset, bytes, sizeof bytes);
}

int NvramCache::SetDword(unsigned block, unsigned offset, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return Edit(block, offset < kNvramBlockBytes ? offset & ~3u : offset, bytes, sizeof bytes);
}

int NvramCache::WriteBlock(unsigned block)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (block > kNvramLastBlock)
        return 0;
    Block& b = m_blocks[block];
    // Without a fresh copy of the block there is nothing to merge the edits
    // into: sending would write whatever the buffer last held.
    if (LoadBlock(block) == 0 || !b.valid) {
        LogMessage(1, "Block %d not written: it cannot be read", static_cast<int>(block));
        return 0;
    }
    // Bytes not edited keep the freshly read values; the seal that follows overwrites any edit to
    // bytes 58-59.
    for (size_t i = 0; i < kNvramBlockBytes; ++i)
        if (b.dirty[i])
            m_writeBuffer[i] = b.edit[i];
    SealNvramBlock(m_writeBuffer);
    // m_link is set here, because the load above can succeed only through it.
    if (m_link->SendCommand(0, static_cast<uint8_t>(block), 1, m_writeBuffer, kNvramBlockBytes) == 0) {
        LogMessage(1, "Block %d not written: the head refused it", static_cast<int>(block));
        return 0;
    }
    uint8_t back[kNvramBlockBytes];
    bool valid = false;
    // The read-back must match the sent bytes exactly, CRC included.
    if (ReadReply(block, back, valid) == 0 || !valid || std::memcmp(back, m_writeBuffer, kNvramBlockBytes) != 0) {
        LogMessage(1, "Block %d not written: it reads back otherwise", static_cast<int>(block));
        // Marked not loaded, so the next access reads the head again; the dirty flags stay for a
        // later write.
        b.loaded = false;
        return 0;
    }
    // The cache now holds the bytes the head returned. The edit copy keeps its values, but with no
    // dirty flags none of them is written again.
    std::memcpy(b.data, back, kNvramBlockBytes);
    std::fill(std::begin(b.dirty), std::end(b.dirty), false);
    return 1;
}

bool NvramCache::IsLoaded(unsigned block)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A block number above 250 reads as not loaded.
    return block <= kNvramLastBlock && m_blocks[block].loaded;
}

void NvramCache::Forget(unsigned block)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (block <= kNvramLastBlock)
        m_blocks[block].loaded = false;
}
