/*
 * Draws whole numbers without modulo bias and normal values in pairs from the seeded engine.
 */
#include "Rng.h"

#include <cmath>

namespace mrzrender {

int64_t Rng::Int(int64_t lo, int64_t hi)
{
    // An empty or reversed range returns lo.
    if (hi <= lo)
        return lo;
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    // hi - lo + 1 wraps to 0 only when the range covers all 64-bit values.
    if (span == 0) // the whole 64-bit range
        return static_cast<int64_t>(Next());
    // limit is the largest multiple of span, so values at or above it are redrawn.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t v;
    do
        v = Next();
    while (v >= limit);
    return lo + static_cast<int64_t>(v % span);
}

double Rng::Normal(double mean, double sd)
{
    if (m_haveSpare) {
        m_haveSpare = false;
        return mean + sd * m_spare;
    }
    // u1 must be above 0 because log(0) is undefined.
    double u1;
    do
        u1 = Unit();
    while (u1 <= 0.0);
    const double u2 = Unit();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double a = 2.0 * 3.14159265358979323846 * u2;
    // The second value of the pair is kept without mean and sd, so the next call may scale it with
    // its own.
    m_spare = r * std::sin(a);
    m_haveSpare = true;
    return mean + sd * r * std::cos(a);
}

} // namespace mrzrender
