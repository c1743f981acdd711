// The code letter a barcode message carries for the AIM code character (and
// modifier) of an imager's reading.
#pragma once

namespace hhp {

// 'A' b, 'C' j, 'E' D with modifier '4' else d, 'I' e, 'L' r, 'Q' s, 'R' and
// 'S' f, 'd' w, 'e' y, 'z' z; any other code character gives a blank and the
// line "HHPHidManager - Unknown CodeType: %c" at level 3. ('Z' readings are
// not barcodes and never get here.)
char HHPCodeLetter(char codeCharacter, char modifier);

} // namespace hhp
