// The adapter over the decoder kit linked into the library (kind 2, the one
// the engine uses).
#pragma once

#include "DecodeBarcode.h"

#include <cstdint>
#include <map>
#include <vector>

class CortexBarcode : public decodeBarcodeNamespace::DecodeBarcode {
public:
    static constexpr int kSwitchCount = 40;

    CortexBarcode();

    bool DecodeImage(int32_t width, int32_t height, const uint8_t* image) override;
    bool LoadDecoder() override;
    void ReleaseDecoder() override;
    bool SetSymbologyImpl(int32_t index, bool on) override;

    // The kit property id of a symbology switch index.
    int32_t SwitchId(int32_t index) const { return m_symbologySwitches.at(static_cast<size_t>(index)); }

    // A kit symbology bit as the symbology id the engine passes on; a bit not
    // in the map stays as it is.
    int32_t MapSymbology(int32_t bit, bool extended) const;

    // Maps the symbology of each of the first `count` results of the
    // process-wide table.
    void MapResultSymbologies(int32_t count) const;

    // The kit's result callback.
    static int ResultCallback(intptr_t handle);

private:
    std::vector<int32_t> m_symbologySwitches;
    std::map<int32_t, int32_t> m_primarySymbologies;
    std::map<int32_t, int32_t> m_extendedSymbologies;
};
