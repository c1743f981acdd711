#include "CMsrData.h"

void CMsrData::Parse(const ByteText&, const ByteText&)
{
    // Filled by the track parser, which comes with the record's fields.
}

void CMsrData::Reset() {}
