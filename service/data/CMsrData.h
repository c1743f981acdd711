// The fields the service takes out of a magnetic-stripe credit card. CData
// hands it tracks 1 and 2 of a credit-card message; the track parser and the
// fields it fills come with the record's parser.
#pragma once

#include "ByteText.h"

class CMsrData {
public:
    void Parse(const ByteText& track1, const ByteText& track2);
    void Reset();
};
