// The process's cache of a camera head's NVRAM (NvramBlock.h): every block
// read once through the head's HID link, with typed getters, setters that
// edit a copy, and a write-back.
//
// The runner thread (camera configuration, capture regions, image encoding)
// and the RFID waiter (the chip face image's encoding) both use it, so one
// lock guards everything here; it is taken before the link's request lock.
#pragma once

#include "NvramBlock.h"

#include <cstdint>
#include <mutex>

class CHIDInterface;

class NvramCache {
public:
    // Getter statuses.
    static constexpr uint8_t kGood = 0;
    static constexpr uint8_t kNotValid = 252;     // not readable, or not a block reply
    static constexpr uint8_t kBadBlock = 253;     // block number above 250
    static constexpr uint8_t kBadOffset = 255;    // offset outside the block
    // Setter results.
    static constexpr int kSetGood = 0;
    static constexpr int kSetBadOffset = -1;
    static constexpr int kSetBadBlock = -3;
    static constexpr int kSetNotValid = -4;

    NvramCache() = default;
    NvramCache(const NvramCache&) = delete;
    NvramCache& operator=(const NvramCache&) = delete;

    // The engine's one cache.
    static NvramCache& Instance();

    // Holds the link (the cache reads through it from now on) and resets: 1;
    // without a link: resets, 0.
    int Attach(CHIDInterface* link);
    // Lets go of the link when it is the one held (its camera is going).
    void Detach(CHIDInterface* link);
    // Forgets every block and every edit.
    void Reset();

    // Reads a block from the head. 1 when a reply came (valid or not), 0 when
    // none came or the block number is above 250. A reply is valid when it is
    // a whole reply for this block, or an erased block (bytes 3 to 63 all
    // 0xFF, read as zeros); a bad CRC is logged and the block used all the
    // same (blocks written with a stale CRC exist).
    int LoadBlock(unsigned block);

    // Each getter loads the block first when it is not loaded. A word is read
    // at the offset rounded down to even, a dword and a float at the offset
    // rounded down to a multiple of 4; the value is 0 whenever the status is
    // not kGood.
    uint8_t GetByte(unsigned block, unsigned offset, uint8_t* status = nullptr);
    uint16_t GetWord(unsigned block, unsigned offset, uint8_t* status = nullptr);
    uint32_t GetDword(unsigned block, unsigned offset, uint8_t* status = nullptr);
    float GetFloat(unsigned block, unsigned offset, uint8_t* status = nullptr);

    // Each setter loads the block first when it is not loaded, writes into the
    // block's edit copy (rounded as the getters) and marks the bytes dirty.
    int SetByte(unsigned block, unsigned offset, uint8_t value);
    int SetWord(unsigned block, unsigned offset, uint16_t value);
    int SetDword(unsigned block, unsigned offset, uint32_t value);

    // Reads the block afresh, takes every dirty byte from the edit copy, seals
    // it with its CRC, sends it with {0, block, 1, 60 bytes} and reads it back.
    // 1 when the head holds what was sent; then the edits are done. 0 for a
    // block above 250, when the fresh read fails (nothing is sent), and when
    // the send or the read-back fails; the edits stay for a later write.
    int WriteBlock(unsigned block);

    // A block's loaded flag (for the camera, which drops its copy of a block
    // it writes itself).
    bool IsLoaded(unsigned block);
    void Forget(unsigned block);

private:
    struct Block {
        bool valid = false;
        bool loaded = false;
        uint8_t data[kNvramBlockBytes] = {};
        uint8_t edit[kNvramBlockBytes] = {};
        bool dirty[kNvramBlockBytes] = {};
    };

    // The block's data when it is loaded and valid (loading it when it is not
    // loaded), with the status.
    const uint8_t* Data(unsigned block, unsigned offset, uint8_t& status);
    uint32_t GetValue(unsigned block, unsigned offset, unsigned size, uint8_t* status);
    int Edit(unsigned block, unsigned offset, const uint8_t* bytes, size_t count);
    // Reads a block into `out`; 1 when a reply came, with `valid` set.
    int ReadReply(unsigned block, uint8_t* out, bool& valid);

    std::recursive_mutex m_lock;
    CHIDInterface* m_link = nullptr;
    Block m_blocks[kNvramBlockCount];
    uint8_t m_writeBuffer[kNvramBlockBytes] = {};
};
