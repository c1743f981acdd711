/*
 * Implements Push, the byte-at-a-time assembler for the bridge's fixed 10-byte frames, which reads
 * the kind from buffer bytes 1 to 4 once the tenth byte is ETX.
 */
#include "FlatbedCommandAssembler.h"

#include "FlatbedPipeFrame.h"

FlatbedCommandAssembler::Result FlatbedCommandAssembler::Push(uint8_t byte, int32_t& kind)
{
    if (m_fill == 0) {
        if (byte == kFlatbedStx)
            m_buffer[m_fill++] = byte;
        return Result::Pending;
    }
    if (m_fill < 9) {
        m_buffer[m_fill++] = byte;
        return Result::Pending;
    }
    m_fill = 0;
    if (byte == kFlatbedEtx) {
        kind = ReadFlatbedInt32(m_buffer + 1);
        return Result::Command;
    }
    if (byte == kFlatbedStx)
        m_buffer[m_fill++] = byte;
    return Result::Dropped;
}
