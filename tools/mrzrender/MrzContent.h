// Machine-readable zones to render: the ICAO 9303 specimens and random zones
// with valid check digits, for the document formats the renderer lays out
// (the three travel-document sizes, both visa sizes and the other line sets of
// the engine's format tables). Zones use A-Z, 0-9 and '<' only: the OCR-B
// font installed here has no glyph for 0xD1, so no zone may carry it.
#pragma once

#include "Rng.h"

#include <string>
#include <string_view>
#include <vector>

namespace mrzrender {

enum class DocFormat {
    TD1,        // 3 x 30, identity card
    TD2,        // 2 x 36
    TD3,        // 2 x 44, passport
    MRVA,       // 2 x 44, visa A
    MRVB,       // 2 x 36, visa B
    OneLine30,  // 1 x 30, the one-line cards of the one-line table
    TwoLine34,  // 2 x 34
    NineThirty, // 9 / 30 / 30
};

struct FormatLayout {
    DocFormat format;
    const char* name;
    int lines;
    int chars[3];   // characters of each line
    double widthMm; // the document page
    double heightMm;
};

const FormatLayout& Layout(DocFormat format);
const std::vector<DocFormat>& AllFormats();

// The ICAO 9303 check digit: weights 7, 3, 1; '<' counts 0, letters code - 55.
char CheckDigit(std::string_view field);

// The specimen zone of the format (the ICAO 9303 examples; made-up zones in
// the same style for the formats that have no published example).
std::vector<std::string> SpecimenMrz(DocFormat format);

// A zone with random names, numbers and dates and every check digit right.
std::vector<std::string> RandomMrz(DocFormat format, Rng& rng);

} // namespace mrzrender
