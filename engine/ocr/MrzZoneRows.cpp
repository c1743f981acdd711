// The lines of a zone held to the zone's columns (MrzSegmentation.h,
// AlignMrzZoneRows).
#include "MrzSegmentation.h"

#include "FrameStores.h"
#include "MrzFormats.h"
#include "MrzLineFit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A line may lack this many boxes (a character broken into specks, or lost
// to the ground) and carry this many boxes beyond the zone's columns
// (the background's line work, print beside the zone) and still be taken.
constexpr int kMaxMissing = 2;
constexpr int kMaxStray = 3;
// The boxes of a line, and of a piece of it, that give a course.
constexpr int kMinCourseBoxes = 8;
// Rows of one zone stand at most this many pitches apart, centre to centre.
constexpr int kMaxLineSpacing = 3;
// The line lengths of one line count at most.
constexpr int kMaxLengths = 8;

inline uint16_t labelAt(int x, int y)
{
    // The stores live as long as the process: their buffer is looked up once.
    static const uint16_t* const labels = FrameStores::Instance().Labels();
    return labels[FrameStores::LabelIndex(x, y)];
}

// Whether the label marks a pixel that thresholding made ink, whatever
// labelling and the blob filter did with it since: background is 1, or 3
// once a contour trace visited it; ink is 0, 2k, or 2k + 1 when erased.
inline bool wasInk(uint16_t v) { return v != 1 && v != 3; }

int median(int* values, int n)
{
    if (n <= 0)
        return 0;
    std::nth_element(values, values + n / 2, values + n);
    return values[n / 2];
}

// A row's measures: the median step between box centres, the median top,
// bottom and pixel count of its boxes and its middle row.
struct RowShape {
    int pitch = 0;
    int top = 0;
    int bottom = 0;
    int pixels = 0;
    int middle = 0;
};

RowShape shapeOf(const MrzCharBox* boxes, int n)
{
    int values[kMrzMaxRowChars];
    const auto medianOf = [&](auto value) {
        for (int i = 0; i < n; ++i)
            values[i] = value(boxes[i]);
        return median(values, n);
    };
    RowShape s;
    for (int i = 0; i + 1 < n; ++i)
        values[i] = boxes[i + 1].centreColumn - boxes[i].centreColumn;
    s.pitch = median(values, n - 1);
    s.top = medianOf([](const MrzCharBox& b) { return b.top; });
    s.bottom = medianOf([](const MrzCharBox& b) { return b.bottom; });
    s.pixels = medianOf([](const MrzCharBox& b) { return static_cast<int>(b.pixelCount); });
    s.middle = (s.top + s.bottom) / 2;
    return s;
}

// The lengths of the formats of `lines` lines whose lines are all of one
// length and that have check digits (the check is the judge of what the
// alignment did), longest first.
int equalLineLengths(int lines, int* lengths)
{
    const MrzFormatTable& table = mrzFormatTablesInUse().tables[lines - 1];
    const int count = countMrzFormats(table);
    int n = 0;
    for (int f = 0; f < count; ++f) {
        const MrzFormatRecord& record = table.records[f];
        int32_t each[3];
        bool equal = record.lineLengths[0] > 0 && record.lineLengths[0] <= kMrzMaxRowChars;
        for (int line = 0; line < lines; ++line) {
            each[line] = record.lineLengths[line];
            equal = equal && each[line] == record.lineLengths[0];
        }
        if (!equal || !mrzLengthsChecked(each, lines) ||
            std::find(lengths, lengths + n, record.lineLengths[0]) != lengths + n)
            continue;
        if (n == kMaxLengths)
            break;
        // Longest first.
        int at = n++;
        for (; at > 0 && lengths[at - 1] < record.lineLengths[0]; --at)
            lengths[at] = lengths[at - 1];
        lengths[at] = record.lineLengths[0];
    }
    return n;
}

