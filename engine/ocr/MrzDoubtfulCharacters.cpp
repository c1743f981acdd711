#include "MrzDoubtfulCharacters.h"

#include "MrzCheckDigits.h"
#include "MrzClassify.h"
#include "MrzFieldCharacters.h"
#include "MrzFormats.h"
#include "MrzGlyphAgreement.h"
#include "MrzOcrState.h"
#include "MrzReadCharacters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

struct Segment {
    int line;
    int start;
    int length;
};

// A check over the text: the positions it sums (in segments) and its check
// character's place.
struct Check {
    Segment segments[kMrzMaxCompositeSegments];
    int segmentCount;
    int checkLine;
    int checkPosition;
};

constexpr int kMaxChecks = kMrzMaxFields + 1;
constexpr int kMaxAlternatives = kMrzMaxRivals + 1;

// The characters of a zone, which a rejected character may be.
constexpr const char* kZoneCharacters = kMrzZoneCharacters;
constexpr int kMaxOptions = kMrzZoneCharacterCount;
// A zone with more characters in doubt than this is no zone to settle.
constexpr int kMaxUnknowns = 64;
// Readings tried together at most: two rejects of a document number under its
// check and the composite make 37 x 37.
constexpr long kMaxReadings = 4096;

// A character in doubt or rejected: what it may be, the reading as made first.
struct Unknown {
    int line;
    int position;
    bool rejected;
    uint8_t options[kMaxOptions];
    int count;
    int group;
    // The leading options that are the classifier's own reading: 1, or 2 for
    // an answer taken by its wider limit while another character's prototype
    // lies nearer (that character first, then the answer).
    int own;
    uint8_t chosen; // the option a settled group takes
    // Settled by itself in a group that is not: in every reading of the group
    // under which its checks hold, it takes the same option, one of its own.
    bool settledAlone;
    // A doubtful character beside a reject of its field: unless its group is
    // settled that reject stays, and the zone with it is not reported; the
    // character stands as read.
    bool besideReject;
};

// The mean heights of the zone's digits and letters (kindHeightsOf, below).
struct KindHeights {
    bool separated = false;
    double digits = 0;  // mean height of the digits read, in pixels
    double letters = 0; // of the letters
};

