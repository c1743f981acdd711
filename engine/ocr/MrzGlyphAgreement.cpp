#include "MrzGlyphAgreement.h"

#include "MrzReadCharacters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The box of a text place (MrzTextDoubt::box); 0 for none.
int boxAt(int row, int position)
{
    return g_MrzOcr.doubts[row][position].box;
}

} // namespace

int mrzGlyphsContradicting(int rows, int row, int position, const MrzSureGlyphs& sure, char* out)
{
    rows = std::min(rows, kMrzMaxRows);
    if (row < 0 || row >= rows || position < 0 || position >= kMrzRowBytes)
        return 0;
    const int own = boxAt(row, position);
    const int read = mrzZoneCharacterIndex(g_MrzOcr.text[row][position]);
    if (own == 0 || read < 0)
        return 0;
    // The nearest of the zone's sure glyphs of every character, in squares:
    // of its reading first, without which its print says nothing.
    uint64_t nearest[kMrzZoneCharacterCount];
    std::fill(nearest, nearest + kMrzZoneCharacterCount, UINT64_MAX);
    for (bool ofReading : {true, false}) {
        for (int r = 0; r < rows; ++r) {
            const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
            for (int i = 0; i < length; ++i) {
                const int k = mrzZoneCharacterIndex(g_MrzOcr.text[r][i]);
                uint32_t d = 0;
                if (!sure[r][i] || k < 0 || (k == read) != ofReading || boxAt(r, i) == own || boxAt(r, i) == 0 ||
                    !mrzBoxGlyphDistance(own, boxAt(r, i), d))
                    continue;
                nearest[k] = std::min<uint64_t>(nearest[k], d);
            }
        }
        if (nearest[read] == UINT64_MAX)
            return 0;
    }
    // Plainly nearer: at most half as far, in squares. A '0' and an 'O' are
    // nearly one glyph to every printer: their own rules tell them apart.
    const int zero = mrzZoneCharacterIndex('0');
    const int oh = mrzZoneCharacterIndex('O');
    const bool round = read == zero || read == oh;
    bool plain[kMrzZoneCharacterCount] = {};
    for (int k = 0; k < kMrzZoneCharacterCount; ++k)
        plain[k] = k != read && !(round && (k == zero || k == oh)) && nearest[k] != UINT64_MAX &&
                   2 * nearest[k] < nearest[read];
    // And held near by one of the glyphs of it.
    bool held[kMrzZoneCharacterCount] = {};
    for (int r = 0; r < rows; ++r) {
        const int length = static_cast<int>(strnlen(g_MrzOcr.text[r], kMrzRowBytes));
        for (int i = 0; i < length; ++i) {
            const int k = mrzZoneCharacterIndex(g_MrzOcr.text[r][i]);
            if (sure[r][i] && k >= 0 && plain[k] && !held[k] && boxAt(r, i) != own && boxAt(r, i) != 0)
                held[k] = mrzBoxGlyphNear(own, boxAt(r, i));
        }
    }
    int order[kMrzZoneCharacterCount];
    int count = 0;
    for (int k = 0; k < kMrzZoneCharacterCount; ++k)
        if (held[k])
            order[count++] = k;
    std::stable_sort(order, order + count, [&nearest](int a, int b) { return nearest[a] < nearest[b]; });
    for (int n = 0; n < count; ++n)
        out[n] = kMrzZoneCharacters[order[n]];
    return count;
}
