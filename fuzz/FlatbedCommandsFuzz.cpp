// libFuzzer target over what the service sends the bridge on the flatbed
// pipe: the bridge's command assembler, which must never hold more than one
// frame and only report kinds that came between STX and ETX.
// Input: the pipe's bytes.

#include "FlatbedCommandAssembler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The assembler against a model of the frame: STX, eight bytes, ETX.
    FlatbedCommandAssembler assembler;
    bool open = false;
    size_t fill = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        bool command = false;
        if (!open) {
            if (b == 0x02) {
                open = true;
                fill = 1;
            }
        } else if (++fill == 10) {
            command = b == 0x03;
            open = b == 0x02;
            fill = open ? 1 : 0;
        }
        int32_t kind = -1;
        const FlatbedCommandAssembler::Result r = assembler.Push(b, kind);
        if (assembler.Fill() > 10 || (r == FlatbedCommandAssembler::Result::Command) != command)
            __builtin_trap();
        if (command) {
            int32_t expected = 0;
            std::memcpy(&expected, data + i - 8, sizeof expected);
            if (kind != expected)
                __builtin_trap();
        }
    }
    return 0;
}
