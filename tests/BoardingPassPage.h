// The boarding pass the flatbed road reads: a page carrying the IATA example's
// PDF417 (made with zxing's writer), one image per light, as binary PPM files
// a camsim scene names.
#pragma once

#include <string>

namespace flatbedroad {

// The text the code carries.
const std::string& BoardingPassText();

// A serial reader's barcode message for the pass (RS STX '6' text CR ETX
// US): the code byte '6' is the service's for PDF417.
std::string BoardingPassMessage();

// Writes pass-white.ppm, pass-ir.ppm and pass-uv.ppm into `dir`: light paper
// and black ink under white light and infrared, dull paper under
// ultraviolet. False when a file cannot be written.
bool WriteBoardingPassPages(const std::string& dir);

} // namespace flatbedroad