struct Zone {
    int rows;
    const MrzFormatRecord* format;
    Check checks[kMaxChecks];
    int checkCount;
    Unknown unknowns[kMaxUnknowns];
    int unknownCount;
    KindHeights heights;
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

// Whether a '<' may stand at the check position of the field: after a text
// of fillers alone (its rejects may be fillers), or at a document number,
// whose longer number may go on in the optional data (MrzFieldCharacters.h).
bool fillerCheckAllowed(const MrzFieldDescriptor& d)
{
    if (d.fieldType == MrzDocumentNumber)
        return true;
    for (int i = d.start; i < d.start + d.length && i < kMrzRowBytes; ++i) {
        const char t = g_MrzOcr.text[d.line][i];
        if (t != '<' && t != '*')
            return false;
    }
    return true;
}

// Whether the zone's format allows the character at the position: in its
// field, the field's kind (MrzFieldCharacters.h) with the character in place;
// at a field's check position, a digit, or a '<' where the field allows it
// (fillerCheckAllowed); at the composite check position, a digit (its text is
// never fillers alone); elsewhere any character of the zone. A check of value
// 0 passes with '0' and with '<' alike: only the field tells them apart.
bool allowedAt(const Zone& zone, int line, int position, char c)
{
    if (zone.format == nullptr)
        return true;
    if (mrzCompositeCheckAt(*zone.format, line, position))
        return mrzIsDigit(c);
    const int fields = zone.format->fieldCount < kMrzMaxFields ? zone.format->fieldCount : kMrzMaxFields;
    for (int f = 0; f < fields; ++f) {
        const MrzFieldDescriptor& d = zone.format->fields[f];
        if (d.line != line)
            continue;
        if (d.checkPosition == position)
            return mrzIsDigit(c) || (c == '<' && fillerCheckAllowed(d));
        if (position < d.start || position >= d.start + d.length || d.length >= kMrzRowBytes ||
            d.start + d.length > kMrzRowBytes)
            continue;
        // The field's other rejects stand for characters not known yet: the
        // character is allowed when some filling of them allows the field (the
        // whole field is judged again when the zone is validated). One filler
        // for all of them is tried: a '<', a '0' (a date's 00 is an unknown
        // part) or a letter. Where none does, its other characters read in
        // doubt stand for characters not known yet as well: two 'O's of one
        // date, each in doubt with '0', do not keep each other's '0' out.
        for (bool doubtsFilled : {false, true})
            for (char filler : {'<', '0', 'A'}) {
                char text[kMrzRowBytes];
                for (int i = 0; i < d.length; ++i) {
                    const char t = g_MrzOcr.text[line][d.start + i];
                    const bool unknown =
                        t == '*' || (doubtsFilled && g_MrzOcr.doubts[line][d.start + i].rivals[0] != 0);
                    text[i] = unknown ? filler : t;
                }
                text[position - d.start] = c;
                if (mrzFieldTextAllowed(d.fieldType, text, d.length, zone.rows))
                    return true;
            }
        return false;
    }
    return true;
}

// The field of the format that holds the position; null for none.
const MrzFieldDescriptor* fieldAt(const Zone& zone, int line, int position)
{
    if (zone.format == nullptr)
        return nullptr;
    const int fields = zone.format->fieldCount < kMrzMaxFields ? zone.format->fieldCount : kMrzMaxFields;
    for (int f = 0; f < fields; ++f) {
        const MrzFieldDescriptor& d = zone.format->fields[f];
        if (d.line == line && position >= d.start && position < d.start + d.length && d.start + d.length <= kMrzRowBytes)
            return &d;
    }
    return nullptr;
}

// Whether another character of the position's field is a reject.
bool besideReject(const Zone& zone, int line, int position)
{
    const MrzFieldDescriptor* d = fieldAt(zone, line, position);
    if (d == nullptr)
        return false;
    for (int i = d->start; i < d->start + d->length; ++i)
        if (i != position && textAt(line, i) == '*')
            return true;
    return false;
}

// Whether the field of a text position still holds a reject at another
// position once the decisions are made: a reject not given back, or a
// character refused.
bool besideRejectLeft(const Zone& zone, int line, int position, const char (*given)[kMrzRowBytes],
                      const bool (*refuse)[kMrzRowBytes])
{
    const MrzFieldDescriptor* d = fieldAt(zone, line, position);
    if (d == nullptr)
        return false;
    for (int i = d->start; i < d->start + d->length; ++i)
        if (i != position && ((textAt(line, i) == '*' && given[line][i] == 0) || refuse[line][i]))
            return true;
    return false;
}

// The characters the position may hold instead of its text: what it was read
// as and its rivals, other than the text itself and allowed where they stand.
// One the position does not allow, the reading as well as a rival (the
// nearer character of an answer taken only by its wider limit too:
// MrzClassify.h), stands for its look-alike of the other kind: a '0' nearer
// than the 'G' read in a name, or a '0' in doubt with the 'D' read there, may
// be the 'O' it looks like, and an 'O' of a date in doubt with 'Q' the '0'.
// Where the layout's fixes wrote the look-alike already, it is the text.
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
        if (k != 0 && !allowedAt(zone, line, position, static_cast<char>(k)))
            k = static_cast<uint8_t>(MrzLookAlikeOf(static_cast<char>(k)));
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

// A rejected character whose nearest character the position allows: that
// first, then every other character the position allows; of a reject nearly
// read, only its rivals the position allows.
int optionsOfReject(const Zone& zone, int line, int position, uint8_t* out)
{
    const MrzTextDoubt& doubt = g_MrzOcr.doubts[line][position];
    const char nearest = static_cast<char>(doubt.nearest);
    if (textAt(line, position) != '*' || doubt.read != '*' || nearest == 0 ||
        !allowedAt(zone, line, position, nearest))
        return 0;
    int count = 0;
    out[count++] = static_cast<uint8_t>(nearest);
    if (doubt.nearlyRead) {
        // The look-alike of the other kind too, however far: the glyph may be
        // a shape of it no prototype learnt (the checks tell the two apart).
        const char lookAlike = MrzLookAlikeOf(nearest);
        bool listed = false;
        for (uint8_t k : doubt.rivals)
            if (k != 0 && k != static_cast<uint8_t>(nearest) && allowedAt(zone, line, position, static_cast<char>(k))) {
                out[count++] = k;
                listed = listed || k == static_cast<uint8_t>(lookAlike);
            }
        if (lookAlike != 0 && !listed && allowedAt(zone, line, position, lookAlike))
            out[count++] = static_cast<uint8_t>(lookAlike);
        return count;
    }
    for (int k = 0; k < kMaxOptions; ++k)
        if (kZoneCharacters[k] != nearest && allowedAt(zone, line, position, kZoneCharacters[k]))
            out[count++] = static_cast<uint8_t>(kZoneCharacters[k]);
    return count;
}

// Whether the check holds over the text as it stands.
bool holds(const Zone& zone, const Check& check)
{
    char text[kMrzRowBytes * 2] = {};
    int length = 0;
    if (check.checkLine < 0 || check.checkLine >= zone.rows || check.checkPosition < 0 ||
        check.checkPosition >= kMrzRowBytes)
        return false;
    for (int s = 0; s < check.segmentCount; ++s) {
        const Segment& g = check.segments[s];
        if (g.line < 0 || g.line >= zone.rows || g.start < 0 || g.length < 0 || g.start + g.length > kMrzRowBytes ||
            length + g.length > static_cast<int>(sizeof(text)))
            return false;
        std::memcpy(text + length, &g_MrzOcr.text[g.line][g.start], static_cast<size_t>(g.length));
        length += g.length;
    }
    return mrzCheckCharPasses(mrzCheckValue(mrzWeights(), text, length),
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

// Unknowns that share a check go together: each group takes the smallest
// index of its members.
void groupUnknowns(Zone& zone)
{
    for (int u = 0; u < zone.unknownCount; ++u)
        zone.unknowns[u].group = u;
    bool changed = true;
    while (changed) {
        changed = false;
        for (int k = 0; k < zone.checkCount; ++k) {
            int least = kMaxUnknowns;
            for (int u = 0; u < zone.unknownCount; ++u)
                if (covers(zone.checks[k], zone.unknowns[u].line, zone.unknowns[u].position) && zone.unknowns[u].group < least)
                    least = zone.unknowns[u].group;
            for (int u = 0; u < zone.unknownCount; ++u) {
                Unknown& x = zone.unknowns[u];
                if (covers(zone.checks[k], x.line, x.position) && x.group != least) {
                    x.group = least;
                    changed = true;
                }
            }
        }
    }
}

// Whether a check of the group covers a reject that is not the group's own:
// nothing settles over it.
bool coversForeignReject(const Zone& zone, const Check& check)
{
    auto foreign = [&](int line, int position) {
        if (line < 0 || line >= zone.rows || position < 0 || position >= kMrzRowBytes ||
            textAt(line, position) != '*')
            return false;
        for (int u = 0; u < zone.unknownCount; ++u)
            if (zone.unknowns[u].line == line && zone.unknowns[u].position == position)
                return false;
        return true;
    };
    if (foreign(check.checkLine, check.checkPosition))
        return true;
    for (int s = 0; s < check.segmentCount; ++s)
        for (int i = 0; i < check.segments[s].length; ++i)
            if (foreign(check.segments[s].line, check.segments[s].start + i))
                return true;
    return false;
}

// In a group the checks do not settle, the members that every reading under
// which the checks hold gives one option, one of their own, are settled by
// themselves (an expiry's check digit its field's check names, beside a
// reject of the optional data that the composite alone cannot tell from 'A',
// 'K' or 'U'). The others stay unknown. A doubtful character beside a reject
// of its field stands as read while that reject stays, so while such a member
// is not settled no reject of the group is given back. firstOption is null
// when no reading holds.
void settleAlone(Zone& zone, const int* members, int memberCount, const int* firstOption, const bool* varies)
{
    if (firstOption == nullptr)
        return;
    bool standingAsRead = false;
    for (int m = 0; m < memberCount; ++m) {
        Unknown& x = zone.unknowns[members[m]];
        x.settledAlone = !varies[m] && firstOption[m] < x.own;
        if (x.settledAlone)
            x.chosen = x.options[firstOption[m]];
        standingAsRead = standingAsRead || (!x.settledAlone && !x.rejected && x.besideReject);
    }
    for (int m = 0; m < memberCount && standingAsRead; ++m) {
        Unknown& x = zone.unknowns[members[m]];
        x.settledAlone = x.settledAlone && !x.rejected;
    }
}

bool isUnknown(const Zone& zone, int line, int position);

// The squared distance from the glyph of the box own to the nearest of the
// zone's glyphs of the character k (MrzReadCharacters.h keeps them): of a
// '0' or an 'O', those named by the format (read where only digits, or only
// letters, may stand) or read without doubt where both may stand; of another
// character, those read as it without doubt. UINT64_MAX when the zone holds
// none. Of a refused box (rejectGlyph), the distance from its glyph as the
// classifier saw it (mrzRejectGlyphDistance), and in *near whether it lies
// near one of those glyphs.
uint64_t nearestGlyphOf(const Zone& zone, int own, char k, bool rejectGlyph = false, bool* near = nullptr)
{
    const bool round = k == '0' || k == 'O';
    uint64_t nearest = UINT64_MAX;
    const auto measure = [own, rejectGlyph, near](int box, uint32_t& d) {
        bool close = false;
        if (!(rejectGlyph ? mrzRejectGlyphDistance(own, box, d, close) : mrzBoxGlyphDistance(own, box, d)))
            return false;
        if (near != nullptr)
            *near = *near || close;
        return true;
    };
    if (near != nullptr)
        *near = false;
    for (int r = 0; r < zone.rows; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length; ++i) {
            const char t = textAt(r, i);
            const MrzTextDoubt& doubt = g_MrzOcr.doubts[r][i];
            if (doubt.box == own)
                continue;
            const bool readWithoutDoubt =
                doubt.rivals[0] == 0 && doubt.read == static_cast<uint8_t>(t) && !isUnknown(zone, r, i);
            uint32_t d = 0;
            if (round) {
                if (t != '0' && t != 'O')
                    continue;
                const bool digit = allowedAt(zone, r, i, '0');
                const bool letter = allowedAt(zone, r, i, 'O');
                const bool sure = digit && letter && readWithoutDoubt;
                // The zone's glyph read as a '0' or an 'O' (not a text fix's).
                uint32_t itself = 0;
                if ((digit == letter && !sure) || (sure ? t : digit ? '0' : 'O') != k ||
                    !mrzZeroOrOhGlyphDistance(doubt.box, doubt.box, itself) || !measure(doubt.box, d))
                    continue;
            } else if (t != k || !readWithoutDoubt || !measure(doubt.box, d)) {
                continue;
            }
            nearest = std::min<uint64_t>(nearest, d);
        }
    }
    return nearest;
}

// The glyph of a box read as a '0' or an 'O' is told by the zone's own
// glyphs, the print of the same printer: those the format names (a '0' or an
// 'O' read where only digits may stand, or only letters) and those read
// without doubt where both may stand (a document number's, optional data's).
// It is the reading c when the nearest of them to it is a glyph of c by half
// the squared distance at most (as near as 1 to 1.41 in distance) of the
// nearest glyph of the other; both must be in the zone. Glyphs of one
// character from one printer differ by the noise of the print and the scan;
// a '0' drawn round as an 'O' is no nearer to the zone's other zeros than to
// its 'O's, and is told as neither. The margin was set on rendered zones (a
// quarter, half the distance, told fewer with no false report fewer).
bool glyphToldAs(const Zone& zone, int own, char c)
{
    uint32_t itself = 0;
    if (!mrzZeroOrOhGlyphDistance(own, own, itself))
        return false;
    const uint64_t other = nearestGlyphOf(zone, own, MrzLookAlikeOf(c));
    return other != UINT64_MAX && 2 * nearestGlyphOf(zone, own, c) < other;
}

// Whether the character at the position is a '0' or an 'O' whose glyph the
// zone's own glyphs tell as what it was read as (glyphToldAs).
bool toldAsRead(const Zone& zone, int line, int position)
{
    const char c = textAt(line, position);
    return (c == '0' || c == 'O') && glyphToldAs(zone, g_MrzOcr.doubts[line][position].box, c);
}

// The look-alikes of the other kind ('0' and 'O', '1' and 'I', '2' and 'Z',
// '5' and 'S', '8' and 'B') weigh differently in a check ('0' 0 and 'O' 24),
// so a check tells one misread of them from the reading; but two cancel where
// their weights make the differences add up to a multiple of ten: a '0' read
// 'O' at weight 7 adds 168 and one at weight 3 72, together 240. A doubtful
// character in doubt with its look-alike that the checks name only while a
// character beside it, read without doubt, is what it was read as, is not
// named by them where the print says both may be their look-alikes: each box
// stands nearer the mean height of the zone's characters of its look-alike's
// kind than of its own (the face's digits reach above its capitals; where the
// zone's digits and letters stand alike the heights say nothing), unless it
// is a '0' or an 'O' whose glyph the zone's own glyphs tell as what it was
// read as (glyphToldAs: a printer whose zeros stand as low as its letters
// still draws them alike). At most kMaxSilent characters read without doubt,
// the first in reading order.
constexpr int kMaxSilent = 64;

struct Place {
    int line;
    int position;
};

bool isUnknown(const Zone& zone, int line, int position)
{
    for (int u = 0; u < zone.unknownCount; ++u)
        if (zone.unknowns[u].line == line && zone.unknowns[u].position == position)
            return true;
    return false;
}

bool heightPlace(const KindHeights& k, int line, int position, double& place);
bool heightSays(const KindHeights& k, int line, int position, char zeroOrOh);

// Whether the box of a letter or a digit stands nearer the mean height of the
// zone's characters of the other kind than of its own (the glyphs are not
// asked: toldAsRead, above).
bool heightNearerOtherKind(const Zone& zone, int line, int position)
{
    double place = 0;
    return heightPlace(zone.heights, line, position, place) &&
           (mrzIsLetter(textAt(line, position)) ? place > 0.5 : place < 0.5);
}

// Whether a doubtful member read c, a '0' or an 'O', and the character read
// without doubt at (line, position), the other of the two, are one glyph
// twice read: each glyph lies as near to the other as two glyphs of one
// character lie (mrzZeroOrOhGlyphNear), so one of the two is misread, and the
// two misreads cancel in a check at equal weights. Unless the zone's print
// tells the two apart: either glyph's height says plainly what it was read
// as (a '0' above the digits' mean, an 'O' below two fifths of the way up
// from the letters'), or the zone's glyphs tell it (glyphToldAs).
// Then that one is right, the other is judged by the check alone.
bool glyphsPaired(const Zone& zone, const Unknown& x, char c, int line, int position)
{
    const int silent = g_MrzOcr.doubts[line][position].box;
    const int member = g_MrzOcr.doubts[x.line][x.position].box;
    const char silentRead = textAt(line, position);
    if ((c != '0' && c != 'O') || silentRead != MrzLookAlikeOf(c) || !mrzZeroOrOhGlyphNear(silent, member) ||
        !mrzZeroOrOhGlyphNear(member, silent))
        return false;
    // Told apart by the zone's print: either glyph plainly what it was read as.
    return !heightSays(zone.heights, x.line, x.position, c) && !heightSays(zone.heights, line, position, silentRead) &&
           !glyphToldAs(zone, member, c) && !glyphToldAs(zone, silent, silentRead);
}

// The characters under one of the checks, read without doubt (no unknowns of
// the zone), whose look-alike is allowed where they stand and whose height
// says it may be that look-alike, or whose glyph pairs with a doubtful
// member's (glyphsPaired; the members at their options in chosen).
int silentLookAlikes(const Zone& zone, const int* members, int memberCount, const int* chosen, const int* checks,
                     int checkCount, Place* out)
{
    int count = 0;
    for (int r = 0; r < zone.rows; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length && count < kMaxSilent; ++i) {
            const char other = MrzLookAlikeOf(textAt(r, i));
            bool covered = false;
            for (int c = 0; c < checkCount && !covered; ++c)
                covered = covers(zone.checks[checks[c]], r, i);
            if (!covered || other == 0 || isUnknown(zone, r, i) || !allowedAt(zone, r, i, other))
                continue;
            bool paired = heightNearerOtherKind(zone, r, i) && !toldAsRead(zone, r, i);
            for (int m = 0; m < memberCount && !paired; ++m) {
                const Unknown& x = zone.unknowns[members[m]];
                paired = !x.rejected && glyphsPaired(zone, x, static_cast<char>(x.options[chosen[m]]), r, i);
            }
            if (paired)
                out[count++] = Place{r, i};
        }
    }
    return count;
}

// Whether every check of the zone that holds over the group's reading (the
// members at their options in chosen) holds as well with one or more of its
// doubtful members at their look-alike, where their rivals hold it and their
// height says it or their glyph pairs with one of those above (above), and
// one character of those above at its own: a doubtful '0' read 'O' beside a
// '0' read 'O' at weights 7 and 3, both as tall as the zone's digits, passes
// its check either way; so do a doubtful 'O' and a '0' read without doubt of
// one glyph at weight 3. Rejected members keep their option (a reject may be
// any character: beside a misread the checks could name none of its
// options). The checks that cover a character exchanged in any such reading
// are marked in touched (by the zone's check index). The text is put back.
bool lookAlikesCancel(Zone& zone, const int* members, int memberCount, const int* chosen, const int* checks,
                      int checkCount, bool* touched)
{
    Place silent[kMaxSilent];
    const int silentCount = silentLookAlikes(zone, members, memberCount, chosen, checks, checkCount, silent);
    if (silentCount == 0)
        return false;
    char kept[kMaxUnknowns];
    char lookAlike[kMaxUnknowns];
    long readings = 1; // each doubtful member as chosen or its look-alike
    for (int m = 0; m < memberCount; ++m) {
        const Unknown& x = zone.unknowns[members[m]];
        kept[m] = textAt(x.line, x.position);
        const char c = static_cast<char>(x.options[chosen[m]]);
        g_MrzOcr.text[x.line][x.position] = c;
        lookAlike[m] = 0;
        const char other = MrzLookAlikeOf(c);
        bool paired = heightNearerOtherKind(zone, x.line, x.position) && !toldAsRead(zone, x.line, x.position);
        for (int a = 0; a < silentCount && !paired; ++a)
            paired = glyphsPaired(zone, x, c, silent[a].line, silent[a].position);
        for (int k = 0; k < x.count && !x.rejected && other != 0; ++k)
            if (x.options[k] == static_cast<uint8_t>(other) && paired)
                lookAlike[m] = other;
        if (lookAlike[m] != 0)
            readings *= 2;
    }
    bool held[kMaxChecks];
    for (int k = 0; k < zone.checkCount; ++k)
        held[k] = holds(zone, zone.checks[k]);
    bool cancel = false;
    for (int a = 0; a < silentCount; ++a) {
        char& silentChar = g_MrzOcr.text[silent[a].line][silent[a].position];
        const char silentRead = silentChar;
        silentChar = MrzLookAlikeOf(silentRead);
        for (long n = 1; n < readings; ++n) {
            long rest = n;
            bool exchanged[kMaxUnknowns] = {};
            for (int m = 0; m < memberCount; ++m) {
                if (lookAlike[m] == 0)
                    continue;
                const Unknown& x = zone.unknowns[members[m]];
                exchanged[m] = rest % 2 != 0;
                g_MrzOcr.text[x.line][x.position] =
                    exchanged[m] ? lookAlike[m] : static_cast<char>(x.options[chosen[m]]);
                rest /= 2;
            }
            bool all = true;
            for (int k = 0; k < zone.checkCount && all; ++k)
                all = !held[k] || holds(zone, zone.checks[k]);
            if (!all)
                continue;
            cancel = true;
            for (int k = 0; k < zone.checkCount; ++k) {
                bool covered = covers(zone.checks[k], silent[a].line, silent[a].position);
                for (int m = 0; m < memberCount && !covered; ++m)
                    covered = exchanged[m] && covers(zone.checks[k], zone.unknowns[members[m]].line,
                                                     zone.unknowns[members[m]].position);
                touched[k] = touched[k] || covered;
            }
        }
        silentChar = silentRead;
    }
    for (int m = 0; m < memberCount; ++m) {
        const Unknown& x = zone.unknowns[members[m]];
        g_MrzOcr.text[x.line][x.position] = kept[m];
    }
    return cancel;
}

// The readings of a group's members (every choice of their options) under
// which the given checks hold: how many, the last of them (its number) and
// whether the checks may name it, and each member's option in the first, and
// whether another gives it another. The checks may name a reading where each
// member stands at one of its own options, or one member read in doubt (not
// a reject) at a rival, the others at their own: an 'O' of a document number
// in doubt with '0' is the '0' when the check holds with the '0' alone. The
// classifier found the rival nearly as near, and the checks tell the two
// apart as they tell a reading from any other. Two rivals together are not
// named: of two doubts that are neither of their readings, some exchange of
// both holds one check in ten, and the more readings are tried the likelier
// one holds by chance alone; a reject is not named at a character it was not
// read as. The text is tried in place and put back.
struct Holding {
    int count = 0;
    long last = 0;
    bool lastNamed = false;
    int firstOption[kMaxUnknowns];
    bool varies[kMaxUnknowns] = {};
};

void readingsThatHold(const Zone& zone, const int* members, int memberCount, long readings, const int* checks,
                      int checkCount, Holding& h)
{
    char kept[kMaxUnknowns];
    for (int m = 0; m < memberCount; ++m) {
        const Unknown& x = zone.unknowns[members[m]];
        kept[m] = g_MrzOcr.text[x.line][x.position];
    }
    int option[kMaxUnknowns];
    int varying = 0;
    for (long n = 0; n < readings && varying < memberCount; ++n) {
        long rest = n;
        int atRivals = 0;
        bool named = true;
        for (int m = 0; m < memberCount; ++m) {
            const Unknown& x = zone.unknowns[members[m]];
            option[m] = static_cast<int>(rest % x.count);
            g_MrzOcr.text[x.line][x.position] = static_cast<char>(x.options[option[m]]);
            if (option[m] >= x.own) {
                named = named && !x.rejected;
                ++atRivals;
            }
            rest /= x.count;
        }
        bool all = true;
        for (int c = 0; c < checkCount && all; ++c)
            all = holds(zone, zone.checks[checks[c]]);
        if (!all)
            continue;
        for (int m = 0; m < memberCount; ++m) {
            if (h.count == 0)
                h.firstOption[m] = option[m];
            if (!h.varies[m] && option[m] != h.firstOption[m]) {
                h.varies[m] = true;
                ++varying;
            }
        }
        ++h.count;
        h.lastNamed = named && atRivals <= 1;
        h.last = n;
    }
    for (int m = 0; m < memberCount; ++m) {
        const Unknown& x = zone.unknowns[members[m]];
        g_MrzOcr.text[x.line][x.position] = kept[m];
    }
}

// Where look-alikes cancel (lookAlikesCancel), the members the checks that no
// exchanged character touches settle by themselves: an expiry's check digit
// that its field's check names stands beside a '0' and an 'O' that may cancel
// under the document number's check and the composite; the pair does not.
// A member no such check covers is not settled.
void settleUntouched(Zone& zone, const int* members, int memberCount, long readings, const int* checks,
                     int checkCount, const bool* touched)
{
    int untouched[kMaxChecks];
    int untouchedCount = 0;
    for (int c = 0; c < checkCount; ++c)
        if (!touched[checks[c]])
            untouched[untouchedCount++] = checks[c];
    if (untouchedCount == 0)
        return;
    Holding h;
    readingsThatHold(zone, members, memberCount, readings, untouched, untouchedCount, h);
    for (int m = 0; m < memberCount; ++m) {
        const Unknown& x = zone.unknowns[members[m]];
        bool covered = false;
        for (int c = 0; c < untouchedCount && !covered; ++c)
            covered = covers(zone.checks[untouched[c]], x.line, x.position);
        h.varies[m] = h.varies[m] || !covered;
    }
    settleAlone(zone, members, memberCount, h.count > 0 ? h.firstOption : nullptr, h.varies);
}

// Whether the group is settled: its checks cover it, no foreign reject stands
// under them, and of all the readings of its members one alone makes every one
// of them hold, and the checks may name it (each member at one of its own
// options, or one doubtful member at a rival: readingsThatHold), and no
// character beside them read without doubt may be its look-alike and cancel
// with one of them (lookAlikesCancel; the members that the checks the
// cancelling characters leave alone settle are kept: settleUntouched). The
// text is tried in place and put back; a settled group's members keep the
// option they take.
bool settled(Zone& zone, int group)
{
    int members[kMaxUnknowns];
    int memberCount = 0;
    long readings = 1;
    for (int u = 0; u < zone.unknownCount; ++u) {
        if (zone.unknowns[u].group != group)
            continue;
        members[memberCount++] = u;
        readings *= zone.unknowns[u].count;
        if (readings > kMaxReadings)
            return false;
    }
    int checks[kMaxChecks];
    int checkCount = 0;
    for (int k = 0; k < zone.checkCount; ++k) {
        bool touches = false;
        for (int m = 0; m < memberCount; ++m)
            touches = touches || covers(zone.checks[k], zone.unknowns[members[m]].line, zone.unknowns[members[m]].position);
        if (!touches)
            continue;
        if (coversForeignReject(zone, zone.checks[k]))
            return false;
        checks[checkCount++] = k;
    }
    if (checkCount == 0)
        return false;

    Holding h;
    readingsThatHold(zone, members, memberCount, readings, checks, checkCount, h);
    if (!h.lastNamed || h.count != 1) {
        settleAlone(zone, members, memberCount, h.count > 0 ? h.firstOption : nullptr, h.varies);
        return false;
    }
    int chosen[kMaxUnknowns];
    long holder = h.last;
    for (int m = 0; m < memberCount; ++m) {
        chosen[m] = static_cast<int>(holder % zone.unknowns[members[m]].count);
        holder /= zone.unknowns[members[m]].count;
    }
    bool touched[kMaxChecks] = {};
    if (lookAlikesCancel(zone, members, memberCount, chosen, checks, checkCount, touched)) {
        settleUntouched(zone, members, memberCount, readings, checks, checkCount, touched);
        return false;
    }
    for (int m = 0; m < memberCount; ++m) {
        Unknown& x = zone.unknowns[members[m]];
        x.chosen = x.options[chosen[m]];
    }
    return true;
}

bool coveredAt(const Zone& zone, int line, int position)
{
    for (int k = 0; k < zone.checkCount; ++k)
        if (covers(zone.checks[k], line, position))
            return true;
    return false;
}

// Whether the position is covered by a check and every check that covers it
// holds over the text as it stands.
bool checksHoldAt(const Zone& zone, int line, int position)
{
    bool all = coveredAt(zone, line, position);
    for (int k = 0; k < zone.checkCount && all; ++k)
        all = !covers(zone.checks[k], line, position) || holds(zone, zone.checks[k]);
    return all;
}

// The characters the first reading found near a box it refused (its nearest,
// those close to it; a character the position does not allow standing for
// its look-alike of the other kind) that the position allows, other than its
// text; -1 where more lay close than that reading could list.
int nearFirstReadingOptions(const Zone& zone, int line, int position, uint8_t* out)
{
    uint8_t near[kMrzMaxRivals + 1] = {};
    const int count = mrzNearFirstReading(g_MrzOcr.doubts[line][position].box, near);
    if (count < 0)
        return -1;
    int n = 0;
    for (int k = 0; k < count; ++k) {
        char c = static_cast<char>(near[k]);
        if (c != 0 && !allowedAt(zone, line, position, c))
            c = MrzLookAlikeOf(c);
        if (c == 0 || c == textAt(line, position) || !allowedAt(zone, line, position, c))
            continue;
        bool seen = false;
        for (int i = 0; i < n; ++i)
            seen = seen || out[i] == static_cast<uint8_t>(c);
        if (!seen)
            out[n++] = static_cast<uint8_t>(c);
    }
    return n;
}

// Whether anything the classifier found near the character at the position,
// besides what it was read as and the character to take for it, may stand
// there (a character the position does not allow standing for its look-alike
// of the other kind): the nearer character of an answer taken by its wider
// limit, or what the first reading found near a box it refused where a
// re-reading gave the box its character, or more than that reading could
// list. A name's 'T' that the first reading refused, 'I', '1' and 'T' near
// it, whose thinned grid reads '1' in doubt with 'I': the 'T' says otherwise.
bool elseNear(const Zone& zone, int line, int position, char taken)
{
    const MrzTextDoubt& doubt = g_MrzOcr.doubts[line][position];
    uint8_t near[kMaxAlternatives + 1] = {};
    int count = nearFirstReadingOptions(zone, line, position, near);
    if (count < 0)
        return true;
    char nearer = static_cast<char>(doubt.nearest);
    if (nearer != 0 && !allowedAt(zone, line, position, nearer))
        nearer = MrzLookAlikeOf(nearer);
    if (nearer != 0 && nearer != textAt(line, position) && allowedAt(zone, line, position, nearer))
        near[count++] = static_cast<uint8_t>(nearer);
    for (int k = 0; k < count; ++k)
        if (near[k] != static_cast<uint8_t>(taken) && near[k] != doubt.read)
            return true;
    return false;
}

// Whether post-processing wrote another character than the box was read as,
// read without doubt, where no check covers it (a passport name's '0' that
// the letter fix made an 'O').
bool fixedWithoutCheck(const Zone& zone, int line, int position)
{
    const MrzTextDoubt& doubt = g_MrzOcr.doubts[line][position];
    const char c = textAt(line, position);
    return zone.format != nullptr && doubt.read != 0 && doubt.rivals[0] == 0 && c != '*' &&
           c != static_cast<char>(doubt.read) && !coveredAt(zone, line, position);
}

// A doubtful character the format does not allow where it stands, of whose
// rivals it allows exactly one (a '0' in a name, 'O' its rival; an 'O' in a
// date, '0' its rival): the field's kind names that rival, which takes its
// place before anything is decided; whatever checks cover it still judge the
// zone. Unless the character's look-alike of the other kind is allowed there
// and is not that rival: a '0' of a name with 'Q' its rival may as well be
// the 'O' it looks like, and stays in doubt; so does one near which the
// classifier found anything else the field allows (elseNear): a digit read
// where only letters may stand is a misreading, its look-alike only one of
// the letters it may be. An 'O' read without doubt where
// only digits may stand (a date, a check digit) is a '0' as well, in every
// layout (the passport's rows have it by their fixes already), when the
// checks that cover it hold with the '0' (and every other such 'O' taken as
// '0'): a zone that only looks like the format keeps its text.
void takeOnlyAllowedRivals(const Zone& zone)
{
    if (zone.format == nullptr)
        return;
    char taken[kMrzMaxRows][kMrzRowBytes] = {};
    for (int r = 0; r < zone.rows; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length; ++i) {
            uint8_t alternatives[kMaxAlternatives];
            const int count = alternativesOf(zone, r, i, alternatives);
            const char lookAlike = MrzLookAlikeOf(textAt(r, i));
            if (count == 1 && !allowedAt(zone, r, i, textAt(r, i)) &&
                (lookAlike == 0 || lookAlike == static_cast<char>(alternatives[0]) ||
                 !allowedAt(zone, r, i, lookAlike)) &&
                !elseNear(zone, r, i, static_cast<char>(alternatives[0])))
                taken[r][i] = static_cast<char>(alternatives[0]);
            else if (count == 0 && textAt(r, i) == 'O' && !allowedAt(zone, r, i, 'O') && allowedAt(zone, r, i, '0') &&
                     coveredAt(zone, r, i))
                taken[r][i] = '#'; // a '0' if the checks hold with it
        }
    }
    for (int r = 0; r < zone.rows; ++r)
        for (int i = 0; i < kMrzRowBytes; ++i)
            if (taken[r][i] != 0)
                g_MrzOcr.text[r][i] = taken[r][i] == '#' ? '0' : taken[r][i];
    bool keep[kMrzMaxRows][kMrzRowBytes] = {};
    for (int r = 0; r < zone.rows; ++r)
        for (int i = 0; i < kMrzRowBytes; ++i)
            keep[r][i] = taken[r][i] == '#' && checksHoldAt(zone, r, i);
    for (int r = 0; r < zone.rows; ++r)
        for (int i = 0; i < kMrzRowBytes; ++i)
            if (taken[r][i] == '#' && !keep[r][i])
                g_MrzOcr.text[r][i] = 'O';
}

