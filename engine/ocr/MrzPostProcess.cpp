#include "MrzPostProcess.h"

#include "MrzCalendar.h"
#include "MrzDoubtfulCharacters.h"
#include "MrzFieldCharacters.h"
#include "MrzFormats.h"
#include "MrzOcrLog.h"
#include "MrzOcrState.h"
#include "MrzReadCharacters.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxErrors = 20;

char boxChar(int row, int position)
{
    return static_cast<char>(g_MrzOcr.rowTable.boxes[row][position].character);
}

const MrzCharBox& box(int row, int position)
{
    return g_MrzOcr.rowTable.boxes[row][position];
}

char* textRow(int row)
{
    return g_MrzOcr.text[row];
}

// Text row = the characters of a row of the row table, and their doubts.
void copyRowToText(int row, int textRowNumber)
{
    char* text = textRow(textRowNumber);
    MrzTextDoubt* doubts = g_MrzOcr.doubts[textRowNumber];
    std::memset(text, 0, kMrzRowBytes);
    std::memset(doubts, 0, sizeof(g_MrzOcr.doubts[0]));
    const int count = mrzRowChars(row);
    for (int i = 0; i < count; ++i) {
        text[i] = boxChar(row, i);
        doubts[i].read = box(row, i).character;
        std::memcpy(doubts[i].rivals, box(row, i).rivals, sizeof doubts[i].rivals);
        doubts[i].nearest = box(row, i).nearest;
        doubts[i].nearlyRead = box(row, i).nearlyRead;
        doubts[i].box = static_cast<uint16_t>(1 + row * kMrzMaxRowChars + i);
    }
}

void copyRowToText(int row)
{
    copyRowToText(row, row);
}

void clearTextRow(int row)
{
    std::memset(textRow(row), 0, kMrzRowBytes);
    std::memset(g_MrzOcr.doubts[row], 0, sizeof(g_MrzOcr.doubts[0]));
}

void fixRange(char* text, int first, int last, char (*fix)(char))
{
    for (int i = first; i <= last && i < kMrzRowBytes; ++i)
        text[i] = fix(text[i]);
}

