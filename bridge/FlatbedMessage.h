// One event of the engine binding on its way to the pipe: the message kind,
// and a private copy of its body bytes (counted, no terminator).
#pragma once

#include <cstdint>
#include <vector>

struct FlatbedMessage {
    int32_t kind = 0;
    std::vector<uint8_t> data;

    int32_t Length() const { return static_cast<int32_t>(data.size()); }
};
