/*
 * Translates between the kit's switch property ids, its reported symbology ids and zxing-cpp
 * formats, each lookup a linear search of the thirteen-entry kSymbologies table; kSwitchIds only
 * says which ids count as switches.
 */
#include "KitSymbology.h"

#include <algorithm>

namespace cortexkit {

using ZXing::BarcodeFormat;

const int kSwitchIds[40] = {100, 104, 106, 107, 108, 109, 112, 115, 116, 119, 120, 121, 122, 123,
                            127, 131, 132, 140, 141, 142, 143, 144, 145, 146, 149, 150, 151, 153,
                            154, 155, 156, 157, 158, 159, 160, 161, 164, 124, 125, 126};

// Switch n of the facade's table (property kSwitchIds[n]) is the symbology
// with the id n + 1.
const KitSymbology kSymbologies[13] = {
    {100, 1, BarcodeFormat::DataMatrix},
    {104, 2, BarcodeFormat::QRCode | BarcodeFormat::MicroQRCode},
    {106, 3, BarcodeFormat::Aztec},
    {108, 5, BarcodeFormat::PDF417},
    {119, 10, BarcodeFormat::Code39},
    {120, 11, BarcodeFormat::ITF},
    {121, 12, BarcodeFormat::Codabar},
    {122, 13, BarcodeFormat::Code128},
    {123, 14, BarcodeFormat::Code93},
    {127, 15, BarcodeFormat::UPCA},
    {131, 16, BarcodeFormat::UPCE},
    {132, 17, BarcodeFormat::EAN13},
    {140, 18, BarcodeFormat::EAN8},
};

int SymbologyIdOf(BarcodeFormat format)
{
    // First match wins: QRCode and MicroQRCode both give id 2.
    for (const auto& s : kSymbologies)
        if (s.formats.testFlag(format))
            return s.symbologyId;
    // Decode treats 0 as no result.
    return 0;
}

ZXing::BarcodeFormats FormatsOfSwitch(int switchId)
{
    for (const auto& s : kSymbologies)
        if (s.switchId == switchId)
            return s.formats;
    // Switched on, such a switch adds nothing; with only these on, Decode's set stays empty and it
    // returns 0 without decoding.
    return BarcodeFormat::None;
}

bool IsSwitchId(int id) { return std::find(std::begin(kSwitchIds), std::end(kSwitchIds), id) != std::end(kSwitchIds); }

} // namespace cortexkit
