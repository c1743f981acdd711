// The quick search for the MRZ band on a camera frame without cropping: 64
// rows of the band (every fourth from the camera's MRZ row offset) are
// smoothed and their edge strengths measured; then each of the band's 280
// rows is walked for dark-light runs, and rows with many short runs are the
// zone's rows. Everything is bounded by the frame: a frame of fewer rows or
// columns gives a smaller band or none.
#pragma once

#include <cstdint>
#include <vector>

struct MrzBand {
    int firstRow = 0;
    int lastRow = 0;    // exclusive
    int firstColumn = 0;
    int lastColumn = 0; // exclusive
    bool Empty() const { return lastRow <= firstRow || lastColumn <= firstColumn; }
};

class MrzBandFinder {
public:
    static constexpr int kFilteredRows = 64;
    static constexpr int kRowStep = 4;
    static constexpr int kBandRows = 280;
    static constexpr int kEdgeStep = 15;

    // A grey frame: width x height bytes, rows `stride` apart.
    struct Frame {
        const uint8_t* pixels = nullptr;
        int stride = 0;
        int width = 0;
        int height = 0;
    };

    // Smooths rows yOffset, yOffset + 4, ... of the band and measures their
    // edges; a row off the frame is left as it was.
    void FilterBandRows(const Frame& frame, int yOffset);
    // The zone's rows and columns in frame coordinates; empty when no row
    // looks like a zone row.
    MrzBand FindMrzBand(const Frame& frame, int yOffset) const;

    int EdgeStrength(int row) const { return m_edgeStrength[row]; }

private:
    int m_width = 0;
    std::vector<uint8_t> m_rows; // kFilteredRows x m_width
    int m_edgeStrength[kFilteredRows] = {};
};
