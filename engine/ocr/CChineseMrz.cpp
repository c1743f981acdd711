/*
 * Checks the Chinese travel-document MRZ layouts and turns 16 name characters into four 16-bit
 * codes. The constructor points at up to three rows and allocates the validator record. Validate
 * picks a layout from the first characters of row 0 and runs RunLayout, which verifies each
 * field's check digit, then a final digit over the collected ones, and copies the name field into
 * the validator's output. DecodeCharacters reads that output in four groups of four. Validate must
 * run first: m_kind starts at 255, and DecodeCharacters does nothing while it is 255.
 */
#include "CChineseMrz.h"

#include "MrzCheckDigits.h"
#include "MrzFormatRecord.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kNoCheck = -1;
constexpr int32_t kEndOfRow = -2;
// Only the first ten verified digits enter the final check; any further ones are dropped.
constexpr int kMaxCollected = 10;
constexpr int kOutputLength = 16;

struct ChineseEntry {
    int32_t start;
    int32_t length;
    int32_t checkPosition; // -1: no check digit; -2: end of the row's entries
    int32_t copy;          // 1: copy the field into the output
};

// Three rows of up to five entries; each row's list ends at its first kEnd, or after five entries.
struct ChineseLayout {
    ChineseEntry rows[3][5];
};

constexpr ChineseEntry kEnd = {0, 0, kEndOfRow, 0};

// Rows from the first MRZ line, positions from 0.
constexpr ChineseLayout kLayouts[4] = {
    // 0: 'C' not followed by 'R'
    {{{kEnd},
      {{0, 6, 6, 0}, {8, 6, 14, 0}, kEnd},
      {kEnd}}},
    // 1: "CR"
    {{{{2, 9, 11, 0}, {2, 12, 14, 0}, {15, 6, 21, 0}, {23, 6, 29, 0}, kEnd},
      {{0, 16, kNoCheck, 1}, {19, 9, 28, 0}, kEnd},
      {kEnd}}},
    // 2: 'P' with issuing state "CHN"
    {{{kEnd},
      {{28, 12, kNoCheck, 1}, kEnd},
      {kEnd}}},
    // 3: 'A', 'D', 'T', 'W'
    {{{{5, 16, kNoCheck, 1}, kEnd},
      {kEnd},
      {kEnd}}},
};

} // namespace

CChineseMrz::CChineseMrz(const char* rows, int count)
{
    if (rows == nullptr || count < 0)
        count = 0;
    if (count > 3)
        count = 3;
    for (int i = 0; i < count; ++i)
        m_rows[i] = rows + kMrzRowBytes * i;
    // With nothrow the validator is null when allocation fails; Validate then reports kind 255 and
    // Output gives null.
    m_validator.reset(new (std::nothrow) ChineseMrzValidator);
    if (m_validator) {
        // Every output character starts as '<', so a layout that copies fewer than 16 leaves '<'
        // there, and DecodeCharacters gives code 0 for that group.
        std::memset(m_validator->output, '<', sizeof(m_validator->output));
        m_validator->validMark = 0;
        m_validator->rowCount = count;
    }
}

CChineseMrz::~CChineseMrz() = default;

int CChineseMrz::RowLength(int row) const
{
    if (row < 0 || row >= 3 || m_rows[row] == nullptr)
        return 0;
    // strnlen stops at kMrzRowBytes, since a full row need not end in a zero.
    return static_cast<int>(strnlen(m_rows[row], kMrzRowBytes));
}

char CChineseMrz::RowChar(int row, int position) const
{
    if (row < 0 || row >= 3 || m_rows[row] == nullptr || position < 0 || position >= kMrzRowBytes)
        return 0;
    return m_rows[row][position];
}