// Whether a '0' or an 'O' in doubt with the other as its only rival, which no
// check covers, is told by the zone's own glyphs (glyphToldAs).
bool toldByTheZonesGlyphs(const Zone& zone, const Unknown& x)
{
    const char c = textAt(x.line, x.position);
    if (x.rejected || x.count != 2 || (c != '0' && c != 'O') || x.options[1] != (c == '0' ? 'O' : '0'))
        return false;
    return glyphToldAs(zone, g_MrzOcr.doubts[x.line][x.position].box, c);
}

bool heightSays(const KindHeights& k, int line, int position, char zeroOrOh);

// The round characters the zone's glyphs tell apart: '0', 'O', 'Q', 'G', 'D'
// and 'U' (a check tells no 'Q' from a 'G': 26 and 16 differ by ten; nor a
// 'U' from a '0': 30 and 0).
bool isRound(uint8_t c)
{
    return c == '0' || c == 'O' || c == 'Q' || c == 'G' || c == 'D' || c == 'U';
}

// The character the zone's own glyphs tell an unknown as, 0 for none. Every
// character it may be (its options, and the look-alike of the other kind of
// a '0' or an 'O' told) is a round one, and one of the classifier's own
// answers (a doubtful character's reading or the character whose prototype
// lies nearer than the one it was read by; a reject nearly read, its
// nearest) lies, in squares, at most half as far from the nearest of the
// zone's glyphs of its character as from the nearest of the zone's glyphs of
// each other one, all of which the zone must hold: one printer's glyphs of
// one character are alike (glyphToldAs, whose margin this is). A '0' or an
// 'O' whose height says the other (heightSays) is told as nothing: the
// print says both. A date's reject nearly read as '0', rivals 'O' and 'Q'
// the date does not allow, is a '0' told from the zone's 'O's; a 'Q' in
// doubt with 'G' is told from the zone's 'G's.
char toldByGlyphs(const Zone& zone, const Unknown& x)
{
    const MrzTextDoubt& doubt = g_MrzOcr.doubts[x.line][x.position];
    if (x.rejected && !doubt.nearlyRead)
        return 0;
    for (int k = 0; k < x.count; ++k)
        if (!isRound(x.options[k]))
            return 0;
    const uint8_t answers[2] = {x.rejected ? doubt.nearest : static_cast<uint8_t>(textAt(x.line, x.position)),
                                x.rejected ? uint8_t{0} : doubt.nearest};
    for (uint8_t a : answers) {
        bool option = false;
        for (int k = 0; k < x.count; ++k)
            option = option || x.options[k] == a;
        const char lookAlike = MrzLookAlikeOf(static_cast<char>(a));
        if (a == 0 || !option || (lookAlike != 0 && heightSays(zone.heights, x.line, x.position, lookAlike)))
            continue;
        const uint64_t same = nearestGlyphOf(zone, doubt.box, static_cast<char>(a));
        bool plain = same != UINT64_MAX;
        for (int k = 0; k <= x.count && plain; ++k) {
            const uint8_t other = k < x.count ? x.options[k] : static_cast<uint8_t>(lookAlike);
            if (other == 0 || other == a)
                continue;
            const uint64_t apart = nearestGlyphOf(zone, doubt.box, static_cast<char>(other));
            plain = apart != UINT64_MAX && 2 * same < apart;
        }
        if (plain)
            return static_cast<char>(a);
    }
    return 0;
}