// Where a line stands at each column: its middle row at column 0 and its
// rise per column, both in 65536ths of a pixel. A turned line drifts by a
// character's height or more from one end to the other, so its median top and
// bottom hold near its middle only: the rise is the median of the slopes
// between boxes half the line apart, the middle the median of what the boxes'
// middles give under it.
struct LineCourse {
    int64_t middle0 = 0;
    int64_t rise = 0;
    // Rounded down, as a row's middle is.
    int middleAt(int column) const { return static_cast<int>((middle0 + rise * column) >> 16); }
};

LineCourse courseOf(const MrzCharBox* const* boxes, int n)
{
    LineCourse course;
    if (n <= 0)
        return course;
    int64_t values[kMrzMaxRowChars];
    const auto middle = [](const MrzCharBox* b) { return static_cast<int64_t>(b->top + b->bottom) << 15; };
    const auto medianOf = [&values](int count) {
        std::nth_element(values, values + count / 2, values + count);
        return values[count / 2];
    };
    const int span = n / 2;
    int slopes = 0;
    for (int i = 0; span > 0 && i + span < n; ++i) {
        const int run = boxes[i + span]->centreColumn - boxes[i]->centreColumn;
        if (run > 0)
            values[slopes++] = (middle(boxes[i + span]) - middle(boxes[i])) / run;
    }
    course.rise = slopes > 0 ? medianOf(slopes) : 0;
    for (int i = 0; i < n; ++i)
        values[i] = middle(boxes[i]) - course.rise * boxes[i]->centreColumn;
    course.middle0 = medianOf(n);
    return course;
}