bool CChineseMrz::RunLayout(int layout)
{
    const uint8_t* weights = mrzWeights();
    char collected[kMaxCollected];
    int collectedCount = 0;
    for (int row = 0; row < 3; ++row) {
        for (const ChineseEntry& entry : kLayouts[layout].rows[row]) {
            if (entry.checkPosition == kEndOfRow)
                break;
            char field[kMrzRowBytes];
            for (int i = 0; i < entry.length; ++i)
                field[i] = RowChar(row, entry.start + i);
            if (entry.checkPosition != kNoCheck) {
                const int value = mrzCheckValue(weights, field, entry.length);
                // Exactly the digit: here a '<' does not stand for 0.
                if (value < 0 || RowChar(row, entry.checkPosition) != '0' + value)
                    return false;
                // The verified digit is kept for the final check over all of the layout's digits.
                if (collectedCount < kMaxCollected)
                    collected[collectedCount++] = static_cast<char>('0' + value);
            }
            if (entry.copy == 1) {
                // The output is cleared before each copy; a 12-character copy (layout 2) leaves
                // positions 12 to 15 as '<', so the fourth code is 0.
                std::memset(m_validator->output, '<', kOutputLength);
                const int length = entry.length < kOutputLength ? entry.length : kOutputLength;
                std::memcpy(m_validator->output, field, length);
            }
        }
    }
    // The final digit is row 1's last character before its zero or its byte limit, and an empty
    // row 1 fails. Layout 0 compares it with the check value of the digits at row 1 positions 6
    // and 14.
    const int last = RowLength(1) - 1;
    if (last < 0)
        return false;
    return mrzCheckValue(weights, collected, collectedCount) == RowChar(1, last) - '0';
}

uint8_t CChineseMrz::Validate()
{
    if (!m_validator) {
        m_kind = 255;
        return m_kind;
    }
    // Reset on every call, so a repeated Validate never keeps an earlier pass.
    m_validator->validMark = 0;
    if (m_validator->rowCount < 2) {
        m_kind = 0;
        return m_kind;
    }
    const char c0 = RowChar(0, 0);
    const char c1 = RowChar(0, 1);
    // Order matters: 'C' followed by anything but 'R' takes layout 0, so only "CR" reaches layout
    // 1.
    if (c0 == 'A' || c0 == 'D' || c0 == 'T' || c0 == 'W') {
        // Layout 3 has no check-digit entries, and its result is ignored. The run only copies row
        // 0 positions 5 to 20 into the output, and the document counts as valid.
        RunLayout(3);
        m_validator->validMark = 1;
        m_kind = 3;
    } else if (c0 == 'C' && c1 != 'R') {
        m_validator->validMark = RunLayout(0) ? 1 : 0;
        m_kind = 1;
    } else if (c0 == 'C') {
        m_validator->validMark = RunLayout(1) ? 1 : 0;
        m_kind = 2;
    } else if (c0 == 'P' && RowChar(0, 2) == 'C' && RowChar(0, 3) == 'H' && RowChar(0, 4) == 'N') {
        // Likewise ignored: the run copies row 1 positions 28 to 39.
        RunLayout(2);
        m_validator->validMark = 1;
        m_kind = 0;
    } else {
        m_kind = 255;
    }
    return m_kind;
}

void CChineseMrz::DecodeCharacters()
{
    if (m_kind == 255 || !m_validator)
        return;
    const char* out = m_validator->output;
    for (int g = 0; g < 4; ++g) {
        const unsigned char* c = reinterpret_cast<const unsigned char*>(out + 4 * g);
        // A group holding any '<' gives code 0.
        if (std::memchr(c, '<', 4) != nullptr) {
            m_codes[g] = 0;
        } else if (c[0] > '9') {
            unsigned code = 0;
            for (int k = 0; k < 4; ++k)
                code |= static_cast<unsigned>(static_cast<uint8_t>(c[k] - 'A')) << (12 - 4 * k);
            m_codes[g] = static_cast<uint16_t>(code);
        } else {
            // Digit groups: the two-digit zone and position are each offset by 0xA0 into the high
            // and low byte, so "1638" gives 0xB0C6.
            const int zone = (c[0] - '0') * 10 + (c[1] - '0');
            const int position = (c[2] - '0') * 10 + (c[3] - '0');
            const unsigned high = static_cast<unsigned>(0xA0 + zone) & 0xFF;
            const unsigned low = static_cast<unsigned>(0xA0 + position) & 0xFF;
            m_codes[g] = static_cast<uint16_t>((high << 8) | low);
        }
    }
}
