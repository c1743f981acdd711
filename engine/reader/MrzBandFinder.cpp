/*
 * Finds the machine-readable zone band in a grey frame in two steps that share state, and both
 * must see frames of the same width. FilterBandRows smooths 64 sampled rows into m_rows and
 * records each row's edge strength. FindMrzBand then compares up to 280 frame rows against that
 * smoothed reference and keeps the rows that have many short dark-light runs.
 */
#include "MrzBandFinder.h"

#include <algorithm>
#include <cstdlib>

void MrzBandFinder::FilterBandRows(const Frame& f, int yOffset)
{
    if (f.pixels == nullptr || f.width <= 0)
        return;
    // A new width reallocates the buffer and zeroes every row, and a row skipped as off-frame
    // stays zero until a later call fills it.
    if (m_width != f.width) {
        m_width = f.width;
        m_rows.assign(static_cast<size_t>(kFilteredRows) * m_width, 0);
    }
    for (int i = 0; i < kFilteredRows; ++i) {
        const int y = yOffset + i * kRowStep;
        if (y < 0 || y >= f.height)
            continue;
        const uint8_t* row = f.pixels + static_cast<size_t>(y) * f.stride;
        uint8_t* out = &m_rows[static_cast<size_t>(i) * m_width];
        std::copy(row, row + f.width, out);
        int edges = 0;
        int edgeSum = 0;
        // Each pixel with both neighbours on the row.
        for (int j = 2; j + 1 < f.width; ++j) {
            const int a = row[j - 1], b = row[j], d = row[j + 1];
            const int left = std::abs(a - b), right = std::abs(d - b);
            if (left > kEdgeStep || right > kEdgeStep) {
                out[j] = 0;
                ++edges;
                edgeSum += (left > kEdgeStep ? left : 0) + (right > kEdgeStep ? right : 0);
            } else {
                out[j] = static_cast<uint8_t>((a + b + d) / 3);
            }
        }
        // A row with 100 edges or fewer stores 0 and drops out of FindMrzBand's average, while a
        // row with no edges keeps its earlier strength.
        if (edges > 0)
            m_edgeStrength[i] = edges <= 100 ? 0 : edgeSum / edges;
    }
}

MrzBand MrzBandFinder::FindMrzBand(const Frame& f, int yOffset) const
{
    MrzBand band;
    if (f.pixels == nullptr || f.width <= 0 || m_width != f.width || yOffset < 0 || yOffset >= f.height)
        return band;
    int sum = 0, nonzero = 0;
    for (const int s : m_edgeStrength)
        if (s != 0) {
            sum += s;
            ++nonzero;
        }
    // With strengths 30 and 50 the threshold is 40, and with no nonzero strength it is 10.
    const int threshold = nonzero > 0 ? sum / nonzero : 10;
    // Band rows per filtered row, at least 1 on a frame of fewer than 64 rows.
    const int perBlock = std::max(1, f.height / kFilteredRows);
    const int width = f.width;
    const int rows = std::min(kBandRows, f.height - yOffset);

    int top = -1, bottom = -1, left = width, right = 0;
    int state = 0, run = 0; // carried from row to row
    for (int j = 0; j < rows; ++j) {
        const int block = std::clamp(j / perBlock, 1, kFilteredRows - 2);
        const uint8_t* f0 = &m_rows[static_cast<size_t>(block - 1) * width];
        const uint8_t* f1 = f0 + width;
        const uint8_t* f2 = f1 + width;
        const uint8_t* pixel = f.pixels + static_cast<size_t>(yOffset + j) * f.stride;
        int transitions = 0, shortSum = 0, lastShort = -1, firstText = -1;
        for (int k = 0; k < width; ++k) {
            const int reference = std::max({f0[k], f1[k], f2[k]});
            // A pixel is dark when it lies more than threshold + 20 below the brightest nearby
            // smoothed value: a reference of 200 and a threshold of 40 make anything under 140
            // dark.
            const bool dark = pixel[k] < reference - threshold - 20;
            if (state == 0) {
                ++run;
                if (!dark) {
                    ++transitions;
                    state = 1;
                }
            } else if (!dark) {
                ++run;
            } else {
                ++transitions;
                state = 0;
                // The run is reset only at a light-to-dark change, and state and run carry over
                // from row to row. A run under 25 pixels adds to shortSum and marks the right
                // edge. A longer run within the first six transitions marks the text's left edge.
                if (run < 25) {
                    shortSum += run;
                    lastShort = k;
                } else if (transitions < 7) {
                    firstText = k;
                }
                run = 0;
            }
        }
        if (transitions < 50)
            continue;
        const int meanRun = shortSum / transitions;
        if (meanRun <= 4 || meanRun >= 15)
            continue;
        if (top < 0)
            top = j;
        bottom = j;
        if (firstText >= 0)
            left = std::min(left, firstText);
        right = std::max(right, lastShort);
    }
    if (top < 0)
        return band;
    // Pads the zone by 10 columns and 20 rows on each side, clipped to the frame, with the bottom
    // capped at 1024 rows past yOffset.
    band.firstColumn = left > 10 ? left - 10 : 0;
    band.lastColumn = std::min(right + 10, width);
    band.firstRow = yOffset + (top > 20 ? top - 20 : 0);
    band.lastRow = std::min(yOffset + std::min(bottom + 20, 1024), f.height);
    return band;
}
