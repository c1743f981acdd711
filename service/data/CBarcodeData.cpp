#include "CBarcodeData.h"

int CBarcodeData::Parse(const ByteText&)
{
    // No layout is recognised until the boarding-pass parser comes.
    return 0;
}

void CBarcodeData::Reset() {}