// Whether every character the reject's position allows that the zone shows
// no glyph of (no distance to a glyph of it) has its nearest prototype at
// least twice as far from the reject, in squares, as the reject's own nearest
// prototype lies (kMrzAloneMarginTenths); one not measured (every prototype
// of it shut by its gate) lies beyond.
bool aloneWithForeign(const Zone& zone, const Unknown& x, int own, const uint64_t* distance, uint32_t foreignDistance)
{
    for (int k = 0; k < kMaxOptions; ++k) {
        if (distance[k] != UINT64_MAX || !allowedAt(zone, x.line, x.position, kZoneCharacters[k]))
            continue;
        const uint32_t d = mrzRejectPrototypeDistance(own, kZoneCharacters[k]);
        if (d != UINT32_MAX &&
            static_cast<uint64_t>(d) * 10 < static_cast<uint64_t>(foreignDistance) * kMrzAloneMarginTenths)
            return false;
    }
    return true;
}

// The character the zone's own glyphs tell a reject as, 0 for none. One
// printer's glyphs of one character are alike, and the zone's glyphs read
// without doubt went through the same print, scan and enlargement as the
// reject: soft print enlarged from a small scan lies beyond every prototype
// and still next to the zone's own glyphs of its character. It is the
// character c whose glyph in the zone lies nearest to it, when one of the
// zone's glyphs of c holds it near (nearer than twice that glyph's own
// distance to its prototype, in squares: mrzRejectGlyphDistance) and the
// nearest glyph of every other character the zone holds lies, in squares, more
// than twice as far (glyphToldAs's margin). The position must allow c, the
// classifier must have measured a prototype of c, and no character the
// position allows that the zone holds no glyph of may have a prototype as near
// to the reject as c's nearest: the zone cannot tell c from a character it
// shows no glyph of (a bold 'P' lies nearest to the zone's 'F's in a zone
// without a 'P'). A glyph the prototypes take for a character no zone holds
// (a bold filler of a small picture, its '<' prototype shut by its gate and
// a '(' nearest) needs neither where it is alone with that character among
// the characters the zone shows no glyph of (aloneWithForeign): then the
// prototypes name none of those, and the zone's glyphs speak for every other
// one. Where the position allows c's look-alike of the other kind
// ('8' and 'B'), the zone must hold a glyph of it as well. Under a check the
// check must hold with c (below); where none covers it, it stands as told.
char rejectToldByGlyphs(const Zone& zone, const Unknown& x)
{
    if (!x.rejected)
        return 0;
    const int own = g_MrzOcr.doubts[x.line][x.position].box;
    if (textAt(x.line, x.position) != '*')
        return 0;
    // The characters of the zone's text: no other has a glyph in it.
    bool inText[kMaxOptions] = {};
    for (int r = 0; r < zone.rows; ++r)
        for (const char* t = g_MrzOcr.text[r]; t < g_MrzOcr.text[r] + kMrzRowBytes && *t != 0; ++t)
            if (mrzZoneCharacterIndex(*t) >= 0)
                inText[mrzZoneCharacterIndex(*t)] = true;
    // A '0' or an 'O' the format names counts as the other where it stands.
    inText[0] = inText[0] || inText['O' - 'A' + 10];
    inText['O' - 'A' + 10] = inText[0];
    uint64_t distance[kMaxOptions];
    bool nearGlyph[kMaxOptions] = {};
    int best = -1;
    for (int k = 0; k < kMaxOptions; ++k) {
        distance[k] = inText[k] ? nearestGlyphOf(zone, own, kZoneCharacters[k], true, &nearGlyph[k]) : UINT64_MAX;
        if (distance[k] != UINT64_MAX && (best < 0 || distance[k] < distance[best]))
            best = k;
    }
    if (best < 0 || !nearGlyph[best])
        return 0;
    const char c = kZoneCharacters[best];
    const uint32_t prototype = mrzRejectPrototypeDistance(own, c);
    const char lookAlike = MrzLookAlikeOf(c);
    // A glyph nearest to a prototype of a character no zone holds, alone
    // with it (above), is told whether or not a gate let a prototype of c be
    // measured.
    uint32_t foreignDistance = 0;
    const uint8_t foreign = mrzRejectGlyphPrototype(own, foreignDistance);
    const bool foreignAlone = foreign != 0 && !mrzIsZoneCharacter(static_cast<char>(foreign)) &&
                              aloneWithForeign(zone, x, own, distance, foreignDistance);
    if ((prototype == UINT32_MAX && !foreignAlone) || !allowedAt(zone, x.line, x.position, c) ||
        (lookAlike != 0 && allowedAt(zone, x.line, x.position, lookAlike) &&
         distance[mrzZoneCharacterIndex(lookAlike)] == UINT64_MAX))
        return 0;
    for (int k = 0; k < kMaxOptions; ++k) {
        if (k == best)
            continue;
        if (distance[k] != UINT64_MAX && 2 * distance[best] >= distance[k])
            return 0;
        if (!foreignAlone && distance[k] == UINT64_MAX && allowedAt(zone, x.line, x.position, kZoneCharacters[k]) &&
            mrzRejectPrototypeDistance(own, kZoneCharacters[k]) <= prototype)
            return 0;
    }
    return c;
}

