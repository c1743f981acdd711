// Where in a grey image a DataMatrix symbol may lie, found cheaply before any
// decode, whatever the symbol's turn; and whether the image holds any edge a
// module could make at all.
//
// A symbol of any shape (8 x 8 modules and more, rectangles from 8 rows up)
// has two solid dark edges meeting at a corner (its "L") with a quiet zone
// outside them, and modules alternating along the two sides opposite. The
// finder looks for that L at any angle. Every row is turned into bits against
// a threshold per 32 x 32 tile (halfway between the tile's darkest and
// lightest pixel; a tile of less contrast than the decoder's own floor, or
// than half of its neighbourhood's, takes its eight neighbours' too, or has
// nothing dark). A border is a dark pixel with
// another dark one inward and two light ones outward (a module and a quiet
// zone are two pixels or more). One of the two edges of every L leans less
// than 45 degrees from upright (a little more when the symbol is skewed), so
// it spans more than nine rows: borders that run down six rows from every
// fourth row are followed up and down, once per border, and one that runs
// straight for at least 7 modules of 2 pixels is an edge. The other edge
// must leave one of its ends inward (square to it, or skewed by up to 15
// degrees), followed along the columns just as far; both must be solid
// (dark inward, standing out of their quiet zone by the contrast floor) and
// at least five times as long as they are thick (a side is eight modules or
// more), the two sides opposite must each change from dark to light at least
// three times, and the inside must hold both shades. Grain, noise and print rarely
// run straight for six rows, so the cost lies mostly in the rows' bits; the
// kit decodes only where an L was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cortexkit {

struct SymbolRegion {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive, in pixels of the image
};

class DataMatrixFinder {
public:
    // The shortest solid edge looked for: 8 modules of 2 pixels, the smallest
    // symbol a decoder reads, less a pixel at either end that the threshold
    // may take.
    static constexpr int kMinEdge = 14;
    static constexpr int kTile = 32;  // two to a 64-bit word of bits
    // Below this contrast pixels are one shade (the decoder's own floor: it
    // takes a block whose pixels differ by no more as all light or all dark).
    static constexpr int kMinContrast = 24;
    // Rows searched for an edge's border: every fourth. An edge of kMinEdge
    // within 45 degrees of upright spans more than 9 rows.
    static constexpr int kScanStep = 4;

    // Takes the image (8-bit grey, rows `pitch` bytes apart) and measures its
    // tiles: the darkest and lightest pixel of each, over every row. False for
    // no usable image.
    bool Measure(const uint8_t* image, int width, int height, int pitch);

    // After Measure: no two pixels within a tile of each other differ by
    // kMinContrast or more, so no module edge lies anywhere in the image (bare
    // glass, camera noise) and no decoder can find a code in it.
    bool Bare() const;

    // After Measure: the regions of the image that hold an L with its
    // alternating sides, one per symbol; none for an image without one.
    std::vector<SymbolRegion> Find();

    // Measure and Find.
    std::vector<SymbolRegion> Find(const uint8_t* image, int width, int height, int pitch);

private:
    struct Point {
        double x = 0, y = 0;
    };
    // A straight border followed from a scan row: its two ends (top first)
    // and the side its light lies on (-1 left, 1 right along the rows).
    struct Edge {
        Point top, bottom;
        int outside = 0;
    };

    int Threshold(int x, int y) const;
    bool Dark(int x, int y) const;
    bool DarkAt(Point p) const;
    int Grey(int x, int y) const;
    // Borders run along rows (a pixel of one on each row, its light on the
    // left or right of it) or along columns (a pixel on each column, light
    // above or below). Along a row: `along` is y and `across` x; along a
    // column, the reverse.
    bool Border(int along, int across, bool columns, int outside) const;
    // The border pixel nearest to `across` on line `along`, at most `reach`
    // away; -1 when there is none.
    int BorderNear(int along, int across, bool columns, int outside, int reach) const;
    // Follows a border from (along, across) by `step` lines at a time,
    // expecting it to lean by `lean` pixels a line until it shows its own,
    // and letting it miss a line or two once `gapsAfter` lines are found;
    // returns where it ends. Along rows, takes the scan rows' seeds along it
    // away (they are the same border).
    void Follow(int along, int across, bool columns, int outside, int step, double lean, int gapsAfter,
                int& endAlong, int& endAcross);
    // Calls visit(along, across) for the border pixel near the line from end
    // to end on each line between them that has one; returns the lines.
    template <class Visit>
    int WalkBorder(int along0, int across0, int along1, int across1, bool columns, int outside, int reach,
                   Visit&& visit) const;
    // The border between the ends is a straight solid edge: at least seven
    // in eight lines between them have their border pixel near the line from
    // end to end, and on average the pixel inward of it is darker than the
    // one two pixels outward by the contrast floor.
    bool SolidBorder(int along0, int across0, int along1, int across1, bool columns, int outside) const;
    // How thick the solid edge between the ends is, square to it: the run of
    // dark inward from the border that a quarter of its lines do not pass.
    double Thickness(int along0, int across0, int along1, int across1, bool columns, int outside) const;
    // Follows the border from the scan row's pixel (x, y) up and down; false
    // when it is shorter than kMinEdge.
    bool FollowEdge(int x, int y, int outside, Edge& edge);
    // Changes between dark and light along the segment.
    int Changes(Point from, Point dir, double length) const;
    // The L whose first edge is `edge`, as a region; false when there is none.
    bool MakeL(const Edge& edge, SymbolRegion& region);

    const uint8_t* m_image = nullptr;
    int m_width = 0, m_height = 0, m_pitch = 0;
    int m_tilesX = 0, m_tilesY = 0;
    std::vector<uint8_t> m_lo, m_hi;     // per tile, over every row
    std::vector<int16_t> m_thresholds;   // per tile; -1: nothing is dark there
    size_t m_words = 0;                  // 64-bit words of a scan row
    // Every row as bits, dark set.
    std::vector<uint64_t> m_dark;
    // Per row, its borders: a dark pixel with another dark one inward and
    // two light ones outward, light on the left (rising) or on the right
    // (falling); per scan row, the seeds among them.
    std::vector<uint64_t> m_allRising, m_allFalling;
    std::vector<uint64_t> m_rising, m_falling;
    // The seeds not yet followed nor passed by a followed border.
    std::vector<uint64_t> m_risingLeft, m_fallingLeft;
};

} // namespace cortexkit