bool isLeapYear(int year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int digitsValue(int row, int first, int count)
{
    int value = 0;
    for (int i = first; i < first + count; ++i)
        value = value * 10 + (boxChar(row, i) - '0');
    return value;
}

// Whether the rejects ending at position last follow a '<': they stand among
// the fillers. Rejects right after the name's last letter are that letter's
// place, never fillers: made '<' they would cut the name, and a name has no
// check digit to tell.
bool rejectsFollowFiller(const char* text, int last)
{
    int i = last;
    while (i >= 0 && text[i] == '*')
        --i;
    return i >= 0 && text[i] == '<';
}

// Whether the reject at the position of text row 0 was nearly read as a
// character other than '<' (MrzClassify.h): a '1' or a '0' of other printers
// that the prototypes just missed, a check digit after the fillers, is no
// filler; the checks may give it back (MrzDoubtfulCharacters.h).
bool nearlyReadAsOther(int position)
{
    const MrzTextDoubt& d = g_MrzOcr.doubts[0][position];
    return d.nearlyRead && d.nearest != 0 && d.nearest != '<';
}

void repairTrailingFiller()
{
    char* text = textRow(0);
    const int length = mrzRowChars(0);
    for (int i = length - 1; i >= 2 && (text[i] == '<' || text[i] == '*'); --i)
        if (text[i] == '<' && text[i - 1] == '*' && rejectsFollowFiller(text, i - 1) && !nearlyReadAsOther(i - 1))
            text[i - 1] = '<';
    if (length >= 2 && text[length - 1] == '*' && text[length - 2] == '<' && !nearlyReadAsOther(length - 1))
        text[length - 1] = '<';
}

// Whether the character at the position of a text row was read in doubt with
// a digit among its rivals.
bool digitRivalAt(int row, int position)
{
    for (uint8_t k : g_MrzOcr.doubts[row][position].rivals)
        if (mrzIsDigit(static_cast<char>(k)))
            return true;
    return false;
}

// The digit fix over positions first..last of a text row, but a letter the
// fix would reject that was read in doubt with a digit stays for the checks:
// a '0' taken for a 'G' by its wider limit is given back when the date's
// check and the composite name the '0' (MrzDoubtfulCharacters.h).
void fixDigitsOfRow(int row, int first, int last)
{
    char* text = textRow(row);
    for (int i = first; i <= last && i < kMrzRowBytes; ++i) {
        const char fixed = mrzDigitFix(text[i]);
        if (fixed != '*' || text[i] == '*' || !digitRivalAt(row, i))
            text[i] = fixed;
    }
}

void fixPassportRows()
{
    char* row0 = textRow(0);
    fixRange(row0, 0, mrzRowChars(0) - 1, mrzLetterFix);
    char* row1 = textRow(1);
    fixRange(row1, 10, 12, mrzLetterFix);
    fixDigitsOfRow(1, 13, 19);
    fixDigitsOfRow(1, 21, 27);
    fixDigitsOfRow(1, 42, 43);
}

void fixPlusSigns(int rows)
{
    for (int r = 0; r < rows; ++r) {
        char* text = textRow(r);
        const int length = mrzRowChars(r);
        for (int i = 1; i <= length - 2; ++i) {
            if (text[i] != '+')
                continue;
            if (mrzIsDigit(text[i - 1]) && mrzIsDigit(text[i + 1]))
                text[i] = '0';
            else if (mrzIsLetter(text[i - 1]) && mrzIsLetter(text[i + 1]))
                text[i] = 'O';
        }
    }
}

// Counts the rejects (up to 20) and turns a misplaced '>' into one; clears the
// clean mark for either.
int scanRejects(int rows, bool& clean)
{
    int errors = 0;
    for (int r = 0; r < rows && errors < kMaxErrors; ++r) {
        char* text = textRow(r);
        const int length = mrzRowChars(r);
        for (int i = 0; i < length && errors < kMaxErrors; ++i) {
            if (text[i] == '*') {
                ++errors;
                clean = false;
            } else if (text[i] == '>' && !(r == rows - 1 && i != 0)) {
                text[i] = '*';
                clean = false;
            }
        }
    }
    return errors;
}

// Whether the rows fit a format that no check digit verifies (the one-line 9
// and the two-line 6/10 and 6/11 layouts) and hold no digit: a page's printed
// words, its labels ("NUMBER" over "NATIONALITY"), which such a format takes
// as they stand. Every layout without a check digit carries a number.
bool uncheckedWords(int rows)
{
    if (rows < 1 || rows > 3 || mrzFormatOfRows(g_MrzOcr.text, rows) == nullptr)
        return false;
    int32_t lengths[3] = {};
    for (int r = 0; r < rows; ++r)
        lengths[r] = static_cast<int32_t>(strnlen(textRow(r), kMrzRowBytes));
    if (mrzLengthsChecked(lengths, rows))
        return false;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < lengths[r]; ++i)
            if (mrzIsDigit(textRow(r)[i]))
                return false;
    return true;
}

bool applyMrzRules(int rows, bool passportLike, bool clean)
{
    repairTrailingFiller();
    // The passport fixes name the fields of the passport's two rows of 44: a
    // zone of another layout whose first row starts with 'P' (the optional
    // data of a 9/30/30 zone) keeps its digits.
    if (passportLike && textRow(0)[0] == 'P' && strnlen(textRow(0), kMrzRowBytes) == 44)
        fixPassportRows();
    fixPlusSigns(rows);
    RefuseDoubtfulCharacters(rows);
    const int errors = scanRejects(rows, clean);
    for (int r = 0; r < rows; ++r) {
        char* text = textRow(r);
        const int length = mrzRowChars(r);
        for (int i = 0; i < length; ++i) {
            if (text[i] == '@')
                text[i] = '0';
            else if (text[i] == '#')
                text[i] = '*';
        }
    }
    if (!clean && errors < kMaxErrors) {
        for (int r = 0; r < rows; ++r) {
            MrzOcrLog(1, "Errors: ");
            const int length = mrzRowChars(r);
            for (int i = 0; i < length; ++i)
                MrzOcrLog(0, "%c", boxChar(r, i));
        }
    }
    MrzOcrLog(0, "\n");
    return clean;
}

} // namespace

char mrzDigitFix(char c)
{
    switch (c) {
    case '+':
    case '@':
    case 'O':
        return '0';
    case 'A':
    case 'B':
    case 'D':
    case 'G':
    case 'S':
    case 'U':
    case 'Z':
        return '*';
    default:
        return c;
    }
}

char mrzLetterFix(char c)
{
    switch (c) {
    case '+':
    case '0':
        return 'O';
    case '1':
    case '2':
    case '5':
    case '7':
    case '8':
        return '*';
    default:
        return c;
    }
}

