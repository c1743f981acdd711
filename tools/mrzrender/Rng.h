// A seeded random source whose numbers are the same on every machine: the
// engine of the standard library (mt19937_64 is fully specified) with our own
// distributions, since the standard library's are not portable.
#pragma once

#include <cstdint>
#include <random>

namespace mrzrender {

class Rng {
public:
    explicit Rng(uint64_t seed) : m_engine(seed) {}

    uint64_t Next() { return m_engine(); }
    // A whole number in [lo, hi], without modulo bias.
    int64_t Int(int64_t lo, int64_t hi);
    // A real number in [0, 1), 53 bits.
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Normal by the Box-Muller transform.
    double Normal(double mean, double sd);
    bool Chance(double p) { return Unit() < p; }

private:
    std::mt19937_64 m_engine;
    bool m_haveSpare = false;
    double m_spare = 0;
};

} // namespace mrzrender
