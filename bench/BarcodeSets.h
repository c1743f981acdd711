// The barcode benchmark's frames: codes drawn by zxing-cpp's writer for every
// symbology the facade maps, at several module sizes, places and turns, on
// paper in a 1280 x 960 grey frame with rows 2048 bytes apart (the engine's
// call shape), and frames without a code: empty glass, a rendered passport
// page, paper texture, noise, and ruled lines and solid blocks; DataMatrix
// symbols turned by any angle, skewed, rectangular, and with the degradations
// of a photo (blur, uneven light, JPEG, textured paper); and the real
// images of barcode/tests/data/real-dev pasted into a dark frame at three
// places, a level of their own. Frames are
// made one at a time from their description, so a run never holds more than
// one.
#pragma once

#include <ZXing/BarcodeFormat.h>

#include <cstdint>
#include <string>
#include <vector>

enum class NegativeKind { EmptyGlass, PassportPage, PaperTexture, Noise, LinesAndBlocks };

struct FrameSpec {
    std::string set;          // the symbology's name, or the kind of frame without a code
    std::string name;         // set, module size, place and turn, or seed
    bool hasCode = false;
    // A frame with a code.
    ZXing::BarcodeFormat format = ZXing::BarcodeFormat::None;
    std::string contents;     // what the writer encodes
    std::string expected;     // what a decode gives
    int symbologyId = 0;      // the id the facade reports
    int module = 0;
    int turn = 0;
    int place = 0;            // a barcodetest::Place
    // A code drawn turned by any angle (barcodetest::RenderFrame).
    bool rendered = false;
    double angle = 0, shear = 0;
    int look = 0;             // a barcodetest::Look
    // A real image: its index among barcodetest::LoadRealImages and where it lies.
    int real = -1;
    int x = 0, y = 0;
    // A frame without a code.
    NegativeKind negative = NegativeKind::EmptyGlass;
    uint64_t seed = 0;
};

// Every frame of the benchmark; `negatives` frames of each kind without a code.
std::vector<FrameSpec> BarcodeFrameSpecs(int negatives, uint64_t seed);

// The frame of a description: kFramePitch * kFrameHeight bytes; empty when it
// cannot be made (a passport page without the OCR-B font).
std::vector<uint8_t> MakeBenchFrame(const FrameSpec& spec);

// The set names in the order of the descriptions.
std::vector<std::string> SetNames(const std::vector<FrameSpec>& specs);