bool RepairNineThirtyLayout()
{
    if (mrzRowCount() != 3 || mrzRowChars(0) != 9 || mrzRowChars(1) != 30 || mrzRowChars(2) != 30)
        return false;
    for (int i = 0; i <= 5; ++i)
        if (boxChar(0, i) == '<')
            return false;
    if (boxChar(0, 7) != '<' || boxChar(0, 8) != '<')
        return false;
    if (boxChar(1, 0) != 'F' || boxChar(1, 1) != 'A')
        return false;
    for (int r = 0; r < 3; ++r)
        copyRowToText(r);
    fixRange(textRow(0), 3, 5, mrzDigitFix);
    fixRange(textRow(1), 2, 4, mrzLetterFix);
    char* row1 = textRow(1);
    for (int i = 5; i <= 29; ++i)
        if (row1[i] != '<')
            row1[i] = mrzDigitFix(row1[i]);
    fixRange(textRow(2), 0, 29, mrzLetterFix);
    RefuseDoubtfulCharacters(3);
    return true;
}

bool AcceptNineDigitRow()
{
    if (mrzRowCount() != 1 || mrzRowChars(0) != 9)
        return false;
    for (int i = 0; i < 9; ++i)
        if (!mrzIsDigit(boxChar(0, i)))
            return false;
    copyRowToText(0);
    RefuseDoubtfulCharacters(1);
    return true;
}

bool CheckEightCharCode()
{
    const int rows = mrzRowCount();
    for (int r = 0; r < rows; ++r) {
        if (mrzRowChars(r) == 8) {
            copyRowToText(r, 0);
            if (r != 0)
                clearTextRow(r);
        } else {
            clearTextRow(r);
        }
    }
    RefuseDoubtfulCharacters(rows);
    // The verdict reads row 0 of the row table, wherever the code was.
    if (mrzIsDigit(boxChar(0, 0)) || mrzIsDigit(boxChar(0, 1)))
        return false;
    for (int i = 2; i < 8; ++i)
        if (!mrzIsDigit(boxChar(0, i)))
            return false;
    return true;
}

bool CheckEighteenDigitId()
{
    for (int i = 0; i <= 16; ++i)
        if (!mrzIsDigit(boxChar(0, i)))
            return false;
    const int year = digitsValue(0, 6, 4);
    const char m1 = boxChar(0, 10);
    const char m2 = boxChar(0, 11);
    if (!(m1 == '0' || (m1 == '1' && (m2 == '0' || m2 == '1' || m2 == '2'))))
        return false;
    const int month = digitsValue(0, 10, 2);
    const int day = digitsValue(0, 12, 2);
    static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int days = kDays[month];
    if (m1 == '0' && m2 == '2' && isLeapYear(year))
        days = 29;
    if (day > days)
        return false;
    const MrzDate today = mrzToday();
    if (year > today.year || year < today.year - 100)
        return false;
    if (year == today.year &&
        (month > today.month || (month == today.month && day > today.day)))
        return false;
    static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i <= 16; ++i)
        sum += (boxChar(0, i) - '0') * kWeights[i];
    const int check = (12 - sum % 11) % 11;
    return boxChar(0, 17) == (check == 10 ? 'X' : '0' + check);
}

bool PostProcessMrzText()
{
    std::memset(g_MrzOcr.text, 0, sizeof(g_MrzOcr.text));
    std::memset(g_MrzOcr.doubts, 0, sizeof(g_MrzOcr.doubts));
    if (RepairNineThirtyLayout())
        return true;
    if (AcceptNineDigitRow())
        return true;
    // A lone row of nine characters is the nine-digit layout or nothing: its
    // one-line format has no check digit, so a printed word of nine letters
    // (or a digit read as a letter) would pass the format as it stands.
    if (mrzRowCount() == 1 && mrzRowChars(0) == 9) {
        copyRowToText(0);
        return false;
    }

    const char first = boxChar(0, 0);
    const bool passportLike = first == 'P' || first == 'T' || first == 'V';

    const int rows = mrzRowCount();
    int longest = 0;
    int shortest = kMrzMaxRowChars;
    for (int r = 0; r < rows; ++r) {
        copyRowToText(r);
        const int count = mrzRowChars(r);
        if (count > longest)
            longest = count;
        if (count < shortest)
            shortest = count;
    }

    if (rows == 0 || longest < 5) {
        char* text = textRow(0);
        for (int i = static_cast<int>(strnlen(text, 30)); i < 30; ++i)
            text[i] = '*';
        std::memset(text + 30, 0, kMrzRowBytes - 30);
        return false;
    }

    bool clean = true;
    if ((rows == 1 || rows == 3) && mrzRowChars(0) == 44)
        clean = false;
    if (rows == 2 && shortest == 6 && mrzRowChars(1) < mrzRowChars(0)) {
        char swapped[kMrzRowBytes];
        std::memcpy(swapped, textRow(0), kMrzRowBytes);
        std::memcpy(textRow(0), textRow(1), kMrzRowBytes);
        std::memcpy(textRow(1), swapped, kMrzRowBytes);
        MrzTextDoubt swappedDoubts[kMrzRowBytes];
        std::memcpy(swappedDoubts, g_MrzOcr.doubts[0], sizeof swappedDoubts);
        std::memcpy(g_MrzOcr.doubts[0], g_MrzOcr.doubts[1], sizeof swappedDoubts);
        std::memcpy(g_MrzOcr.doubts[1], swappedDoubts, sizeof swappedDoubts);
        clean = true;
    }

    if (longest == 8)
        return CheckEightCharCode();
    if (longest == 18 && rows == 1)
        return CheckEighteenDigitId();
    return applyMrzRules(rows, passportLike, clean) && !uncheckedWords(rows);
}

