// The bridge's assembler for the service's frames, which are always exactly
// 10 bytes: STX, int32 kind, int32 length (not looked at), ETX.
//   - While no frame is open, bytes other than STX are skipped; STX opens one.
//   - The next 8 bytes are stored.
//   - The tenth byte closes the frame: ETX gives its kind; anything else drops
//     it silently. Either way the frame is forgotten, and a tenth byte that
//     was STX opens the next frame at once.
// The buffer is fixed; no length from the pipe is ever used.
#pragma once

#include <cstddef>
#include <cstdint>

class FlatbedCommandAssembler {
public:
    enum class Result {
        Pending, // the byte was taken or skipped
        Command, // a whole frame: `kind` holds its kind
        Dropped, // the tenth byte was not ETX
    };

    Result Push(uint8_t byte, int32_t& kind);
    void Reset() { m_fill = 0; }
    size_t Fill() const { return m_fill; }

private:
    uint8_t m_buffer[10] = {};
    size_t m_fill = 0;
};
