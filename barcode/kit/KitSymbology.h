// The kit's symbologies: what zxing-cpp finds, the symbology id it is
// reported with (as the bit 2^id, or 2^(id-27) in the extended set) and the
// switch property that turns it on and off. A switch of the facade's forty
// that has no zxing-cpp format is stored and read back only.
#pragma once

#include <ZXing/BarcodeFormat.h>

namespace cortexkit {

struct KitSymbology {
    int switchId;                 // property id of the switch
    int symbologyId;              // 1..51
    ZXing::BarcodeFormats formats;
};

// The symbology switch property ids the kit knows (forty of them).
extern const int kSwitchIds[40];

// The symbologies zxing-cpp can find, with their switches and ids.
extern const KitSymbology kSymbologies[13];

// The symbology id of a format, or 0 when the kit does not report it.
int SymbologyIdOf(ZXing::BarcodeFormat format);

// The formats a switch controls; none for a switch without a zxing format.
ZXing::BarcodeFormats FormatsOfSwitch(int switchId);

bool IsSwitchId(int id);

} // namespace cortexkit
