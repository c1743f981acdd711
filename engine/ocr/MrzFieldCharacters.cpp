#include "MrzFieldCharacters.h"

#include <cstring>

namespace {

bool isLetterOrFiller(char c)
{
    return mrzIsLetter(c) || c == '<';
}

bool isMrzCharacter(char c)
{
    return mrzIsLetter(c) || mrzIsDigit(c) || c == '<';
}

bool allOf(const char* text, int length, bool (*allowed)(char))
{
    for (int i = 0; i < length; ++i)
        if (!allowed(text[i]))
            return false;
    return true;
}

bool isFiller(char c)
{
    return c == '<';
}

// YYMMDD: each pair two digits, or "<<" for a part that is unknown. A month
// above 12 or a day past its month's end cannot be (two date digits that
// differ by 5 swap without changing the check digit); 00 stands for an unknown
// month or day, as some issuers print it. The century is not in the zone, so
// 29 February passes in every year divisible by 4 and when the year is unknown.
bool dateAllowed(const char* text, int length)
{
    int part[3] = {-1, -1, -1}; // year, month, day; -1 when unknown
    for (int i = 0; i < length; i += 2) {
        const bool unknown = text[i] == '<' && (i + 1 == length || text[i + 1] == '<');
        const bool known = mrzIsDigit(text[i]) && (i + 1 == length || mrzIsDigit(text[i + 1]));
        if (!unknown && !known)
            return false;
        if (known && i + 1 < length && i / 2 < 3)
            part[i / 2] = (text[i] - '0') * 10 + (text[i + 1] - '0');
    }
    static const int kDaysIn[13] = {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = part[0], month = part[1], day = part[2];
    if (month > 12)
        return false;
    const int lastDay = month == 2 && year >= 0 && year % 4 != 0 ? 28 : kDaysIn[month < 0 ? 0 : month];
    return day <= lastDay;
}

bool sexAllowed(char c)
{
    return c == 'M' || c == 'F' || c == 'X' || c == '<';
}

bool documentCodeAllowed(const char* text, int length, int lineCount)
{
    return length > 0 && mrzIsLetter(text[0]) &&
           allOf(text + 1, length - 1, lineCount == 1 ? isMrzCharacter : isLetterOrFiller);
}

// The optional data that carries the rest of a long document number: the first
// one without a check digit of its own behind the number's check position on
// its line.
const MrzFieldDescriptor* continuation(const MrzFormatRecord& format, const MrzFieldDescriptor& number)
{
    const int count = format.fieldCount < kMrzMaxFields ? format.fieldCount : kMrzMaxFields;
    for (int f = 0; f < count; ++f) {
        const MrzFieldDescriptor& d = format.fields[f];
        if (d.fieldType == MrzOptionalData && d.line == number.line && d.checkPosition == kMrzNoCheck &&
            d.start > number.checkPosition)
            return &d;
    }
    return nullptr;
}

} // namespace

bool mrzFieldTextAllowed(int fieldType, const char* text, int length, int lineCount)
{
    if (length < 0)
        return false;
    switch (fieldType) {
    case MrzDateOfBirth:
    case MrzDateOfExpiry:
        return dateAllowed(text, length);
    case MrzSurname:
    case MrzGivenNames:
    case MrzIssuingState:
    case MrzNationality:
        return allOf(text, length, isLetterOrFiller);
    case MrzSex:
        return allOf(text, length, sexAllowed);
    case MrzDocumentCode:
        return documentCodeAllowed(text, length, lineCount);
    default:
        return allOf(text, length, isMrzCharacter);
    }
}

bool mrzCheckCharAllowed(char checkChar, const char* text, int length)
{
    if (mrzIsDigit(checkChar))
        return true;
    return checkChar == '<' && length >= 0 && allOf(text, length, isFiller);
}

bool mrzLongDocumentNumberHolds(const uint8_t* weights, const MrzRows& rows, int n,
                                const MrzFormatRecord& format, const MrzFieldDescriptor& field)
{
    if (field.fieldType != MrzDocumentNumber || format.compositeSegmentCount <= 0 ||
        field.checkPosition == kMrzNoCheck || field.length <= 0 || field.length >= kMrzRowBytes ||
        mrzRowChar(rows, n, field.line, field.checkPosition) != '<')
        return false;
    const MrzFieldDescriptor* rest = continuation(format, field);
    if (rest == nullptr)
        return false;
    // The whole number: the field, full, then the continuation up to its check
    // digit, which the first '<' follows.
    char number[kMrzRowBytes];
    int length = 0;
    for (int i = 0; i < field.length; ++i) {
        const char c = mrzRowChar(rows, n, field.line, field.start + i);
        if (!mrzIsLetter(c) && !mrzIsDigit(c))
            return false;
        number[length++] = c;
    }
    int end = 0; // the first '<' of the continuation
    while (end < rest->length && mrzRowChar(rows, n, rest->line, rest->start + end) != '<')
        ++end;
    if (end < 2 || end == rest->length || length + end - 1 > kMrzRowBytes)
        return false;
    for (int i = 0; i < end - 1; ++i)
        number[length++] = mrzRowChar(rows, n, rest->line, rest->start + i);
    const char check = mrzRowChar(rows, n, rest->line, rest->start + end - 1);
    return mrzIsDigit(check) && mrzCheckCharPasses(mrzCheckValue(weights, number, length), check);
}

bool checkMrzFieldCharacters(const uint8_t* weights, const MrzRows& rows, int n, MrzFormatRecord& format)
{
    bool allowed = true;
    const int count = format.fieldCount < kMrzMaxFields ? format.fieldCount : kMrzMaxFields;
    for (int f = 0; f < count; ++f) {
        MrzFieldDescriptor& field = format.fields[f];
        if (field.length < 0 || field.length >= kMrzRowBytes)
            continue; // checkMrzField has failed it already
        bool fits = mrzFieldTextAllowed(field.fieldType, field.text, field.length, n);
        if (fits && field.checkPosition != kMrzNoCheck) {
            const char checkChar = field.text[field.length];
            fits = mrzCheckCharAllowed(checkChar, field.text, field.length) ||
                   mrzLongDocumentNumberHolds(weights, rows, n, format, field);
        }
        if (!fits) {
            field.checkResult = 0;
            allowed = false;
        }
    }
    return allowed;
}
