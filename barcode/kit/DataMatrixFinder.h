// Where in a grey image a DataMatrix symbol may lie, found cheaply before any
// decode: a symbol has two solid dark edges meeting at a right angle (its
// "L") with a quiet zone outside them, and, on the two sides opposite, clock
// tracks of alternating dark and light modules of one size. The kit's band
// search looks only where such a corner was found, so a frame without one
// costs it no decode.
//
// The search is coarse on purpose: every second row is turned into bits
// against a threshold per 64 x 64 tile (halfway between the tile's darkest
// and lightest pixel; a tile of less contrast than the decoder's own floor
// holds no dark pixel), and only its dark runs of 16 pixels or more with
// light along one side are followed further. Edges lie along the rows and
// columns: a horizontal edge must hold such a run on one row, a vertical one
// may drift a pixel in eight, so a symbol turned more than a few degrees off
// the axes is not found.
#pragma once

#include <cstdint>
#include <vector>

namespace cortexkit {

struct SymbolRegion {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive, in pixels of the image
};

class DataMatrixFinder {
public:
    // The shortest solid edge looked for: 8 modules of 2 pixels, the smallest
    // symbol a decoder reads.
    static constexpr int kMinEdge = 16;
    static constexpr int kTile = 64;
    // Below this contrast a tile is taken as light (the decoder's own floor).
    static constexpr int kMinContrast = 24;

    // The regions of the image (8-bit grey, rows `pitch` bytes apart) that
    // hold a corner with its clock tracks; none for an image without one.
    std::vector<SymbolRegion> Find(const uint8_t* image, int width, int height, int pitch);

private:
    bool Dark(int x, int y) const;
    int Threshold(int x, int y) const;
    // The far end of the dark line from (x, y) going by `dy` rows, following
    // it a pixel sideways where it drifts; -1 when it is shorter than kMinEdge.
    // `outside` (-1 left, 1 right) is the side where two pixels off the line
    // at least three in four pixels must be light (the quiet zone).
    int FollowColumn(int x, int y, int dy, int outside, int& endX) const;
    // The line from (x0, y0) to (x1, y1) is darker, on average by the
    // contrast floor, than the line beside it (offset by offX, offY): a
    // symbol's solid edge against its quiet zone. Grain and shading that only
    // dip under a tile's threshold change too slowly to pass.
    bool StandsOut(int x0, int y0, int x1, int y1, int offX, int offY) const;
    // At least three in four pixels of the row from x0 to x1 are light; only
    // the scanned (even) rows, and any row beyond the image.
    bool QuietRow(int x0, int x1, int y) const;
    // A clock track from (x0, y0) to (x1, y1) (one row or one column):
    // alternating dark and light runs of about one length.
    bool IsClockTrack(int x0, int y0, int x1, int y1) const;
    // The dark run from x0 to x1 on row y as the solid edge of an L whose
    // other edge leaves one of its ends going by `dy` rows.
    void TryCorner(int x0, int x1, int y, int dy, std::vector<SymbolRegion>& found) const;

    const uint8_t* m_image = nullptr;
    int m_width = 0, m_height = 0, m_pitch = 0;
    int m_tilesX = 0;
    std::vector<int16_t> m_thresholds;  // per tile; -1: a light tile
    std::vector<uint64_t> m_rows;       // every second row, a bit per pixel (dark set), a word per tile
};

} // namespace cortexkit