// The height of the box a text position was read from; 0 when none.
int boxHeightAt(int line, int position)
{
    const int box = g_MrzOcr.doubts[line][position].box;
    if (box <= 0 || box > kMrzMaxRows * kMrzMaxRowChars)
        return 0;
    const MrzCharBox& b = g_MrzOcr.rowTable.boxes[(box - 1) / kMrzMaxRowChars][(box - 1) % kMrzMaxRowChars];
    return b.bottom >= b.top ? b.bottom - b.top + 1 : 0;
}

// The zone's print tells a '0' from an 'O' by its height where the zone's
// digits stand clearly taller than its letters (the face's digits reach above
// its capitals: '0' 787 units against 'O' 734 and the flat capitals' 700).
// Over the characters read as digits and as letters ('Q' and 'J' reach below
// the line and are left out), at least kMrzHeightExamples of each, the digits'
// mean height must pass the letters' by a twentyfifth at least. A '0' or an
// 'O' where the format allows both (a document number, optional data) is in
// doubt with the other when its box says the other kind plainly, and refused
// where no check covers it (optional data without check digit, a 9/30/30
// document number): an 'O' taller than the digits in the mean (a squarish
// '0' that the prototypes take for an 'O' keeps a digit's height), a '0'
// lower than two fifths of the way from the letters' mean to the digits'. A
// round 'O' stands above the flat capitals, so the bounds leave the middle to
// the prototypes (bounds at the middle cost zones at pitch 15, where a pixel
// is most of the gap). Where the zone's digits and letters stand alike the
// rule says nothing.

