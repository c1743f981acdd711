// One decoder of the kit: its properties, and the decode of the image they
// describe through zxing-cpp.
#pragma once

#include "CortexKit.h"
#include "DataMatrixFinder.h"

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

    // How many places and bands the last decode searched for a DataMatrix
    // symbol after the whole image gave nothing (each in all its turns).
    int LastSweepBands() const { return m_sweepBands; }

    // The last decode's image held no edge that a module could make, and no
    // decoder looked at it.
    bool LastImageBare() const { return m_bare; }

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
    DataMatrixFinder m_finder;
    int m_sweepBands = 0;
    bool m_bare = false;
};

} // namespace cortexkit
