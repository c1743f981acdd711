// A least-squares line through points (y, v), kept as integer sums: the
// reading's stroke slopes and the segmentation's character columns.
#pragma once

#include <cstdint>

// a / b rounded to the nearest integer (halves away from zero), b > 0.
inline int64_t RoundedQuotient(int64_t a, int64_t b)
{
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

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
    // n syy - sy^2: positive over two points or more at different y.
    int64_t Spread() const { return n * syy - sy * sy; }
    // The slope times `scale`, rounded (Spread() > 0).
    int64_t SlopeRounded(int64_t scale) const { return RoundedQuotient(scale * (n * syv - sy * sv), Spread()); }
    // The value at y = 0 times `scale`, rounded, on the line of the given
    // slope (times `scale`) through the points' mean (n > 0).
    int64_t InterceptRounded(int64_t scale, int64_t slope) const { return RoundedQuotient(scale * sv - slope * sy, n); }
};