KindHeights kindHeightsOf(const Zone& zone)
{
    KindHeights k;
    long digitSum = 0, letterSum = 0;
    int digits = 0, letters = 0;
    for (int r = 0; r < zone.rows; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length; ++i) {
            const char c = textAt(r, i);
            const int h = boxHeightAt(r, i);
            if (h <= 0)
                continue;
            if (mrzIsDigit(c)) {
                digitSum += h;
                ++digits;
            } else if (mrzIsLetter(c) && c != 'Q' && c != 'J') {
                letterSum += h;
                ++letters;
            }
        }
    }
    if (digits < kMrzHeightExamples || letters < kMrzHeightExamples)
        return k;
    k.digits = static_cast<double>(digitSum) / digits;
    k.letters = static_cast<double>(letterSum) / letters;
    k.separated = k.digits * 25 >= k.letters * 26;
    return k;
}

// Where the box of a letter or a digit stands between the heights of the
// zone's letters (0) and of its digits (1); false where the heights tell
// nothing.
bool heightPlace(const KindHeights& k, int line, int position, double& place)
{
    const char c = textAt(line, position);
    const int h = boxHeightAt(line, position);
    if (!k.separated || h <= 0 || !(mrzIsDigit(c) || mrzIsLetter(c)))
        return false;
    place = (h - k.letters) / (k.digits - k.letters);
    return true;
}

