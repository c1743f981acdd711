// The NVRAM of the camera heads with a HID control channel: 251 blocks of 60
// bytes. Bytes 0-57 of a block are data, bytes 58-59 a CRC-16/X-25 over them,
// low byte first. A block is read with {0, block, 0}; the head answers with
// one 65-byte input report:
//   0 report id, 1 0xA5, 2 0x5A, 3 block number, 4 0x55, 5-64 the block.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned kNvramBlockCount = 251;     // blocks 0 to 250
constexpr unsigned kNvramLastBlock = kNvramBlockCount - 1;
constexpr size_t kNvramBlockBytes = 60;
constexpr size_t kNvramDataBytes = 58;         // the CRC follows
constexpr size_t kBlockReplyHeader = 5;        // report id, A5 5A, block, 55
constexpr size_t kBlockReplyLength = kBlockReplyHeader + kNvramBlockBytes;

// CRC-16/X-25: reflected polynomial 0x8408, initial value 0xFFFF, final XOR
// 0xFFFF. The check value over "123456789" is 0x906E.
constexpr uint16_t kCrcX25Initial = 0xFFFF;
// The register after a block and its own CRC (before the final XOR).
constexpr uint16_t kCrcX25Residue = 0xF0B8;

// The register after more bytes, without the final XOR.
uint16_t Crc16X25Update(uint16_t running, const uint8_t* bytes, size_t count);
// The CRC of the bytes (final XOR applied).
uint16_t Crc16X25(const uint8_t* bytes, size_t count);

// Puts the CRC of bytes 0-57 into bytes 58 (low) and 59 (high).
void SealNvramBlock(uint8_t* block);
// True when bytes 58-59 hold the CRC of bytes 0-57.
bool NvramBlockCrcGood(const uint8_t* block);

// True when the reply is a whole block reply for `block`: at least 65 bytes
// with A5 5A, the block number and 55 in bytes 1 to 4.
bool IsBlockReply(const uint8_t* reply, size_t length, unsigned block);