void ClearOcrState()
{
    std::memset(g_MrzOcr.text, 0, sizeof(g_MrzOcr.text));
    std::memset(g_MrzOcr.doubts, 0, sizeof(g_MrzOcr.doubts));
    std::memset(&g_MrzOcr.rowTable, 0, sizeof(g_MrzOcr.rowTable));
    ForgetMrzZeroOrOhGlyphs();
}

bool CheckFontOCRB()
{
    const int rows = mrzRowCount();
    g_MrzOcr.rowTable.rowCount = static_cast<uint8_t>(rows);
    int characters = 0;
    int rejects = 0;
    for (int r = 0; r < rows; ++r) {
        const int length = mrzRowChars(r);
        characters += length;
        for (int i = 0; i < length; ++i)
            if (g_MrzOcr.text[r][i] == '*')
                ++rejects;
    }
    return characters / 10 >= rejects;
}

namespace {

// The median distance between neighbouring box centres of a row; 0 for a row
// of fewer than three boxes.
int rowPitch(int r)
{
    const int length = mrzRowChars(r);
    if (length < 3)
        return 0;
    int distances[kMrzMaxRowChars];
    for (int i = 1; i < length; ++i)
        distances[i - 1] = std::abs(box(r, i).centreColumn - box(r, i - 1).centreColumn);
    std::nth_element(distances, distances + (length - 1) / 2, distances + length - 1);
    return distances[(length - 1) / 2];
}

// The mean centre row of a row's boxes.
int rowCentre(int r)
{
    const int length = mrzRowChars(r);
    long sum = 0;
    for (int i = 0; i < length; ++i)
        sum += box(r, i).centreRow;
    return length > 0 ? static_cast<int>(sum / length) : 0;
}

} // namespace

bool MrzRowsEvenlySpaced()
{
    const int rows = mrzRowCount();
    for (int r = 0; r < rows; ++r) {
        const int length = mrzRowChars(r);
        const int pitch = rowPitch(r);
        if (pitch == 0)
            continue;
        const int limit = pitch * 3 / 2;
        for (int i = 1; i < length; ++i)
            if (std::abs(box(r, i).centreColumn - box(r, i - 1).centreColumn) > limit)
                return false;
    }
    for (int r = 1; r < rows; ++r) {
        const int pitch = std::max(rowPitch(r - 1), rowPitch(r));
        if (pitch > 0 && std::abs(rowCentre(r) - rowCentre(r - 1)) > kMrzMaxLineSpacing * pitch)
            return false;
    }
    return true;
}

bool CheckOCRBAlignment()
{
    const int rows = mrzRowCount();
    g_MrzOcr.rowTable.rowCount = static_cast<uint8_t>(rows);
    const int n = mrzRowChars(0);
    if (n < 5)
        return false;
    const int pitch = (box(0, n - 1).centreColumn - box(0, 0).centreColumn) / (n - 1);
    const int limit = (pitch * 3) / 2;
    for (int r = 0; r < rows; ++r) {
        const int length = mrzRowChars(r);
        for (int i = 1; i < length; ++i)
            if (std::abs(box(r, i).centreColumn - box(r, i - 1).centreColumn) > limit)
                return false;
    }
    // Row under row: each box of a lower row, at the positions of the first
    // row, reaches left of or right of the centre of the box above it.
    for (int p = 0; p < n; ++p)
        for (int r = 1; r < rows; ++r) {
            const MrzCharBox& below = box(r, p);
            const int centre = box(r - 1, p).centreColumn;
            if (!(below.left < centre || below.right > centre))
                return false;
        }
    return true;
}
