// The fields the service takes out of a bar-coded boarding pass. CData hands
// it the raw bytes of every barcode message; the boarding-pass parser and the
// fields it fills come with the record's parser.
#pragma once

#include "ByteText.h"

class CBarcodeData {
public:
    // 1 when the boarding-pass layout was recognised, else 0.
    int Parse(const ByteText& raw);
    void Reset();
};
