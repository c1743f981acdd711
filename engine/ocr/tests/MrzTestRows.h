// Rows of 80 bytes for the format module, filled from texts.
#pragma once

#include "MrzFormatRecord.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct MrzTestRows {
    char rows[3][kMrzRowBytes] = {};
    int count = 0;

    MrzTestRows() = default;
    MrzTestRows(std::initializer_list<std::string> texts) : MrzTestRows(std::vector<std::string>(texts)) {}
    explicit MrzTestRows(const std::vector<std::string>& texts)
    {
        for (const std::string& t : texts) {
            std::memcpy(rows[count], t.data(), t.size() < kMrzRowBytes ? t.size() : kMrzRowBytes);
            ++count;
        }
    }
};

// The ICAO check digit, computed independently of the code under test.
inline char icaoCheckDigit(const std::string& text)
{
    static const int weights[3] = {7, 3, 1};
    int sum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int value = c == '<' ? 0 : (c >= '0' && c <= '9') ? c - '0' : c - 'A' + 10;
        sum += value * weights[i % 3];
    }
    return static_cast<char>('0' + sum % 10);
}