// Whether the height of the box at the position says plainly that it is a
// '0' (above the digits' mean) or an 'O' (below two fifths of the way from
// the letters' mean to the digits').
bool heightSays(const KindHeights& k, int line, int position, char zeroOrOh)
{
    double place = 0;
    return heightPlace(k, line, position, place) && (zeroOrOh == '0' ? place > 1 : place < 0.4);
}

// Whether the height of a '0' or an 'O' says the other of the two plainly
// (above). Under a check that is doubt enough: the check tells the two apart
// ('O' is 24, '0' 0) unless two such misreads cancel (weights 7 and 3 add
// 240), and then neither is settled.
bool heightSaysOther(const KindHeights& k, int line, int position)
{
    const char c = textAt(line, position);
    return (c == '0' || c == 'O') && heightSays(k, line, position, MrzLookAlikeOf(c));
}

// Whether a '0' or an 'O' in doubt with the other as its only rival, which no
// check covers, is told by its height: it says the reading plainly (above).
// The face's '0' (787 units) stands taller than its 'O' (734), which stands
// just above the flat capitals (700): a '0' taller than the digits in the
// mean, or an 'O' that low, is no glyph of the other.
bool toldByHeight(const Zone& zone, const Unknown& x)
{
    const char c = textAt(x.line, x.position);
    return !x.rejected && x.count == 2 && (c == '0' || c == 'O') && x.options[1] == MrzLookAlikeOf(c) &&
           heightSays(zone.heights, x.line, x.position, c);
}

// A character read only by its wider limit while another character's
// prototype lies nearer (MrzClassify.h): under a check, that nearer character
// is the reading tried first, as a reject's nearest is, and stands when the
// checks name it alone. Where no check covers the character the order is
// left as read.
void putNearerFirst(const Zone& zone, Unknown& x)
{
    const uint8_t nearer = g_MrzOcr.doubts[x.line][x.position].nearest;
    if (nearer == 0 || !coveredAt(zone, x.line, x.position))
        return;
    for (int k = 1; k < x.count; ++k)
        if (x.options[k] == nearer) {
            x.options[k] = x.options[1];
            x.options[1] = x.options[0];
            x.options[0] = nearer;
            x.own = 2;
            return;
        }
}

