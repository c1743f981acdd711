// Reads of a camera head's NVRAM (NvramBlock.h) straight through its HID
// link, without the cache: single blocks, and byte ranges that span blocks
// (the flat-field profiles, the firmware-information blocks).
#pragma once

#include "NvramBlock.h"

#include <cstddef>
#include <cstdint>

class CHIDInterface;

class NvramHidInterfaceBase {
public:
    explicit NvramHidInterfaceBase(CHIDInterface* link) : m_link(link) {}
    virtual ~NvramHidInterfaceBase() = default;

protected:
    CHIDInterface* m_link;
};

class NvramHidInterface : public NvramHidInterfaceBase {
public:
    explicit NvramHidInterface(CHIDInterface* link) : NvramHidInterfaceBase(link) {}

    // Reads a block and copies the reply from byte dataOffset on into `data`,
    // at most 60 bytes. 1 when the reply is a whole reply for this block; 0
    // when none came (the debug output says PANIC) or it is not one.
    int ReadBlock(unsigned block, uint8_t* data, unsigned dataOffset);

    // `length` bytes from byte `offset` of the data of startBlock on: the 58
    // data bytes of each block follow each other (the CRC bytes are skipped).
    // 1 when every block of the range was read; 0 otherwise, or when the range
    // runs past block 250.
    int ReadRange(unsigned startBlock, unsigned offset, unsigned length, uint8_t* out);
};
