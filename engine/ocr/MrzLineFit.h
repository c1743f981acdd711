// A least-squares line through points (y, v), kept as integer sums: the
// reading's stroke slopes and the segmentation's character columns.
#pragma once

#include <cstdint>

struct LineFit {
    int64_t n = 0, sy = 0, sv = 0, syy = 0, syv = 0;
    void Add(int y, int v)
    {
        ++n;
        sy += y;
        sv += v;
        syy += static_cast<int64_t>(y) * y;
        syv += static_cast<int64_t>(y) * v;
    }
    // Whether the slope, (n syv - sy sv) / (n syy - sy^2), is below -num / den
    // (den > 0; the slope's denominator is positive over two rows or more).
    bool FallsFasterThan(int64_t num, int64_t den) const { return den * (n * syv - sy * sv) < -num * (n * syy - sy * sy); }
    // The slope in sixteenths, truncated (two points or more at different y).
    int64_t Slope16() const { return 16 * (n * syv - sy * sv) / (n * syy - sy * sy); }
    // The value at y = 0 in sixteenths, on the line of the given slope
    // (Slope16) through the points' mean.
    int64_t Intercept16(int64_t slope16) const { return (16 * sv - slope16 * sy) / n; }
};
