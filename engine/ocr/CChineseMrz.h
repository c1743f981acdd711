// Check digits of the Chinese travel-document layouts and the holder's name
// written in the MRZ as 16 characters, decoded into four 16-bit GB 2312 codes.
// Made, validated, decoded and destroyed by the decode driver for one decode.
#pragma once

#include <cstdint>
#include <memory>

struct ChineseMrzValidator {
    char output[16]; // the 16 name characters, '<' until a layout copies a field
    int32_t validMark;
    int32_t rowCount;
};

class CChineseMrz {
public:
    // rows: up to three rows of 80 bytes, one after the other (row i at
    // rows + 80 i); count is held to 0..3.
    CChineseMrz(const char* rows, int count);
    ~CChineseMrz();

    CChineseMrz(const CChineseMrz&) = delete;
    CChineseMrz& operator=(const CChineseMrz&) = delete;

    // The kind: 3 for 'A', 'D', 'T', 'W'; 1 for 'C' not followed by 'R'; 2 for
    // "CR"; 0 for 'P' with "CHN" (and for fewer than two rows); 255 for any
    // other document, and when there is no validator.
    uint8_t Validate();

    // The four name codes from the 16 output characters; nothing for kind 255.
    void DecodeCharacters();

    bool IsValid() const { return m_validator && m_validator->validMark != 0; }
    uint8_t Kind() const { return m_kind; }
    const uint16_t* Codes() const { return m_codes; }
    const char* Output() const { return m_validator ? m_validator->output : nullptr; }

private:
    bool RunLayout(int layout);
    // A row's character, 0 beyond its 80 bytes or the rows given.
    char RowChar(int row, int position) const;
    int RowLength(int row) const;

    const char* m_rows[3] = {nullptr, nullptr, nullptr};
    uint16_t m_codes[4] = {0, 0, 0, 0};
    std::unique_ptr<ChineseMrzValidator> m_validator;
    uint8_t m_kind = 255;
};
