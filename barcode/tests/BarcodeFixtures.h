// Test images: codes made with zxing-cpp's writer, placed into a grey frame
// the way the engine hands frames to the facade (1280 x 960 pixels, rows
// 2048 bytes apart), upright or turned by 180 degrees.
#pragma once

#include <ZXing/BarcodeFormat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace barcodetest {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 960;
constexpr int kFramePitch = 2048;

struct Fixture {
    const char* name;
    ZXing::BarcodeFormat format;
    std::string contents;   // what the writer encodes
    std::string expected;   // what a decode gives
    int symbologyId;
    char letter;            // the code letter the host sees
};

// One of each kind the facade must read; PDF417 carries a boarding pass.
const std::vector<Fixture>& Fixtures();

// A white frame (pitch * height bytes).
std::vector<uint8_t> BlankFrame();

// A frame holding the fixture's code away from the middle of the frame.
std::vector<uint8_t> MakeFrame(const Fixture& fixture, bool turned180);

// The code letter of a symbology id, as the bridge's table gives it for the
// ids the decoder kit reports; a space for any other id.
char CodeLetter(int symbologyId);

} // namespace barcodetest
