#include "MrzDoubtfulCharacters.h"

#include "MrzCheckDigits.h"
#include "MrzFieldCharacters.h"
#include "MrzFormats.h"
#include "MrzOcrState.h"

#include <cstring>

namespace {

struct Segment {
    int line;
    int start;
    int length;
};

// A check over the text: the positions it sums (in segments), its check
// character's place, whether it holds and how many doubtful characters it
// covers.
struct Check {
    Segment segments[kMrzMaxCompositeSegments];
    int segmentCount;
    int checkLine;
    int checkPosition;
    bool holds;
    int doubts;
};

constexpr int kMaxChecks = kMrzMaxFields + 1;
constexpr int kMaxAlternatives = kMrzMaxRivals + 1;

struct Zone {
    int rows;
    const MrzFormatRecord* format;
    Check checks[kMaxChecks];
    int checkCount;
};

char textAt(int line, int position)
{
    return g_MrzOcr.text[line][position];
}

bool covers(const Check& check, int line, int position)
{
    if (line == check.checkLine && position == check.checkPosition)
        return true;
    for (int s = 0; s < check.segmentCount; ++s) {
        const Segment& g = check.segments[s];
        if (line == g.line && position >= g.start && position < g.start + g.length)
            return true;
    }
    return false;
}

// Whether the zone's format allows the character at the position: in its
// field, the field's kind (MrzFieldCharacters.h) with the character in place;
// at a check position, a digit or '<'; elsewhere any character of the zone.
bool allowedAt(const Zone& zone, int line, int position, char c)
{
    if (zone.format == nullptr)
        return true;
    const int fields = zone.format->fieldCount < kMrzMaxFields ? zone.format->fieldCount : kMrzMaxFields;
    for (int f = 0; f < fields; ++f) {
        const MrzFieldDescriptor& d = zone.format->fields[f];
        if (d.line != line)
            continue;
        if (d.checkPosition == position)
            return mrzIsDigit(c) || c == '<';
        if (position < d.start || position >= d.start + d.length || d.length >= kMrzRowBytes ||
            d.start + d.length > kMrzRowBytes)
            continue;
        char text[kMrzRowBytes];
        std::memcpy(text, &g_MrzOcr.text[line][d.start], static_cast<size_t>(d.length));
        text[position - d.start] = c;
        return mrzFieldTextAllowed(d.fieldType, text, d.length, zone.rows);
    }
    return true;
}

// The characters the position may hold instead of its text: what it was read
// as and its rivals, other than the text itself and allowed where they stand.
int alternativesOf(const Zone& zone, int line, int position, uint8_t* out)
{
    const char c = textAt(line, position);
    const MrzTextDoubt& doubt = g_MrzOcr.doubts[line][position];
    if (doubt.rivals[0] == 0 || c == '*' || c == 0)
        return 0;
    uint8_t candidates[kMaxAlternatives] = {doubt.read};
    std::memcpy(candidates + 1, doubt.rivals, sizeof doubt.rivals);
    int count = 0;
    for (uint8_t k : candidates) {
        if (k == 0 || k == static_cast<uint8_t>(c) || !allowedAt(zone, line, position, static_cast<char>(k)))
            continue;
        bool seen = false;
        for (int i = 0; i < count; ++i)
            seen = seen || out[i] == k;
        if (!seen)
            out[count++] = k;
    }
    return count;
}

bool inDoubt(const Zone& zone, int line, int position)
{
    uint8_t alternatives[kMaxAlternatives];
    return alternativesOf(zone, line, position, alternatives) > 0;
}

// Whether the check holds over the text, and how many doubtful characters it
// covers.
void evaluate(const Zone& zone, Check& check)
{
    char text[kMrzRowBytes * 2] = {};
    int length = 0;
    check.holds = false;
    check.doubts = 0;
    if (check.checkLine < 0 || check.checkLine >= zone.rows || check.checkPosition < 0 ||
        check.checkPosition >= kMrzRowBytes)
        return;
    for (int s = 0; s < check.segmentCount; ++s) {
        const Segment& g = check.segments[s];
        if (g.line < 0 || g.line >= zone.rows || g.start < 0 || g.length < 0 || g.start + g.length > kMrzRowBytes ||
            length + g.length > static_cast<int>(sizeof(text)))
            return;
        for (int i = 0; i < g.length; ++i) {
            text[length++] = textAt(g.line, g.start + i);
            if (inDoubt(zone, g.line, g.start + i))
                ++check.doubts;
        }
    }
    if (inDoubt(zone, check.checkLine, check.checkPosition))
        ++check.doubts;
    check.holds = mrzCheckCharPasses(mrzCheckValue(mrzWeights(), text, length),
                                     textAt(check.checkLine, check.checkPosition));
}

// The field check digits and the composite check of the format.
int checksOf(const MrzFormatRecord& format, Check* checks)
{
    int count = 0;
    const int fields = format.fieldCount < kMrzMaxFields ? format.fieldCount : kMrzMaxFields;
    for (int f = 0; f < fields; ++f) {
        const MrzFieldDescriptor& d = format.fields[f];
        if (d.checkPosition == kMrzNoCheck)
            continue;
        Check& c = checks[count++];
        c = Check{};
        c.segments[0] = {d.line, d.start, d.length};
        c.segmentCount = 1;
        c.checkLine = d.line;
        c.checkPosition = d.checkPosition;
    }
    const int segments = format.compositeSegmentCount < kMrzMaxCompositeSegments ? format.compositeSegmentCount
                                                                                 : kMrzMaxCompositeSegments;
    if (segments > 0) {
        Check& c = checks[count];
        c = Check{};
        c.checkLine = -1;
        for (int s = 0; s < segments; ++s) {
            const MrzCompositeSegment& g = format.compositeSegments[s];
            if (g.checkPosition != -1) {
                c.checkLine = g.line;
                c.checkPosition = g.checkPosition;
            } else {
                c.segments[c.segmentCount++] = {g.line, g.start, g.length};
            }
        }
        if (c.checkLine >= 0)
            ++count;
    }
    return count;
}

// Whether a check tells the two characters apart: every weight (7, 3, 1) is
// prime to 10, so it does when their values differ mod 10.
bool told(char a, char b)
{
    const int va = mrzCharValue(a);
    const int vb = mrzCharValue(b);
    return va >= 0 && vb >= 0 && (va - vb) % 10 != 0;
}

// A doubtful character is settled when its field allows none of its
// alternatives, or when checks cover it, all of them hold, it is the only
// doubtful character of each, and they tell it from every alternative.
bool settled(const Zone& zone, int line, int position, const uint8_t* alternatives, int count)
{
    if (count == 0)
        return true;
    for (int k = 0; k < count; ++k)
        if (!told(textAt(line, position), static_cast<char>(alternatives[k])))
            return false;
    bool covered = false;
    for (int k = 0; k < zone.checkCount; ++k) {
        const Check& check = zone.checks[k];
        if (!covers(check, line, position))
            continue;
        if (!check.holds || check.doubts != 1)
            return false;
        covered = true;
    }
    return covered;
}

} // namespace

int RefuseDoubtfulCharacters(int rows)
{
    if (rows < 1)
        return 0;
    Zone zone{};
    zone.rows = rows > kMrzMaxRows ? kMrzMaxRows : rows;
    zone.format = zone.rows <= 3 ? mrzFormatOfRows(g_MrzOcr.text, zone.rows) : nullptr;
    if (zone.format != nullptr) {
        zone.checkCount = checksOf(*zone.format, zone.checks);
        for (int k = 0; k < zone.checkCount; ++k)
            evaluate(zone, zone.checks[k]);
    }
    // Every decision is taken on the text as read; the refusals follow.
    bool refuse[kMrzMaxRows][kMrzRowBytes] = {};
    int refused = 0;
    for (int r = 0; r < zone.rows; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length; ++i) {
            uint8_t alternatives[kMaxAlternatives];
            const int count = alternativesOf(zone, r, i, alternatives);
            if (!settled(zone, r, i, alternatives, count)) {
                refuse[r][i] = true;
                ++refused;
            }
        }
    }
    for (int r = 0; r < zone.rows; ++r)
        for (int i = 0; i < kMrzRowBytes; ++i)
            if (refuse[r][i])
                g_MrzOcr.text[r][i] = '*';
    return refused;
}
