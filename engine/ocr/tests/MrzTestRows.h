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

// The ICAO 9303 specimen zones of the passport (TD3), the two card sizes (TD2,
// TD1) and the two visa sizes (MRV-A, MRV-B).
inline const std::vector<std::string> kTd3 = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                              "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
inline const std::vector<std::string> kTd2 = {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<",
                                              "D231458907UTO7408122F1204159<<<<<<<6"};
inline const std::vector<std::string> kTd1 = {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
                                              "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
inline const std::vector<std::string> kMrvA = {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                               "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"};
inline const std::vector<std::string> kMrvB = {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<",
                                               "L8988901C4XXX4009078F9612109<<<<<<<<"};

// A three-line "CR" zone with every check digit right: document number, the
// extra checked field "AB", expiry 300101, sex M, birth 800101, the optional
// data 2 on line 2 and the composite.
inline std::vector<std::string> crZoneWithChecks()
{
    std::string r1 = "CRE12345678";
    r1 += icaoCheckDigit("E12345678");
    r1 += "AB";
    r1 += icaoCheckDigit("AB");
    r1 += "300101";
    r1 += icaoCheckDigit("300101");
    r1 += "M800101";
    r1 += icaoCheckDigit("800101");
    std::string r2 = std::string(18, '<') + "1123456789";
    r2 += icaoCheckDigit(r2.substr(19, 9));
    r2 += icaoCheckDigit(r1.substr(2, 10) + r1.substr(12, 3) + r1.substr(15, 7) + r1.substr(23, 7) +
                         r2.substr(19, 10));
    return {r1, r2, "ZHANG<<SAN" + std::string(20, '<')};
}
