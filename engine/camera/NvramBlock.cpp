/*
 * Computes the CRC-16/X-25 of NVRAM blocks and checks block replies.
 */
#include "NvramBlock.h"

uint16_t Crc16X25Update(uint16_t running, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        running ^= bytes[i];
        // Bitwise, least significant bit first: a 1 shifted out XORs in the reflected polynomial.
        for (int bit = 0; bit < 8; ++bit)
            running = static_cast<uint16_t>((running & 1) != 0 ? (running >> 1) ^ 0x8408 : running >> 1);
    }
    return running;
}

uint16_t Crc16X25(const uint8_t* bytes, size_t count)
{
    return static_cast<uint16_t>(Crc16X25Update(kCrcX25Initial, bytes, count) ^ 0xFFFF);
}

void SealNvramBlock(uint8_t* block)
{
    const uint16_t crc = Crc16X25(block, kNvramDataBytes);
    // Low byte first, the order the residue check below expects.
    block[kNvramDataBytes] = static_cast<uint8_t>(crc & 0xFF);
    block[kNvramDataBytes + 1] = static_cast<uint8_t>(crc >> 8);
}

bool NvramBlockCrcGood(const uint8_t* block)
{
    // Running the register over the data and its stored CRC lands on the fixed residue exactly
    // when the CRC matches, so no separate compare is needed.
    return Crc16X25Update(kCrcX25Initial, block, kNvramBlockBytes) == kCrcX25Residue;
}

bool IsBlockReply(const uint8_t* reply, size_t length, unsigned block)
{
    return reply != nullptr && length >= kBlockReplyLength && block <= 0xFF && reply[1] == 0xA5 &&
           reply[2] == 0x5A && reply[3] == block && reply[4] == 0x55;
}