// The box for an empty cell of a row whose middle column is `centre`: the
// ink that thresholding left in the cell (the pieces of a broken character
// that the blob filter dropped), within the row's median height about the
// line's middle at that column; false when the cell holds too little ink for
// a character.
bool cellBox(int centre, const RowShape& shape, const LineCourse& course, MrzCharBox& box)
{
    const MrzWindow& w = g_MrzOcr.window;
    const int half = std::max(1, shape.pitch * 2 / 5);
    const int x0 = std::max<int>(centre - half, w.left);
    const int x1 = std::min<int>(centre + half, w.right);
    const int middle = course.middleAt(centre);
    const int top = middle - (shape.middle - shape.top);
    const int bottom = top + (shape.bottom - shape.top);
    const int y0 = std::max<int>(top, w.top);
    const int y1 = std::min<int>(bottom, w.bottom);
    int left = x1 + 1, right = x0 - 1, inkTop = y1 + 1, inkBottom = y0 - 1, ink = 0;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            if (wasInk(labelAt(x, y))) {
                ++ink;
                left = std::min(left, x);
                right = std::max(right, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    // The lightest character ('<') holds about half the ink of a capital
    // and spans most of its height.
    if (ink < std::max(shape.pixels / 4, 20) || 2 * (inkBottom - inkTop + 1) < shape.bottom - shape.top + 1)
        return false;
    box = MrzCharBox{};
    box.left = left;
    box.right = right;
    box.width = right - left + 1;
    box.top = std::min(inkTop, top);
    box.bottom = std::max(inkBottom, bottom);
    box.height = box.bottom - box.top + 1;
    box.centreColumn = box.left + box.width / 2;
    box.centreRow = box.top + box.height / 2;
    box.character = '*';
    box.pixelCount = static_cast<uint16_t>(std::min(ink, 0xFFFF));
    box.pitch = static_cast<uint16_t>(shape.pitch);
    return true;
}

// A line of text: one row of the table, or the pieces of one line that the
// row grouping parted into rows of their own (at a gap of two pitches, or at
// a character broken into pieces at two heights): rows whose middles lie
// within half a row's height of each other (for the reading, of the line's
// middle along its course where the next row stands), next to each other in
// the table, each within a few pitches of the others' columns. Its boxes in
// order of their middle columns; `row` is the piece of most boxes, which
// takes the line.
struct ZoneLine {
    MrzCharBox boxes[kMrzMaxRowChars];
    int count = 0;
    RowShape shape;
    int row = 0;
    int pieces[3] = {};
    int pieceCount = 0;
};

int gatherLines(ZoneLine* lines, bool reading)
{
    const MrzRowTable& table = g_MrzOcr.rowTable;
    const int rows = mrzRowCount();
    int n = 0;
    for (int r = 0; r < rows;) {
        ZoneLine& line = lines[n++];
        line = ZoneLine{};
        const RowShape first = table.counts[r] >= 1 ? shapeOf(table.boxes[r], table.counts[r]) : RowShape{};
        int end = r;
        do {
            const int k = table.counts[end];
            std::memcpy(line.boxes + line.count, table.boxes[end], sizeof(MrzCharBox) * static_cast<size_t>(k));
            line.count += k;
            line.pieces[line.pieceCount++] = end;
            if (end == r || k > table.counts[line.row])
                line.row = end;
            ++end;
        } while (end < rows && line.pieceCount < 3 && table.counts[end] >= 1 &&
                 line.count + table.counts[end] <= kMrzMaxRowChars && [&] {
                     const RowShape next = shapeOf(table.boxes[end], table.counts[end]);
                     int left = line.boxes[0].left, right = line.boxes[0].right;
                     for (int i = 1; i < line.count; ++i) {
                         left = std::min(left, line.boxes[i].left);
                         right = std::max(right, line.boxes[i].right);
                     }
                     const MrzCharBox* b = table.boxes[end];
                     const int reach = (kMaxMissing + 1) * std::max(first.pitch, next.pitch);
                     // For the reading, the pieces of a turned line stand
                     // apart by its rise between them: the line's middle is
                     // taken where the next piece's middle box stands, along
                     // the course of the boxes gathered so far, when both
                     // hold enough boxes to give a course of their own (a box
                     // or two of the ground past a line's end is judged by
                     // the line's middle, as it was).
                     int middle = first.middle;
                     if (reading && line.count >= kMinCourseBoxes && table.counts[end] >= kMinCourseBoxes) {
                         const MrzCharBox* gathered[kMrzMaxRowChars];
                         for (int i = 0; i < line.count; ++i)
                             gathered[i] = &line.boxes[i];
                         middle = courseOf(gathered, line.count).middleAt(b[table.counts[end] / 2].centreColumn);
                     }
                     return 2 * std::abs(next.middle - middle) < first.bottom - first.top + 1 &&
                            b[0].left <= right + reach && b[table.counts[end] - 1].right >= left - reach;
                 }());
        if (line.pieceCount > 1)
            std::stable_sort(line.boxes, line.boxes + line.count, [](const MrzCharBox& a, const MrzCharBox& b) {
                return a.centreColumn < b.centreColumn;
            });
        line.shape = line.count >= 2 ? shapeOf(line.boxes, line.count) : RowShape{};
        r = end;
    }
    return n;
}

// Lines `group[0..lines)` as the lines of a zone of `length` characters.
// The lines of a zone stand in the same columns: the columns are counted
// from the box, of those whose step to their right-hand neighbour is near the
// median pitch, whose columns the most boxes sit on, and then fitted to the
// boxes on them; each box takes the column its middle is nearest to. A box
// more than a quarter pitch off its column, or farther off than another box
// of its line in the same column (a box of the line's own row wins over one
// of another piece), is not a character of the zone. The `length` columns
// that hold the most boxes are the zone's, each holding a box of some line:
// boxes outside them go, and an empty cell, or one whose box is a piece of a
// character, takes the ink left in it, sought at the line's height where the
// cell stands. False when the lines do not make such a zone (too many boxes
// missing or beyond, a column empty in every line, an empty cell without
// ink); else the lines as aligned in `out`.
bool alignRows(const ZoneLine* const* group, int lines, int length, int pitch, bool reading,
               MrzCharBox (*out)[kMrzMaxRowChars])
{
    long steps = 0;
    int stepCount = 0;
    int starts[3 * kMrzMaxRowChars];
    for (int l = 0; l < lines; ++l) {
        const MrzCharBox* b = group[l]->boxes;
        for (int i = 1; i < group[l]->count; ++i) {
            const int step = b[i].centreColumn - b[i - 1].centreColumn;
            if (4 * std::abs(step - pitch) > pitch)
                continue;
            steps += step;
            starts[stepCount++] = b[i - 1].centreColumn;
        }
    }
    if (stepCount == 0)
        return false;
    // Positions in 256ths of a pixel: column c stands at reference + c *
    // pitch256.
    // The trainer's grouping (not `reading`) keeps the pitch in sixteenths
    // and the columns counted from the first stepping box: its bands hold a
    // zone alone, and the tables are made from what it samples.
    int pitch256 = reading ? static_cast<int>((256 * steps + stepCount / 2) / stepCount)
                           : 16 * static_cast<int>((16 * steps + stepCount / 2) / stepCount);
    // The boxes of every line by the column they stand nearest to, or
    // kNoColumn when farther than a quarter pitch from any.
    constexpr int kNoColumn = -0x10000;
    int cells[3][kMrzMaxRowChars];
    const auto place = [&](long from, int& held) {
        held = 0;
        for (int l = 0; l < lines; ++l) {
            const MrzCharBox* b = group[l]->boxes;
            int lastCell = kNoColumn;
            for (int i = 0; i < group[l]->count; ++i) {
                const long offset = 256L * b[i].centreColumn - from;
                const long cell = (offset + (offset >= 0 ? pitch256 / 2 : -pitch256 / 2)) / pitch256;
                cells[l][i] = 4 * std::abs(offset - cell * pitch256) > pitch256 ? kNoColumn : static_cast<int>(cell);
                if (cells[l][i] != kNoColumn && cells[l][i] != lastCell) {
                    ++held;
                    lastCell = cells[l][i];
                }
            }
        }
    };
    // The columns are counted from the stepping box whose columns the most
    // boxes sit on (the leftmost of equals). Pieces of a background before
    // the zone may step on by nearly the pitch at another phase than the
    // characters: columns counted from the first stepping box would then miss
    // the characters. Columns counted from one box a few pixels off its cell
    // stand that far off every other cell.
    long reference = 256L * starts[0];
    int most = -1;
    for (int s = 0; reading && s < stepCount; ++s) {
        int held = 0;
        place(256L * starts[s], held);
        if (held > most) {
            most = held;
            reference = 256L * starts[s];
        }
    }
    // The columns fitted to the boxes on them, by least squares: the mean of
    // the steps near the pitch is pulled by the background's pieces, and a
    // few sixteenths of a pixel a column miss a quarter pitch at a long
    // line's far end.
    for (int round = 0; reading && round < 2; ++round) {
        int held = 0;
        place(reference, held);
        LineFit fit;
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < group[l]->count; ++i)
                if (cells[l][i] != kNoColumn)
                    fit.Add(cells[l][i], group[l]->boxes[i].centreColumn);
        if (fit.n < 2 || fit.Spread() <= 0)
            break;
        // The slope in 256ths of a pixel, rounded; a fit more than a
        // sixteenth of the pitch off the steps' mean is not trusted (boxes
        // on a few columns only).
        const int64_t slope256 = fit.SlopeRounded(256);
        if (16 * std::llabs(slope256 - pitch256) > pitch256)
            break;
        pitch256 = static_cast<int>(slope256);
        reference = static_cast<long>(fit.InterceptRounded(256, slope256));
    }
    // Each row's boxes by column (kNoColumn: none): a box farther off its
    // column than another box of its line in the same column goes.
    int lo = 0, hi = 0;
    bool any = false;
    for (int l = 0; l < lines; ++l) {
        const MrzCharBox* b = group[l]->boxes;
        int lastCell = 0, lastBox = -1;
        long lastError = 0;
        for (int i = 0; i < group[l]->count; ++i) {
            const long offset = 256L * b[i].centreColumn - reference;
            const int cell = static_cast<int>((offset + (offset >= 0 ? pitch256 / 2 : -pitch256 / 2)) / pitch256);
            const long error = std::abs(offset - static_cast<long>(cell) * pitch256);
            cells[l][i] = kNoColumn;
            if (4 * error > pitch256)
                continue;
            if (lastBox >= 0 && cell == lastCell) {
                // A box of the line's own row before one of another piece.
                const bool own = b[i].row == group[l]->row;
                const bool lastOwn = b[lastBox].row == group[l]->row;
                if ((lastOwn && !own) || (own == lastOwn && error >= lastError))
                    continue;
                cells[l][lastBox] = kNoColumn;
            }
            cells[l][i] = cell;
            lastCell = cell;
            lastError = error;
            lastBox = i;
            lo = any ? std::min(lo, cell) : cell;
            hi = any ? std::max(hi, cell) : cell;
            any = true;
        }
    }
    if (!any)
        return false;
    // The first cell of the zone: the window of `length` cells holding the
    // most boxes (the leftmost of equals).
    int best = -1, first = 0;
    for (int s = std::min(lo, hi - length + 1); s <= std::max(lo, hi - length + 1); ++s) {
        int held = 0;
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < group[l]->count; ++i)
                held += cells[l][i] >= s && cells[l][i] < s + length;
        if (held > best) {
            best = held;
            first = s;
        }
    }
    // Every column of the zone holds a box of some line: the lines of a zone
    // seldom lose the character of one column all at once, and a zone longer
    // than the print would take the cells past it from whatever ink the
    // ground leaves there.
    bool held[kMrzMaxRowChars] = {};
    for (int l = 0; l < lines; ++l)
        for (int i = 0; i < group[l]->count; ++i)
            if (cells[l][i] >= first && cells[l][i] < first + length)
                held[cells[l][i] - first] = true;
    if (std::find(held, held + length, false) != held + length)
        return false;
    for (int l = 0; l < lines; ++l) {
        const MrzCharBox* b = group[l]->boxes;
        const int n = group[l]->count;
        const RowShape& shape = group[l]->shape;
        int at[kMrzMaxRowChars];
        std::fill(at, at + length, -1);
        int inside = 0;
        for (int i = 0; i < n; ++i)
            if (cells[l][i] >= first && cells[l][i] < first + length) {
                at[cells[l][i] - first] = i;
                ++inside;
            }
        if (length - inside > kMaxMissing || n - inside > kMaxStray || inside < 2)
            return false;
        const int height = shape.bottom - shape.top + 1;
        const MrzCharBox* own[kMrzMaxRowChars];
        int ownCount = 0;
        for (int c = 0; c < length; ++c)
            if (at[c] >= 0)
                own[ownCount++] = &b[at[c]];
        const LineCourse course = courseOf(own, ownCount);
        for (int c = 0; c < length; ++c) {
            if (at[c] >= 0) {
                // A box less than two thirds as tall as the row's is a piece
                // of its character (the other piece went with the blob
                // filter or into a row of its own): the box takes the ink
                // of its cell.
                const MrzCharBox& kept = b[at[c]];
                MrzCharBox whole;
                if (3 * kept.height < 2 * height && cellBox(kept.centreColumn, shape, course, whole) &&
                    whole.height > kept.height) {
                    out[l][c] = whole;
                    continue;
                }
                // So is a box more than an eighth of the pitch off its
                // column, in a cell whose ink about the column spans it and
                // is twice as wide (one stroke of a character broken
                // apart, the rest too small for the blob filter): characters
                // stand on their columns.
                const long columnAt = reference + static_cast<long>(first + c) * pitch256;
                const long offset = 256L * kept.centreColumn - columnAt;
                if (reading && 8 * std::abs(offset) > pitch256 &&
                    cellBox(static_cast<int>((columnAt + 128) / 256), shape, course, whole) &&
                    whole.width >= 2 * kept.width && whole.left <= kept.left && whole.right >= kept.right) {
                    whole.row = kept.row;
                    out[l][c] = whole;
                    continue;
                }
                out[l][c] = kept;
                continue;
            }
            // The cell's middle from the nearest boxes of the row on either
            // side, or one side and the pitch.
            int before = c - 1, after = c + 1;
            while (before >= 0 && at[before] < 0)
                --before;
            while (after < length && at[after] < 0)
                ++after;
            int centre;
            if (before >= 0 && after < length)
                centre = b[at[before]].centreColumn +
                         (b[at[after]].centreColumn - b[at[before]].centreColumn) * (c - before) / (after - before);
            else if (before >= 0)
                centre = b[at[before]].centreColumn + (c - before) * pitch;
            else
                centre = b[at[after]].centreColumn - (after - c) * pitch;
            if (!cellBox(centre, shape, course, out[l][c]))
                return false;
            out[l][c].row = static_cast<uint8_t>(group[l]->row);
        }
        for (int c = length; c < kMrzMaxRowChars; ++c)
            out[l][c] = MrzCharBox{};
    }
    return true;
}

} // namespace

