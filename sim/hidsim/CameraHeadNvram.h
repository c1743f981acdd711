// The non-volatile memory of the maker's camera heads: 251 blocks of 60
// bytes, each block 58 data bytes and a CRC-16/X-25 of them (low byte first).
// Blocks 0 and 1 are the camera's property blocks (15 little-endian 32-bit
// properties each: 0 to 14 and 20 to 34).
//
// The factory contents (Defaults): block 0 identification, hardware flags,
// serial number, Y offset, LED levels, capture region and resolution;
// block 1 the illumination settings; block 2 the red illumination; blocks 5
// to 50 flat brightness profiles (190 in every data byte); the rest erased
// (0xFF). A text file can replace blocks: one block a line, "N HEX" with 60
// bytes taken as they are (a stale CRC stays stale) or 58 bytes whose CRC is
// added; '#' starts a comment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hidsim {

class CameraHeadNvram {
public:
    static constexpr size_t kBlocks = 251;
    static constexpr size_t kBlockSize = 60;
    static constexpr size_t kDataSize = 58;
    static constexpr uint32_t kIdentification = 0x4C535254;
    static constexpr uint32_t kNoYOffset = 0xFFFFFFFF;

    using Block = std::array<uint8_t, kBlockSize>;

    // CRC-16/X-25: reflected polynomial 0x8408, initial 0xFFFF, final XOR 0xFFFF.
    static uint16_t Crc(const uint8_t* data, size_t size);

    // What the factory writes into block 0 that differs from head to head.
    struct Identity {
        uint32_t flags = 0xDC;          // colour and UV LEDs, 3MP, RFID, auto adjust
        uint32_t serial = 0x5A512345;   // "2137-074565"
        uint32_t yOffset = kNoYOffset;
    };
    static CameraHeadNvram Defaults(const Identity& identity);

    // Every block erased.
    CameraHeadNvram();

    // Replaces the blocks a text names (see above). False with `error`
    // ("line 3: ...") on the first bad line; nothing is replaced then.
    bool Load(const std::string& text, std::string& error);

    const Block& At(size_t block) const { return m_blocks.at(block); }
    void Set(size_t block, const Block& data) { m_blocks.at(block) = data; }

    // True when bytes 58-59 hold the CRC of bytes 0-57.
    bool CrcGood(size_t block) const;

    // A little-endian 32-bit value of a block; a property: 0 to 14 in block
    // 0, 20 to 34 in block 1 (14 and 34 share their high half with the CRC).
    uint32_t Dword(size_t block, size_t offset) const;
    bool Property(uint32_t number, uint32_t& value) const;
    // Writes a property and recomputes the block's CRC; false for a number
    // outside the two blocks.
    bool SetProperty(uint32_t number, uint32_t value);

    // Puts the CRC of bytes 0-57 into bytes 58-59.
    void Seal(size_t block);

private:
    void PutWord(size_t block, size_t offset, uint16_t value);
    void PutDword(size_t block, size_t offset, uint32_t value);

    std::vector<Block> m_blocks;
};

} // namespace hidsim
