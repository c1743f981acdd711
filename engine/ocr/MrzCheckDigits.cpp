/*
 * Computes MRZ check values and verifies a format record against up to three text rows. Each field
 * is copied out of the rows and checked against its check character, and an optional composite
 * text is assembled from segments and checked against its own check character. verifyMrzFormat
 * runs these steps in order and writes every result into the record. All row reads go through
 * mrzRowChar, which gives 0 outside the rows, so an out-of-range field never reads past a row.
 */
#include "MrzCheckDigits.h"

#include "MrzFieldCharacters.h"

#include <cstring>

namespace {
constexpr uint8_t kWeights[3] = {7, 3, 1};
}

const uint8_t* mrzWeights()
{
    return kWeights;
}

int mrzCharValue(char c)
{
    const int code = static_cast<unsigned char>(c);
    // '<' must be caught first: at code 60 it would otherwise fall through to code - 55 and count
    // 5.
    if (code == '<')
        return 0;
    if (code < '0')
        return -1;
    // Any code from '0' up that is not a digit counts code - 55, e.g. 'A' (65) gives 10 and 'Z'
    // (90) gives 35.
    return code - '0' <= 9 ? code - '0' : code - 55;
}

bool mrzWeighAlike(char a, char b)
{
    // Values with equal remainders mod 10 give equal terms under any weight in a sum taken mod 10,
    // e.g. 'A' (10) and '0' (0).
    return mrzCharValue(a) % 10 == mrzCharValue(b) % 10;
}

int mrzCheckValue(const uint8_t* weights, const char* text, int length)
{
    int sum = 0;
    for (int i = 0; i < length; ++i) {
        const int value = mrzCharValue(text[i]);
        if (value < 0)
            return -1;
        // Example: "123" sums 1*7 + 2*3 + 3*1 = 16, giving 6; an empty text gives 0.
        sum += value * weights[i % 3];
    }
    return sum % 10;
}

bool mrzCheckCharPasses(int checkValue, char checkChar)
{
    if (checkValue < 0)
        return false;
    // A filler check character stands for zero only.
    if (checkChar == '<')
        return checkValue == 0;
    return checkChar == '0' + checkValue;
}

char mrzRowChar(const MrzRows& rows, int n, int line, int position)
{
    if (line < 0 || line >= n || line >= 3 || position < 0 || position >= rows.length[line])
        return 0;
    return rows.row[line][position];
}

int checkMrzField(const uint8_t* weights, const MrzRows& rows, int n, MrzFieldDescriptor& field)
{
    std::memset(field.text, 0, sizeof(field.text));
    // The text and its check character must fit the 80-byte buffer.
    if (field.length < 0 || field.length >= kMrzRowBytes || field.start < 0) {
        field.checkResult = 0;
        return 0;
    }
    for (int i = 0; i < field.length; ++i)
        field.text[i] = mrzRowChar(rows, n, field.line, field.start + i);
    if (field.checkPosition == kMrzNoCheck) {
        field.text[field.length] = static_cast<char>(kMrzNoCheckChar);
        field.checkResult = 1;
        return 1;
    }
    const char checkChar = mrzRowChar(rows, n, field.line, field.checkPosition);
    // The check character is stored just after the text in the buffer, but the sum covers only the
    // first length characters.
    field.text[field.length] = checkChar;
    field.checkResult =
        mrzCheckCharPasses(mrzCheckValue(weights, field.text, field.length), checkChar) ? 1 : 0;
    return field.checkResult;
}

bool buildMrzComposite(const MrzRows& rows, int n, MrzFormatRecord& format)
{
    MrzFieldDescriptor& composite = format.composite;
    std::memset(composite.text, 0, sizeof(composite.text));
    composite.length = 0;
    format.compositeCheckChar = 0;
    bool fits = true;
    const int count = format.compositeSegmentCount < kMrzMaxCompositeSegments
                          ? format.compositeSegmentCount
                          : kMrzMaxCompositeSegments;
    for (int s = 0; s < count; ++s) {
        const MrzCompositeSegment& segment = format.compositeSegments[s];
        // A segment with a check position supplies the composite check character instead of text;
        // a later such segment overrides an earlier one.
        if (segment.checkPosition != -1) {
            format.compositeCheckChar =
                static_cast<unsigned char>(mrzRowChar(rows, n, segment.line, segment.checkPosition));
            continue;
        }
        // An oversized segment marks the composite as not fitting, but the later segments and the
        // check character are still read.
        if (segment.length < 0 || segment.length > kMrzRowBytes - composite.length) {
            fits = false;
            continue;
        }
        for (int i = 0; i < segment.length; ++i)
            composite.text[composite.length + i] =
                mrzRowChar(rows, n, segment.line, segment.start + i);
        composite.length += segment.length;
    }
    return fits;
}

int checkMrzComposite(const uint8_t* weights, MrzFieldDescriptor& composite, char checkChar)
{
    composite.checkResult =
        mrzCheckCharPasses(mrzCheckValue(weights, composite.text, composite.length), checkChar) ? 1
                                                                                                : 0;
    return composite.checkResult;
}

namespace {

// A zone holds letters, digits and '<' only (mrzIsZoneCharacter); the
// post-processing leaves '>' in its last row and '*' where a character was
// refused. Anything else the classifier knows is no character of a zone,
// even where no field of the format covers it.
bool rowsHoldZoneCharacters(const MrzRows& rows, int n)
{
    for (int line = 0; line < n && line < 3; ++line)
        for (int i = 0; rows.row[line] != nullptr && i < rows.length[line]; ++i) {
            const char c = rows.row[line][i];
            if (!mrzIsZoneCharacter(c) && c != '>' && c != '*')
                return false;
        }
    return true;
}

} // namespace

bool verifyMrzFormat(const uint8_t* weights, const MrzRows& rows, int n, MrzFormatRecord& format)
{
    // An unset format is refused without any of its results being written.
    if (format.id == -1)
        return false;
    // Rows holding other characters fail before any field is checked, so the field texts and
    // results are left as they were.
    if (!rowsHoldZoneCharacters(rows, n)) {
        format.composite.checkResult = 0;
        return false;
    }
    const int fields = format.fieldCount < kMrzMaxFields ? format.fieldCount : kMrzMaxFields;
    // The fields are checked before the composite, so their texts and results are filled even when
    // the composite gives the verdict.
    for (int f = 0; f < fields; ++f)
        checkMrzField(weights, rows, n, format.fields[f]);
    // A field holding what its kind may not hold fails whatever its sums say.
    const bool charactersAllowed = checkMrzFieldCharacters(weights, rows, n, format);
    if (format.compositeSegmentCount > 0) {
        if (!buildMrzComposite(rows, n, format)) {
            format.composite.checkResult = 0;
            return false;
        }
        // With no check segment the check character stays 0, which never passes.
        const char checkChar = static_cast<char>(format.compositeCheckChar);
        // A passing composite still fails when mrzCheckCharAllowed rejects the check character for
        // the composite text.
        if (checkMrzComposite(weights, format.composite, checkChar) == 1 &&
            !mrzCheckCharAllowed(checkChar, format.composite.text, format.composite.length))
            format.composite.checkResult = 0;
        return format.composite.checkResult == 1 && charactersAllowed;
    }
    // Without a composite, the verdict is every field's result as left after the character check,
    // and it is copied into the composite's result.
    bool allFields = true;
    for (int f = 0; f < fields; ++f)
        if (format.fields[f].checkResult != 1)
            allFields = false;
    format.composite.checkResult = allFields ? 1 : 0;
    return allFields;
}