int AlignMrzZoneRows(int* zoneRows, MrzCharBox (*aligned)[kMrzMaxRowChars], int& length, uint8_t* counts,
                     MrzRowGrouping grouping)
{
    length = 0;
    const MrzRowTable& table = g_MrzOcr.rowTable;
    const int rows = mrzRowCount();
    ZoneLine textLines[kMrzMaxRows];
    const int count = gatherLines(textLines, grouping == MrzRowGrouping::ByLine);
    // Three lines before two; within a line count, the longest lines first
    // and the lowest lines first (a zone stands at the foot of its page).
    for (int lines = 3; lines >= 2; --lines) {
        int lengths[kMaxLengths];
        const int n = equalLineLengths(lines, lengths);
        for (int k = 0; k < n; ++k) {
            const int zoneLength = lengths[k];
            const ZoneLine* candidates[kMrzMaxRows];
            int m = 0;
            for (int t = 0; t < count; ++t)
                if (textLines[t].count >= zoneLength - kMaxMissing && textLines[t].count <= zoneLength + kMaxStray &&
                    textLines[t].shape.pitch > 0)
                    candidates[m++] = &textLines[t];
            for (int last = m - 1; last - lines + 1 >= 0; --last) {
                const ZoneLine* const* group = candidates + last - lines + 1;
                // One pitch, one box height, and evenly spaced lines no
                // farther apart than the zone's.
                int pitches[3];
                for (int l = 0; l < lines; ++l)
                    pitches[l] = group[l]->shape.pitch;
                const int pitch = median(pitches, lines);
                bool zone = pitch > 0;
                for (int l = 0; zone && l < lines; ++l) {
                    const RowShape& s = group[l]->shape;
                    zone = 8 * std::abs(s.pitch - pitch) <= pitch;
                    if (zone && l > 0) {
                        const RowShape& above = group[l - 1]->shape;
                        const int spacing = s.middle - above.middle;
                        zone = spacing > above.bottom - above.top + 1 && spacing <= kMaxLineSpacing * pitch;
                    }
                }
                MrzCharBox out[3][kMrzMaxRowChars];
                if (!zone || !alignRows(group, lines, zoneLength, pitch, grouping == MrzRowGrouping::ByLine, out))
                    continue;
                bool changed = false;
                for (int l = 0; l < lines; ++l) {
                    const int row = group[l]->row;
                    changed = changed || table.counts[row] != zoneLength;
                    for (int c = 0; !changed && c < zoneLength; ++c) {
                        const MrzCharBox& a = out[l][c];
                        const MrzCharBox& b = table.boxes[row][c];
                        changed = a.left != b.left || a.right != b.right || a.top != b.top || a.bottom != b.bottom;
                    }
                }
                if (!changed)
                    continue;
                std::memcpy(counts, table.counts, static_cast<size_t>(rows));
                for (int l = 0; l < lines; ++l) {
                    for (int p = 0; p < group[l]->pieceCount; ++p)
                        counts[group[l]->pieces[p]] = 0;
                    zoneRows[l] = group[l]->row;
                    counts[zoneRows[l]] = static_cast<uint8_t>(zoneLength);
                    std::memcpy(aligned[l], out[l], sizeof(out[l]));
                }
                length = zoneLength;
                return lines;
            }
        }
    }
    return 0;
}
