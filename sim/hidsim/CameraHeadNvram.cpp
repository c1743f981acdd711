/*
 * Holds a camera head's NVRAM as fixed-size blocks, each a data area followed by a little-endian
 * CRC at offsets 58 and 59. Defaults builds a stock image and Load overlays blocks from hex text.
 * The property accessors map property numbers onto four-byte slots in blocks 0 and 1. Seal,
 * SetProperty and 58-byte Load lines leave the CRC matching the data.
 */
#include "CameraHeadNvram.h"

#include "Script.h"

#include <cstring>
#include <sstream>

namespace hidsim {

namespace {

// Where a property lives: block and offset; false for a number outside the
// property blocks.
bool PropertyPlace(uint32_t number, size_t& block, size_t& offset)
{
    // Properties 0 to 14 lie in block 0 and 20 to 34 in block 1, four bytes each: property 3 is at
    // block 0 offset 12, property 22 at block 1 offset 8.
    if (number <= 14) {
        block = 0;
        offset = number * 4;
        return true;
    }
    if (number >= 20 && number <= 34) {
        block = 1;
        offset = (number - 20) * 4;
        return true;
    }
    return false;
}

} // namespace

uint16_t CameraHeadNvram::Crc(const uint8_t* data, size_t size)
{
    // Reflected CRC-16 with polynomial 0x8408, starting at 0xFFFF and inverted at the end.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

CameraHeadNvram::CameraHeadNvram() : m_blocks(kBlocks)
{
    // An unwritten block reads as all 0xFF, so its CRC does not check.
    for (Block& b : m_blocks)
        b.fill(0xFF);
}

CameraHeadNvram CameraHeadNvram::Defaults(const Identity& identity)
{
    CameraHeadNvram n;
    // Only blocks 0 to 2 and 5 to 50 get defaults; blocks 3, 4 and those above 50 stay at 0xFF,
    // unsealed.
    for (size_t b = 0; b <= 50; ++b)
        if (b <= 2 || b >= 5)
            n.m_blocks[b].fill(0);

    // Block 0: the property block of the head.
    n.PutDword(0, 4, kIdentification);  // property 1
    n.PutDword(0, 8, identity.flags);   // property 2
    n.PutDword(0, 12, identity.serial); // property 3
    n.PutDword(0, 16, identity.yOffset);// property 4
    // LED levels, two halves a property: 6 IR right and left, 7 colour left
    // and right, 8 UV right and left; red right and left at 36 and 38.
    const uint16_t leds[] = {600, 600, 450, 450, 700, 700, 600, 600};
    for (size_t i = 0; i < 8; ++i)
        n.PutWord(0, 24 + 2 * i, leds[i]);
    // The capture region of the document at 1280 x 960: first and last row,
    // first and last column.
    const uint16_t region[] = {40, 919, 60, 1219};
    for (size_t i = 0; i < 4; ++i)
        n.PutWord(0, 40 + 2 * i, region[i]);
    const float dpi = 300.0f;
    // The resolution is copied as raw float bytes in the host's byte order, once at offset 48 and
    // again at 52.
    std::memcpy(&n.m_blocks[0][48], &dpi, 4);
    std::memcpy(&n.m_blocks[0][52], &dpi, 4);

    // Block 1: infrared, colour and ultraviolet settings, eight words each
    // (brightness, contrast, exposure, saturation, white balance, gamma,
    // sharpness, spare).
    const uint16_t settings[3][8] = {
        {128, 32, 300, 0, 4600, 100, 2, 0},
        {128, 32, 250, 64, 4600, 100, 2, 0},
        {140, 40, 600, 64, 4600, 100, 2, 0},
    };
    for (size_t r = 0; r < 3; ++r)
        for (size_t f = 0; f < 8 && r * 16 + f * 2 < kDataSize; ++f)
            n.PutWord(1, r * 16 + f * 2, settings[r][f]);
    // Block 2: the red illumination (brightness, contrast, exposure,
    // saturation, white balance, gamma, sharpness).
    const uint16_t red[] = {128, 32, 280, 64, 4600, 100, 2};
    for (size_t f = 0; f < 7; ++f)
        n.PutWord(2, f * 2, red[f]);
    // Blocks 5 to 50: flat brightness profiles of the two backlights.
    for (size_t b = 5; b <= 50; ++b)
        std::memset(n.m_blocks[b].data(), 190, kDataSize);
    for (size_t b = 0; b <= 50; ++b)
        if (b <= 2 || b >= 5)
            n.Seal(b);
    return n;
}

bool CameraHeadNvram::Load(const std::string& text, std::string& error)
{
    // Lines are applied to a copy, so a bad line leaves the stored blocks untouched.
    std::vector<Block> blocks = m_blocks;
    std::istringstream in(text);
    std::string line;
    // number counts every line, blank and comment lines included, so errors name the line as it
    // stands in the text.
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        const size_t gap = line.find_first_of(" \t");
        const std::string index = line.substr(0, gap);
        const std::string hex = gap == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", gap));
        size_t block = 0;
        Bytes data;
        // At most three digits keeps stoul from overflowing; the block must still be below
        // kBlocks.
        const bool indexGood = !index.empty() && index.size() <= 3 &&
                               index.find_first_not_of("0123456789") == std::string::npos &&
                               (block = std::stoul(index)) < kBlocks;
        if (!indexGood) {
            error = "line " + std::to_string(number) + ": block number 0 to 250 expected";
            return false;
        }
        if (!ParseHex(hex, data) || (data.size() != kBlockSize && data.size() != kDataSize)) {
            error = "line " + std::to_string(number) + ": 58 or 60 bytes of HEX expected";
            return false;
        }
        std::copy(data.begin(), data.end(), blocks[block].begin());
        // A 58-byte line gets its CRC computed here; a 60-byte line keeps the CRC it brings, even
        // a wrong one.
        if (data.size() == kDataSize) {
            const uint16_t crc = Crc(blocks[block].data(), kDataSize);
            blocks[block][58] = static_cast<uint8_t>(crc & 0xFF);
            blocks[block][59] = static_cast<uint8_t>(crc >> 8);
        }
    }
    m_blocks = std::move(blocks);
    return true;
}

bool CameraHeadNvram::CrcGood(size_t block) const
{
    const Block& b = m_blocks.at(block);
    // Compares the data area's CRC with the stored pair, low byte first.
    return Crc(b.data(), kDataSize) == (b[58] | b[59] << 8);
}

uint32_t CameraHeadNvram::Dword(size_t block, size_t offset) const
{
    const Block& b = m_blocks.at(block);
    // A dword that would run past the block reads as 0.
    if (offset + 4 > kBlockSize)
        return 0;
    return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | static_cast<uint32_t>(b[offset + 3]) << 24;
}

bool CameraHeadNvram::Property(uint32_t number, uint32_t& value) const
{
    size_t block = 0, offset = 0;
    if (!PropertyPlace(number, block, offset))
        return false;
    value = Dword(block, offset);
    return true;
}

bool CameraHeadNvram::SetProperty(uint32_t number, uint32_t value)
{
    size_t block = 0, offset = 0;
    if (!PropertyPlace(number, block, offset))
        return false;
    // Written little-endian and resealed, so the block's CRC still checks.
    PutDword(block, offset, value);
    Seal(block);
    return true;
}

void CameraHeadNvram::Seal(size_t block)
{
    Block& b = m_blocks.at(block);
    const uint16_t crc = Crc(b.data(), kDataSize);
    b[58] = static_cast<uint8_t>(crc & 0xFF);
    b[59] = static_cast<uint8_t>(crc >> 8);
}

void CameraHeadNvram::PutWord(size_t block, size_t offset, uint16_t value)
{
    // Low byte first; at() throws for a block number outside the image.
    m_blocks.at(block)[offset] = static_cast<uint8_t>(value & 0xFF);
    m_blocks.at(block)[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void CameraHeadNvram::PutDword(size_t block, size_t offset, uint32_t value)
{
    PutWord(block, offset, static_cast<uint16_t>(value & 0xFFFF));
    PutWord(block, offset + 2, static_cast<uint16_t>(value >> 16));
}

} // namespace hidsim