// Characters read without doubt where no check covers them, whose glyphs the
// zone's glyphs of another character the position allows contradict
// (MrzGlyphAgreement.h), are refused, unless already refused or given.
int refuseContradicted(const Zone& zone, bool (&refuse)[kMrzMaxRows][kMrzRowBytes],
                       const char (&given)[kMrzMaxRows][kMrzRowBytes])
{
    if (zone.format == nullptr)
        return 0;
    MrzSureGlyphs sure = {};
    for (int r = 0; r < zone.rows; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length; ++i) {
            const MrzTextDoubt& doubt = g_MrzOcr.doubts[r][i];
            sure[r][i] = textAt(r, i) != '*' && doubt.rivals[0] == 0 &&
                         doubt.read == static_cast<uint8_t>(textAt(r, i)) && !isUnknown(zone, r, i);
        }
    }
    int refused = 0;
    for (int r = 0; r < zone.rows; ++r)
        for (int i = 0; i < kMrzRowBytes; ++i) {
            if (!sure[r][i] || refuse[r][i] || given[r][i] != 0 || coveredAt(zone, r, i))
                continue;
            char against[kMaxOptions];
            const int count = mrzGlyphsContradicting(zone.rows, r, i, sure, against);
            for (int k = 0; k < count && !refuse[r][i]; ++k)
                refuse[r][i] = allowedAt(zone, r, i, against[k]);
            refused += refuse[r][i] ? 1 : 0;
        }
    return refused;
}

} // namespace

int RefuseDoubtfulCharacters(int rows)
{
    if (rows < 1)
        return 0;
    Zone zone{};
    zone.rows = rows > kMrzMaxRows ? kMrzMaxRows : rows;
    zone.format = zone.rows <= 3 ? mrzFormatOfRows(g_MrzOcr.text, zone.rows) : nullptr;
    if (zone.format != nullptr)
        zone.checkCount = checksOf(*zone.format, zone.checks);
    takeOnlyAllowedRivals(zone);
    zone.heights = kindHeightsOf(zone);
    const KindHeights& heights = zone.heights;

    // Every decision is taken on the text as read; the changes follow.
    bool refuse[kMrzMaxRows][kMrzRowBytes] = {};
    int refused = 0;
    for (int r = 0; r < zone.rows; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length; ++i) {
            uint8_t alternatives[kMaxAlternatives];
            int count = alternativesOf(zone, r, i, alternatives);
            // A character the fixes wrote for a re-reading's is what the
            // first reading found near the box as much as it is that.
            if (count == 0 && fixedWithoutCheck(zone, r, i))
                count = nearFirstReadingOptions(zone, r, i, alternatives);
            if (count < 0) {
                refuse[r][i] = true;
                ++refused;
                continue;
            }
            Unknown x{};
            x.line = r;
            x.position = i;
            x.own = 1;
            if (count > 0) {
                x.options[0] = static_cast<uint8_t>(textAt(r, i));
                std::memcpy(x.options + 1, alternatives, static_cast<size_t>(count));
                x.count = count + 1;
                x.besideReject = besideReject(zone, r, i);
                putNearerFirst(zone, x);
            } else if (zone.format != nullptr && coveredAt(zone, r, i) && allowedAt(zone, r, i, '0') &&
                       allowedAt(zone, r, i, 'O') && heightSaysOther(heights, r, i)) {
                x.options[0] = static_cast<uint8_t>(textAt(r, i));
                x.options[1] = static_cast<uint8_t>(MrzLookAlikeOf(textAt(r, i)));
                x.count = 2;
                x.besideReject = besideReject(zone, r, i);
            } else if (zone.format != nullptr) {
                x.rejected = true;
                x.count = optionsOfReject(zone, r, i, x.options);
                // A reject nearest to a character the position does not
                // allow (a bold '<' nearest to '(') may still be one the
                // zone's glyphs tell: every character the position allows.
                if (x.count == 0 && textAt(r, i) == '*' && rejectToldByGlyphs(zone, x) != 0)
                    for (int k = 0; k < kMaxOptions; ++k)
                        if (allowedAt(zone, r, i, kZoneCharacters[k]))
                            x.options[x.count++] = static_cast<uint8_t>(kZoneCharacters[k]);
            }
            if (x.count == 0)
                continue;
            if (zone.unknownCount < kMaxUnknowns) {
                zone.unknowns[zone.unknownCount++] = x;
            } else if (!x.rejected) {
                refuse[r][i] = true;
                ++refused;
            }
        }
    }
    // The zone's glyphs tell members under a check one by one before the
    // checks are asked (several round doubts of one document number cancel
    // in its check, a 'Q' and a 'G' in every check); the checks must hold
    // with them as told. One no check covers stands as told (below). A
    // reject the round rule leaves is told by the glyphs of every character
    // the zone holds (rejectToldByGlyphs).
    char told[kMaxUnknowns] = {};
    for (int u = 0; u < zone.unknownCount; ++u) {
        told[u] = toldByGlyphs(zone, zone.unknowns[u]);
        if (told[u] == 0)
            told[u] = rejectToldByGlyphs(zone, zone.unknowns[u]);
    }
    for (int u = 0; u < zone.unknownCount; ++u) {
        Unknown& x = zone.unknowns[u];
        if (told[u] == 0 || !coveredAt(zone, x.line, x.position))
            continue;
        x.options[0] = static_cast<uint8_t>(told[u]);
        x.count = 1;
        x.own = 1;
    }
    groupUnknowns(zone);
    char given[kMrzMaxRows][kMrzRowBytes] = {};
    bool standsBesideReject[kMaxUnknowns] = {};
    for (int u = 0; u < zone.unknownCount; ++u) {
        const Unknown& x = zone.unknowns[u];
        if (x.group != u)
            continue;
        const bool ok = settled(zone, u);
        for (int v = u; v < zone.unknownCount; ++v) {
            const Unknown& y = zone.unknowns[v];
            if (y.group != u)
                continue;
            if ((ok || y.settledAlone) && (y.rejected || y.chosen != static_cast<uint8_t>(textAt(y.line, y.position)))) {
                given[y.line][y.position] = static_cast<char>(y.chosen);
            } else if (told[v] != 0 && !coveredAt(zone, y.line, y.position)) {
                if (told[v] != textAt(y.line, y.position))
                    given[y.line][y.position] = told[v];
            } else if (!ok && !y.settledAlone && !y.rejected &&
                       !(!coveredAt(zone, y.line, y.position) &&
                         (toldByTheZonesGlyphs(zone, y) || toldByHeight(zone, y)))) {
                if (y.besideReject) {
                    standsBesideReject[v] = true;
                } else {
                    refuse[y.line][y.position] = true;
                    ++refused;
                }
            }
        }
    }
    // A doubtful character that stood as read only beside a reject of its
    // field is refused where every such reject was given back (a reject told
    // by the zone's glyphs): nothing else keeps the zone from being reported
    // with the doubt standing.
    for (int v = 0; v < zone.unknownCount; ++v) {
        const Unknown& y = zone.unknowns[v];
        if (standsBesideReject[v] && !besideRejectLeft(zone, y.line, y.position, given, refuse)) {
            refuse[y.line][y.position] = true;
            ++refused;
        }
    }
    refused += refuseContradicted(zone, refuse, given);
    // A '0' or an 'O' that no check covers, where the format allows both,
    // whose height says the other: refused.
    for (int r = 0; r < zone.rows && zone.format != nullptr && heights.separated; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length; ++i)
            if (!refuse[r][i] && given[r][i] == 0 && !coveredAt(zone, r, i) && allowedAt(zone, r, i, '0') &&
                allowedAt(zone, r, i, 'O') && heightSaysOther(heights, r, i)) {
                refuse[r][i] = true;
                ++refused;
            }
    }
    for (int r = 0; r < zone.rows; ++r)
        for (int i = 0; i < kMrzRowBytes; ++i) {
            if (refuse[r][i])
                g_MrzOcr.text[r][i] = '*';
            else if (given[r][i] != 0)
                g_MrzOcr.text[r][i] = given[r][i];
        }
    return refused;
}
