// One decoder of the kit: its properties, and the decode of the image they
// describe through zxing-cpp.
#pragma once

#include "CortexKit.h"

#include <cstdint>
#include <map>
#include <vector>

namespace cortexkit {

class KitDecoder {
public:
    // The image sizes the kit accepts.
    static constexpr Value kMaxSide = 8192;
    static constexpr Value kMaxPitch = 65536;

    KitDecoder();

    int Set(int id, Value value);
    int Get(int id, void* out) const;

    // Decodes one symbol of the image; the callback gets it while it is the
    // current result. Returns the number of results reported or a status.
    int Decode(Handle handle);

private:
    struct CurrentResult {
        bool active = false;
        std::vector<uint8_t> bytes;
        Value symbologyBit = 0;
        Value extendedBit = 0;
    };

    Value PropertyOr(int id, Value fallback) const;

    std::map<int, Value> m_properties;
    CurrentResult m_current;
};

} // namespace cortexkit
