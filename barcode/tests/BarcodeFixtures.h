// Test images: codes made with zxing-cpp's writer, placed into a grey frame
// the way the engine hands frames to the facade (1280 x 960 pixels, rows
// 2048 bytes apart), at a given module size, turn and place. The unit tests
// and the barcode benchmark draw their frames with these.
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

// Where a code lies in the frame.
enum class Place { Centre, TopLeft, TopRight, BottomLeft, BottomRight, TopEdge, BottomEdge, LeftEdge, RightEdge, At };

struct Placement {
    int module = 2;            // pixels per module (linear codes: of the narrowest bar)
    int turn = 0;              // 0, 90, 180 or 270 degrees, clockwise
    Place place = Place::Centre;
    int margin = 16;           // pixels from the frame's border (corners and edges)
    int x = 0, y = 0;          // Place::At: the top left corner of the turned code
    int barHeight = 120;       // linear codes: the bars' length in pixels
    uint8_t ink = 0;
};

// A code drawn as grey pixels (0 ink, 255 paper), upright, without a margin.
struct CodeImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height
};
CodeImage DrawCode(ZXing::BarcodeFormat format, const std::string& contents, int module, int barHeight);

// Puts the code into the frame (pitch kFramePitch, kFrameWidth x kFrameHeight)
// turned and placed; only the ink is drawn. False, with the frame untouched,
// when it does not fit.
bool PlaceCode(std::vector<uint8_t>& frame, const CodeImage& code, const Placement& placement);

// What a decoder reported to its callback; CollectReport is a callback that
// appends each report to the std::vector<Report> given as its user data.
struct Report {
    int32_t symbology;
    std::string text;
};
void CollectReport(void* userData, int32_t symbology, const char* text);

// The code letter of a symbology id, as the bridge's table gives it for the
// ids the decoder kit reports; a space for any other id.
char CodeLetter(int symbologyId);

// A code turned by any angle, sheared a little, on paper in the frame, with
// the degradations of a photo.
enum class Look { Clean, Blur, UnevenLight, Jpeg, Texture };

struct Rendering {
    ZXing::BarcodeFormat format = ZXing::BarcodeFormat::DataMatrix;
    std::string contents;
    int module = 3;              // pixels per module before the turn
    double angle = 0;            // degrees, clockwise
    double shear = 0;            // sideways shift of each row per row, before the turn
    int centreX = kFrameWidth / 2, centreY = kFrameHeight / 2;
    Look look = Look::Clean;
    uint64_t seed = 1;           // the paper's grain
};

// The frame (kFramePitch * kFrameHeight bytes); empty when the turned code
// and its quiet zone of two modules do not fit in it.
std::vector<uint8_t> RenderFrame(const Rendering& rendering);

// Contents the writer puts into rectangular DataMatrix symbols of 8 x 32,
// 12 x 26, 16 x 36 and 16 x 48 modules, in that order.
const std::vector<std::string>& RectangularContents();

// A real image of a code (barcode/tests/data/real-dev): its grey pixels and
// the text it holds.
struct RealImage {
    std::string name;         // "<directory>/<file stem>"
    CodeImage image;
    std::string expected;
};

// The directory of the real images in the source tree.
std::string RealImageDirectory();

// Every image of the directory's subdirectories (NAME.png beside NAME.txt), in
// name order; empty when none can be read.
std::vector<RealImage> LoadRealImages(const std::string& directory);

// A place of a real image in the frame.
struct RealPlace {
    const char* name;
    int x, y;
};

// The three places a real image is read at: the top left corner, a place
// above the middle at odd offsets, and flush with the bottom right corner;
// none of them crosses the frame's middle row.
std::vector<RealPlace> RealPlaces(const CodeImage& image);

// A dark frame (the glass outside the image) with the image pasted at (x, y).
std::vector<uint8_t> RealFrame(const CodeImage& image, int x, int y);

} // namespace barcodetest
