// mrztrain: trains the tables of the MRZ character classifier and writes them
// as a C++ source.
//
//   mrztrain [--seed S] [--out FILE] [--limits FILE]
//
// Renders lines of the classifier's characters with the OCR-B renderer over
// nominal, mildly degraded and real-print conditions (stroke weight from
// thin to ink spread, glyph width, slant, the glyph variants of issuing
// printers, specks, low-resolution scans, JPEG, blur, low contrast, security
// backgrounds, the infrared look: Degradation::RealPrint; and other
// printers' shapes of '0', '1', 'M', 'N' and 'D' in their trained ranges:
// Look::Printers; real print scanned small, at 100 to 150 dpi, some of it
// kept as a JPEG, enlarged to the pitch: Look::LowResolution; never the
// looks of Degradation::HeldOut, other printers' shapes beyond the trained
// ranges (printerGlyphs), scans below 100 dpi nor the Sharp rendering of
// the font), segments them
// with the engine's own segmentation, keeps the boxes that came out where
// the characters are, and samples each with the engine's own grid
// extraction. From those grids it learns the 25 features (the main
// directions between the character means, 128 cells each), the prototypes
// (k-means per character with fixed counts over the font's own shapes, and
// one more over other printers' shapes where the character has them), their
// gates, the pair models
// and the regions. A validation set rendered apart, from a seed of its own,
// calibrates the acceptance and sure limits (with the pair models in place)
// and the further limits (how far a glyph alone with a character may stray),
// and gives the figures printed at
// the end (right, rejected, wrong per group); with --limits, what each
// prototype's acceptance limit was set by, one line a prototype (a table to
// compare the limits of two seeds by). Beside the tables it writes
// the stroke width that 99 % of each character's training grids keep within
// (the reading thins a refused grid bolder than that). Single-threaded, fixed seed,
// no fast math: the same font gives the same source (a test checks it).
#include "SegmentationCheck.h"

#include "MrzCharGrid.h"
#include "MrzClassTables.h"
#include "MrzClassify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace mrzrender;

namespace {

constexpr const char* kToolVersion = "8";
constexpr int kCells = 1024;

struct Sample {
    uint8_t grid[kCells];
    uint8_t ch;
    int32_t f[kMrzFeatureCount];
    bool printer; // drawn in another printer's shape
    bool small;   // from a small scan enlarged to the pitch (Look::LowResolution)
};

// Prototypes per character, in table order, for the four groups.
struct Count {
    uint8_t ch;
    int n;
};
const std::vector<Count> kGroup0 = {
    {'<', 1}, {'0', 4}, {'1', 1}, {'2', 2}, {'3', 1}, {'4', 1}, {'5', 3}, {'6', 6}, {'7', 2}, {'8', 2}, {'9', 1},
    {'A', 1}, {'B', 4}, {'C', 5}, {'D', 7}, {'E', 2}, {'F', 4}, {'G', 7}, {'H', 4}, {'I', 4}, {'J', 1}, {'K', 1},
    {'L', 1}, {'M', 2}, {'N', 8}, {'O', 3}, {'P', 3}, {'Q', 3}, {'R', 6}, {'S', 5}, {'T', 1}, {'U', 3}, {'V', 2},
    {'W', 1}, {'X', 1}, {'Y', 2}, {'Z', 1}, {0xD1, 1}, {'>', 1}, {'(', 2}, {')', 1}};
const std::vector<Count> kGroup1 = {{'0', 2}, {'1', 2}, {'2', 2}, {'3', 1}, {'4', 1}, {'5', 1}, {'6', 1},
                                    {'7', 1}, {'8', 1}, {'9', 1}, {'@', 1}, {'#', 1}};
const std::vector<Count> kGroup2 = {{'0', 2}, {'1', 2}, {'2', 1}, {'3', 1}, {'4', 1}, {'5', 1},
                                    {'6', 1}, {'7', 2}, {'8', 1}, {'9', 1}};
const std::vector<Count> kGroup3 = {{'0', 2}, {'1', 2}, {'2', 2}, {'3', 1}, {'4', 1}, {'5', 2}, {'6', 1},
                                    {'7', 1}, {'8', 2}, {'9', 1}, {'@', 1}, {'#', 1}};

struct PairDef {
    uint8_t a, b;
    int model;
};
const std::vector<PairDef> kPairs = {
    {'0', 'O', 0}, {'0', 'Q', 1}, {'O', 'Q', 1},  {'4', 'A', 2},  {'7', 'T', 3},  {'8', 'B', 4},  {'8', 'S', 5},
    {'E', 'F', 6}, {'F', 'P', 7}, {'H', 'M', 8},  {'H', 'N', 9},  {'I', 'T', 10}, {'I', 'Z', 11}, {'M', 'N', 12},
    {'M', 'R', 13}, {'T', 'Y', 14}, {'V', 'Y', 15}, {'0', 'D', 16}, {'0', 'B', 17}, {'0', 'U', 18}, {'O', 'U', 18},
    {'G', 'Q', 19}, {'B', 'S', 20}, {'P', 'R', 21}, {'0', 'G', 22}, {'O', 'D', 16}, {'O', 'B', 17}, {'O', 'G', 22}};
constexpr int kModels = 23;

// Whether a pair model settles the two characters.
bool paired(uint8_t a, uint8_t b)
{
    for (const PairDef& p : kPairs)
        if ((p.a == a && p.b == b) || (p.a == b && p.b == a))
            return true;
    return false;
}

// Whether a pair model weighs the character against a look-alike of the
// other kind (a digit against a letter: '0' against 'O').
bool pairedAcrossKinds(uint8_t ch)
{
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    for (const PairDef& p : kPairs)
        if ((p.a == ch || p.b == ch) && digit(p.a) != digit(p.b))
            return true;
    return false;
}

uint64_t fnv1a(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    uint64_t h = 1469598103934665603ULL;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof(buf));
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<uint8_t>(buf[i]);
            h *= 1099511628211ULL;
        }
    }
    return h;
}

// How a band of the training or validation data is printed.
enum class Look { Nominal, Mild, RealPrint, Printers, LowResolution };

Degradation lookOf(Look look, Rng& rng)
{
    switch (look) {
    case Look::Nominal:
        return Degradation::Nominal();
    case Look::Mild:
        return Degradation::Random(rng, 0.3);
    case Look::RealPrint:
        return Degradation::RealPrint(rng, rng.Uniform(0, 0.6));
    case Look::Printers: {
        // Real print with other printers' shapes in their trained ranges, at
        // the share the held-out level draws its own.
        Degradation d = Degradation::RealPrint(rng, rng.Uniform(0, 0.6));
        d.printerShapes = rng.Uniform(0.2, 0.6);
        return d;
    }
    case Look::LowResolution: {
        // Real print scanned small: at 100 to 150 dpi (a pitch of 10 to 15
        // pixels, the nominal pitch being 250 dpi), resampled to the pitch;
        // half of the small scans kept as a JPEG first and enlarged by cubic
        // interpolation, the others by linear.
        Degradation d = Degradation::RealPrint(rng, rng.Uniform(0, 0.6));
        d.resample = std::min(1.0, rng.Uniform(100, 150) / (10 * d.pitch));
        d.lowJpegQuality = rng.Chance(0.5) ? static_cast<int>(rng.Int(30, 90)) : 0;
        return d;
    }
    }
    return Degradation::Nominal();
}

// Lines of random characters of the alphabet, rendered, segmented and
// sampled; of the bands of other printers' shapes only the glyphs drawn in
// such a shape.
void harvest(MrzRenderer& r, Rng& rng, const std::string& alphabet, int bands, Look look, std::vector<Sample>& out)
{
    for (int i = 0; i < bands; ++i) {
        std::vector<std::string> lines(3);
        for (std::string& l : lines)
            for (int k = 0; k < 30; ++k)
                l += alphabet[static_cast<size_t>(rng.Int(0, static_cast<int64_t>(alphabet.size()) - 1))];
        Degradation d = lookOf(look, rng);
        d.phaseX = rng.Unit();
        d.phaseY = rng.Unit();
        const Rendered band = r.RenderBand(lines, d, rng);
        if (band.image.empty() || band.image.cols > 1270 || band.image.rows > 950)
            continue;
        const int x = static_cast<int>(rng.Int(0, 1270 - band.image.cols));
        const int y = static_cast<int>(rng.Int(10, 950 - band.image.rows));
        LoadIntoGreyStore(band.image, x, y);
        SegmentLoaded();
        // Bold print and blur widen the boxes the segmentation finds.
        const int tolerance = std::max(2, static_cast<int>(std::lround(d.pitch / 8)));
        for (size_t l = 0; l < band.boxes.size(); ++l) {
            if (static_cast<int>(l) >= mrzRowCount() || mrzRowChars(static_cast<int>(l)) != static_cast<int>(band.boxes[l].size()))
                continue;
            for (size_t j = 0; j < band.boxes[l].size(); ++j) {
                const PixelBox& t = band.boxes[l][j].box;
                const MrzCharBox& b = g_MrzOcr.rowTable.boxes[l][j];
                // A box made from the ink left in a cell of an aligned zone
                // line (no component of its own) holds the pieces of a broken
                // character: the prototypes learn whole glyphs only.
                if (b.label == 0 || (look == Look::Printers && !band.boxes[l][j].printer))
                    continue;
                if (std::abs(b.left - (t.left + x)) > tolerance || std::abs(b.right - (t.right + x)) > tolerance ||
                    std::abs(b.top - (t.top + y)) > tolerance || std::abs(b.bottom - (t.bottom + y)) > tolerance)
                    continue;
                if (!ExtractCharGrid(static_cast<int>(j), static_cast<int>(l), false, false))
                    continue;
                Sample s{};
                std::memcpy(s.grid, g_MrzGrids.input, kCells);
                s.ch = static_cast<uint8_t>(band.boxes[l][j].ch);
                s.printer = band.boxes[l][j].printer;
                s.small = look == Look::LowResolution;
                out.push_back(s);
            }
        }
    }
}

// Eigenvectors of a symmetric matrix by Jacobi rotations (sorted by value, largest first).
void jacobi(std::vector<double> a, int n, std::vector<double>& values, std::vector<double>& vectors)
{
    vectors.assign(static_cast<size_t>(n) * n, 0);
    for (int i = 0; i < n; ++i)
        vectors[i * n + i] = 1;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q)
                off += a[p * n + q] * a[p * n + q];
        if (off < 1e-18)
            break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                if (std::fabs(a[p * n + q]) < 1e-30)
                    continue;
                const double theta = (a[q * n + q] - a[p * n + p]) / (2 * a[p * n + q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double akp = a[k * n + p], akq = a[k * n + q];
                    a[k * n + p] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[p * n + k], aqk = a[q * n + k];
                    a[p * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
                for (int k = 0; k < n; ++k) {
                    const double vkp = vectors[k * n + p], vkq = vectors[k * n + q];
                    vectors[k * n + p] = c * vkp - s * vkq;
                    vectors[k * n + q] = s * vkp + c * vkq;
                }
            }
    }
    values.resize(n);
    for (int i = 0; i < n; ++i)
        values[i] = a[i * n + i];
}

struct Trained {
    MrzFeatureTable features{};
    std::vector<MrzPrototype> prototypes;
    MrzClassTables tables{};
    MrzRegionTable regions{};
    std::vector<int32_t> stumpCount, region, weightOffset, classAMean, classBMean, threshold, zeros;
    std::vector<int8_t> weights;
    std::vector<int> modelFirstStump; // per model, index of its first stump
};

void learnFeatures(const std::vector<Sample>& samples, const std::vector<uint8_t>& chars, MrzFeatureTable& ft)
{
    const int k = static_cast<int>(chars.size());
    std::vector<double> means(static_cast<size_t>(k) * kCells, 0), all(kCells, 0);
    std::vector<int> n(k, 0);
    for (const Sample& s : samples) {
        const int c = static_cast<int>(std::find(chars.begin(), chars.end(), s.ch) - chars.begin());
        if (c >= k)
            continue;
        ++n[c];
        for (int i = 0; i < kCells; ++i)
            means[c * kCells + i] += s.grid[i] ? 0 : 1;
    }
    for (int c = 0; c < k; ++c)
        for (int i = 0; i < kCells; ++i) {
            means[c * kCells + i] /= std::max(1, n[c]);
            all[i] += means[c * kCells + i] / k;
        }
    for (int c = 0; c < k; ++c)
        for (int i = 0; i < kCells; ++i)
            means[c * kCells + i] -= all[i];
    std::vector<double> gram(static_cast<size_t>(k) * k, 0);
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b)
            for (int i = 0; i < kCells; ++i)
                gram[a * k + b] += means[a * kCells + i] * means[b * kCells + i];
    std::vector<double> values, vectors;
    jacobi(gram, k, values, vectors);
    std::vector<int> order(k);
    for (int i = 0; i < k; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return values[x] > values[y]; });
    for (int f = 0; f < kMrzFeatureCount; ++f) {
        const int e = order[f];
        std::vector<double> dir(kCells, 0);
        for (int c = 0; c < k; ++c)
            for (int i = 0; i < kCells; ++i)
                dir[i] += vectors[c * k + e] * means[c * kCells + i];
        std::vector<int> cells(kCells);
        for (int i = 0; i < kCells; ++i)
            cells[i] = i;
        std::stable_sort(cells.begin(), cells.end(), [&](int x, int y) { return std::fabs(dir[x]) > std::fabs(dir[y]); });
        const double top = std::fabs(dir[cells[0]]) > 0 ? std::fabs(dir[cells[0]]) : 1;
        for (int p = 0; p < kMrzFeaturePairs; ++p) {
            ft.cells[f * kMrzFeaturePairs + p] = static_cast<uint16_t>(cells[p]);
            ft.weights[f * kMrzFeaturePairs + p] = static_cast<int8_t>(std::lround(dir[cells[p]] * 127 / top));
        }
    }
}

void computeFeatures(std::vector<Sample>& samples)
{
    for (Sample& s : samples) {
        std::memcpy(g_MrzGrids.input, s.grid, kCells);
        ComputeMrzFeatures();
        std::memcpy(s.f, g_MrzFeatures, sizeof(s.f));
    }
}

uint64_t distanceOf(const MrzPrototype& p, const int32_t* f)
{
    std::memcpy(g_MrzFeatures, f, sizeof(g_MrzFeatures));
    return MrzPrototypeDistance(p);
}

// The q-quantile (0..1) of values; fallback when there are none.
uint64_t quantile(std::vector<uint64_t> values, double q, uint64_t fallback)
{
    if (values.empty())
        return fallback;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    return values[at];
}

// The relaxation step of an acceptance limit: the reading widens the limit
// by two such steps.
uint64_t relaxStepOf(uint64_t limit)
{
    return limit / 32 + 1;
}

// The acceptance limit written for a calibrated acceptance: 32/34 of it, so
// that with its two relaxation steps the reading holds about the acceptance.
uint64_t keptLimitOf(uint64_t accept)
{
    return accept * 32 / 34;
}

// What set one prototype's acceptance limit (calibrate), in the distances'
// squares: the validation's own samples' reach, the training's limit, the
// limit that keeps other characters' samples out (intrusion), the nearest
// validation sample of another character, the limit taken before its
// scaling for the relaxation steps, and which of the rules took it.
struct LimitRecord {
    int32_t id = 0;
    uint8_t ch = 0;
    size_t ownSamples = 0;
    uint64_t reach = 0, trained = 0, intrusion = 0, nearestOther = 0, nearestForeign = 0, accept = 0;
    const char* rule = "";
};

// Whether the prototype's gate lets the features through, as the matching
// tests it.
bool gateOpen(const MrzPrototype& p, const int32_t* f)
{
    if (p.gateFeature < 1 || p.gateFeature > kMrzFeatureCount)
        return false;
    const int g = p.gateFeature - 1;
    return std::llabs(static_cast<int64_t>(f[g]) - p.means[g]) <
           static_cast<int64_t>(p.gateBase) + 2 * static_cast<int64_t>(p.gateSpread);
}

// Sets the acceptance and sure limits of the group's prototypes (indexes
// first to end - 1) from the validation samples, which the means never saw:
// a prototype accepts as far as nearly all of its own samples reach, but
// not so far that more than one in a thousand samples of another character
// comes in, nor more than one in ten of those a pair model tells apart (the
// pair decides only between candidates: the distance comes first); a sure
// match only below half the nearest validation sample of any other
// character (and the quarter of the nearest training sample learnGroup
// keeps). Real print strays further from the font than the rendered print
// does: where no other character comes near, the acceptance reaches on, up
// to twice the own samples' reach, while it stays within three quarters of
// the nearest sample of another character. Whatever the rules above give,
// the acceptance stops short of the nearest validation sample of another
// character that nothing after the matching settles: a sample of a
// character no pair model weighs against this one, one the pair model would
// take for this character, or one its own character's prototypes do not
// take (then the pair model is never asked); the look-alike of the other
// kind aside ('1' and 'I': the fields' kinds and the checks tell them).
// Which samples those last are depends on the limits themselves: the limits
// are narrowed until they hold still (they only ever narrow). The gate is
// widened to the own samples' spread on its feature. A prototype of other
// printers' shapes (printerPrototypes) of a character a pair model weighs
// against a look-alike of the other kind lets in no more than one in a
// hundred of those its pair model tells apart: a glyph of the look-alike that
// its own prototypes refuse (a heavy 'O' of a low-resolution scan near a
// squarish '0') has no pair to meet, and the field alone then decides. Other
// printers' letters weighed only against letters keep the one in ten: an 'M'
// of theirs kept to one in a hundred 'H', 'N' and 'R' left a deep-middled 'M'
// to a far-reaching 'N' prototype alone, read without doubt.
void calibrate(std::vector<MrzPrototype>& prototypes, size_t first, size_t end, const std::vector<Sample>& validation,
               const std::vector<uint8_t>& pairWrong, const std::vector<double>& sigma,
               const std::set<int>& printerPrototypes, std::vector<LimitRecord>& records)
{
    const size_t count = end - first, n = validation.size();
    // Distances of every validation sample to every prototype of the group.
    std::vector<uint64_t> distance(count * n);
    for (size_t i = first; i < end; ++i)
        for (size_t v = 0; v < n; ++v)
            distance[(i - first) * n + v] = distanceOf(prototypes[i], validation[v].f);
    std::vector<uint64_t> base(count, 0);
    std::vector<LimitRecord> group(count);
    std::vector<bool> candidate(count, false);
    for (size_t i = first; i < end; ++i) {
        MrzPrototype& p = prototypes[i];
        if (p.acceptLimit == 0 && p.relaxStep == 0)
            continue; // never a candidate
        candidate[i - first] = true;
        const uint8_t ch = static_cast<uint8_t>(p.character);
        std::vector<uint64_t> own, others, partners;
        int64_t gateReach = 0;
        uint64_t nearestOther = UINT64_MAX;
        for (size_t v = 0; v < n; ++v) {
            const Sample& s = validation[v];
            const uint64_t d = distance[(i - first) * n + v];
            if (s.ch != ch) {
                nearestOther = std::min(nearestOther, d);
                (paired(ch, s.ch) && !pairWrong[v * 256 + ch] ? partners : others).push_back(d);
                continue;
            }
            // Own samples count for the nearest of their character's prototypes.
            bool nearest = true;
            for (size_t k = first; k < end && nearest; ++k)
                if (k != i && prototypes[k].character == p.character && distance[(k - first) * n + v] < d)
                    nearest = false;
            if (!nearest)
                continue;
            own.push_back(d);
            const int g = p.gateFeature - 1;
            gateReach = std::max<int64_t>(gateReach, std::llabs(static_cast<int64_t>(s.f[g]) - p.means[g]));
        }
        const uint64_t trained = static_cast<uint64_t>(p.acceptLimit);
        // A few validation samples far beyond what the training samples
        // reach are odd ones out, not the prototype's reach.
        const uint64_t reach = std::min(quantile(own, 0.995, trained) * 5 / 4, 2 * trained);
        const double partnersIn = printerPrototypes.count(p.id) && pairedAcrossKinds(ch) ? 0.01 : 0.1;
        const uint64_t intrusion =
            std::min(quantile(others, 0.001, UINT64_MAX), quantile(partners, partnersIn, UINT64_MAX));
        const uint64_t kept = std::min(std::max(reach, trained), intrusion);
        uint64_t accept = std::max<uint64_t>(kept, 1000);
        const uint64_t reachedOn = std::min(2 * std::max(reach, trained), nearestOther * 3 / 4);
        accept = std::max(accept, reachedOn);
        accept = std::min<uint64_t>(accept, 50000000);
        const char* rule = accept == reachedOn && reachedOn > kept
                               ? (reachedOn == nearestOther * 3 / 4 ? "nearest other" : "twice the reach")
                           : accept != kept        ? "floor or ceiling"
                           : kept == intrusion     ? "intrusion"
                           : kept == reach         ? "validation reach"
                                                   : "training limit";
        base[i - first] = accept;
        group[i - first] = LimitRecord{p.id, ch, own.size(), reach, trained, intrusion, nearestOther, 0, accept, rule};
        const int g = p.gateFeature - 1;
        p.gateBase = std::max<int32_t>(p.gateBase, static_cast<int32_t>(gateReach * 5 / 4 + sigma[static_cast<size_t>(g)]));
    }
    // The acceptance as the reading holds it: the limit written and its two
    // relaxation steps.
    const auto held = [](uint64_t accept) { return keptLimitOf(accept) + 2 * relaxStepOf(keptLimitOf(accept)); };
    std::vector<uint64_t> accept = base;
    for (bool narrowed = true; narrowed;) {
        narrowed = false;
        // Whether a prototype of the sample's own character takes it.
        std::vector<bool> taken(n, false);
        for (size_t v = 0; v < n; ++v)
            for (size_t i = first; i < end && !taken[v]; ++i)
                taken[v] = candidate[i - first] && prototypes[i].character == validation[v].ch &&
                           gateOpen(prototypes[i], validation[v].f) &&
                           distance[(i - first) * n + v] < held(accept[i - first]);
        for (size_t i = first; i < end; ++i) {
            if (!candidate[i - first])
                continue;
            const uint8_t ch = static_cast<uint8_t>(prototypes[i].character);
            uint64_t foreign = UINT64_MAX;
            for (size_t v = 0; v < n; ++v) {
                const Sample& s = validation[v];
                if (s.ch == ch || MrzLookAlikeOf(static_cast<char>(ch)) == static_cast<char>(s.ch) ||
                    (paired(ch, s.ch) && !pairWrong[v * 256 + ch] && taken[v]))
                    continue;
                foreign = std::min(foreign, distance[(i - first) * n + v]);
            }
            group[i - first].nearestForeign = foreign;
            const uint64_t bound = std::max<uint64_t>(1, foreign / 16 * 15);
            if (accept[i - first] > bound) {
                accept[i - first] = bound;
                group[i - first].rule = "nearest foreign";
                narrowed = true;
            }
        }
    }
    for (size_t i = first; i < end; ++i) {
        if (!candidate[i - first])
            continue;
        MrzPrototype& p = prototypes[i];
        LimitRecord& r = group[i - first];
        r.accept = accept[i - first];
        records.push_back(r);
        // learnGroup's sure bound keeps a quarter of the nearest training
        // sample of another character.
        const uint64_t trainedSure = static_cast<uint64_t>(std::max<int64_t>(
            1, static_cast<int64_t>(p.sureLimit) - 2 * static_cast<int64_t>(p.relaxStep)));
        // What the reading compares with is the limit and two relaxation steps.
        p.acceptLimit = static_cast<int32_t>(keptLimitOf(r.accept));
        p.relaxStep = static_cast<int32_t>(relaxStepOf(static_cast<uint64_t>(p.acceptLimit)));
        p.furtherLimit = p.acceptLimit;
        const uint64_t sure = std::max<uint64_t>(1, std::min({trainedSure, r.nearestOther / 2, r.accept / 4}));
        p.sureLimit = static_cast<int32_t>(sure + 2 * static_cast<uint64_t>(p.relaxStep));
    }
}

// Sets the further limit of the group's prototypes (first to end - 1): how
// far a glyph alone with the prototype's character (kMrzAloneMarginTenths)
// may lie from the prototype and still be read as that character, under the
// checks (MrzClassify.h). It is calibrated on glyphs of shapes the
// prototypes never learnt: each validation sample is matched with its own
// character's prototypes left out, as a printer's shape of that character no
// prototype knows would be; where this prototype's character is then the
// nearest, whether the sample is alone with it or not, the further limit
// stays within three quarters of the sample's distance (a glyph of the
// character's look-alike of the other kind aside: the reading tries both).
// The reading takes a glyph within the further limit of any prototype of its
// nearest character. Never below the acceptance limit, never beyond four
// times it (twice as far in the features: the distances are squares).
void calibrateFurther(std::vector<MrzPrototype>& prototypes, size_t first, size_t end,
                      const std::vector<Sample>& validation)
{
    std::vector<uint64_t> intrusion(end - first, UINT64_MAX);
    for (const Sample& s : validation) {
        // Per character other than the sample's, its nearest prototype with
        // its gate open.
        std::map<int32_t, std::pair<uint64_t, size_t>> nearest;
        for (size_t i = first; i < end; ++i) {
            const MrzPrototype& p = prototypes[i];
            if (p.character == s.ch || (p.acceptLimit == 0 && p.relaxStep == 0) || !gateOpen(p, s.f))
                continue;
            const uint64_t d = distanceOf(p, s.f);
            auto at = nearest.find(p.character);
            if (at == nearest.end() || d < at->second.first)
                nearest[p.character] = {d, i};
        }
        if (nearest.empty())
            continue;
        auto best = nearest.begin();
        for (auto it = nearest.begin(); it != nearest.end(); ++it)
            if (it->second.first < best->second.first)
                best = it;
        // A glyph of the look-alike of the other kind is no danger: the
        // reading tries that character too, and the checks tell them apart.
        if (MrzLookAlikeOf(static_cast<char>(best->first)) == static_cast<char>(s.ch))
            continue;
        // Every prototype of that character the sample would meet first.
        for (size_t i = first; i < end; ++i)
            if (prototypes[i].character == best->first && gateOpen(prototypes[i], s.f))
                intrusion[i - first] = std::min(intrusion[i - first], distanceOf(prototypes[i], s.f));
    }
    for (size_t i = first; i < end; ++i) {
        MrzPrototype& p = prototypes[i];
        if (p.acceptLimit == 0 && p.relaxStep == 0)
            continue; // never a candidate
        const uint64_t accept = static_cast<uint64_t>(p.acceptLimit);
        const uint64_t reach = std::min(intrusion[i - first] / 4 * 3, 4 * accept);
        p.furtherLimit = static_cast<int32_t>(std::min<uint64_t>(std::max(reach, accept), 50000000));
    }
}

// The prototypes of a group, ids from idBase + 1; those over other printers'
// shapes are also put in printerPrototypes.
void learnGroup(const std::vector<Sample>& samples, const std::vector<Count>& counts, int idBase,
                const std::vector<double>& sigma, std::vector<MrzPrototype>& out, std::set<int>& printerPrototypes)
{
    int id = idBase;
    for (const Count& cc : counts) {
        std::vector<const Sample*> all;
        for (const Sample& s : samples)
            if (s.ch == cc.ch)
                all.push_back(&s);
        if (all.empty() && cc.ch == 0xD1) {
            MrzPrototype p{};
            p.id = ++id;
            p.classNumber = p.character = p.classByte = cc.ch;
            p.groupMask = 1;
            p.gateFeature = 1;
            p.multiplier = 1;
            p.sureLimit = 1; // acceptance limit and step 0: never a candidate
            out.push_back(p);
            continue;
        }
        if (all.empty()) {
            std::fprintf(stderr, "mrztrain: no samples of character 0x%02X\n", cc.ch);
            std::exit(1);
        }
        // The font's own shapes and, apart, other printers' shapes (one
        // prototype of their own where there are any), so that the font's
        // prototypes stay where they were. Small scans place no prototype:
        // their soft glyphs drew the font's prototypes and the limits the
        // training sets towards them, away from sharp print, and read the
        // small labels printed on a page as letters; they are met in the
        // validation set, where they set the limits.
        std::vector<const Sample*> font, printers;
        for (const Sample* s : all)
            if (!s->small)
                (s->printer ? printers : font).push_back(s);
        auto cluster = [&](const std::vector<const Sample*>& own, int count, bool printer) {
            // k-means, seeded from the first sample by the farthest-point rule
            // taken at the 90th percentile: the farthest samples themselves are
            // the odd ones out (a speck, a box cut wrong), and a centre on one
            // of them would keep only that sample.
            auto dist = [&](const std::vector<double>& c, const Sample* s) {
                double d = 0;
                for (int k = 0; k < kMrzFeatureCount; ++k) {
                    const double t = (c[k] - s->f[k]) / sigma[k];
                    d += t * t;
                }
                return d;
            };
            std::vector<std::vector<double>> centres;
            centres.emplace_back(own[0]->f, own[0]->f + kMrzFeatureCount);
            while (static_cast<int>(centres.size()) < count) {
                std::vector<std::pair<double, size_t>> reach(own.size());
                for (size_t i = 0; i < own.size(); ++i) {
                    double d = 1e300;
                    for (const auto& c : centres)
                        d = std::min(d, dist(c, own[i]));
                    reach[i] = {d, i};
                }
                const size_t at = std::min(own.size() - 1, own.size() * 9 / 10);
                std::nth_element(reach.begin(), reach.begin() + static_cast<std::ptrdiff_t>(at), reach.end());
                const Sample* far = own[reach[at].second];
                centres.emplace_back(far->f, far->f + kMrzFeatureCount);
            }
            std::vector<int> assign(own.size(), 0);
            for (int it = 0; it < 20; ++it) {
                for (size_t i = 0; i < own.size(); ++i) {
                    double best = 1e300;
                    for (size_t c = 0; c < centres.size(); ++c) {
                        const double d = dist(centres[c], own[i]);
                        if (d < best) {
                            best = d;
                            assign[i] = static_cast<int>(c);
                        }
                    }
                }
                for (size_t c = 0; c < centres.size(); ++c) {
                    std::vector<double> sum(kMrzFeatureCount, 0);
                    int n = 0;
                    for (size_t i = 0; i < own.size(); ++i)
                        if (assign[i] == static_cast<int>(c)) {
                            for (int k = 0; k < kMrzFeatureCount; ++k)
                                sum[k] += own[i]->f[k];
                            ++n;
                        }
                    if (n)
                        for (int k = 0; k < kMrzFeatureCount; ++k)
                            centres[c][k] = sum[k] / n;
                }
            }
            for (size_t c = 0; c < centres.size(); ++c) {
                MrzPrototype p{};
                p.id = ++id;
                p.classNumber = cc.ch;
                p.character = cc.ch;
                p.groupMask = 1;
                p.multiplier = 64;
                p.classByte = cc.ch;
                for (int k = 0; k < kMrzFeatureCount; ++k) {
                    p.means[k] = static_cast<int32_t>(std::lround(centres[c][k]));
                    p.weights[k] = std::max(1, static_cast<int>(std::lround(32.0 * 16.0 / sigma[k])));
                    // Every distance term squared fits in 32 bits, whatever the grid.
                    const int64_t worst = std::llabs(static_cast<int64_t>(p.means[k])) + kMrzFeaturePairs * 127;
                    p.weights[k] = static_cast<int32_t>(std::min<int64_t>(p.weights[k], 65535 * 32 / worst));
                }
                // Gate on the feature farthest from the other characters' samples
                // (the font's own shapes) in spread units; tolerance covering
                // every own sample.
                int gate = 0;
                double gateScore = -1;
                for (int k = 0; k < kMrzFeatureCount; ++k) {
                    double s = 0;
                    int n = 0;
                    for (const Sample& o : samples)
                        if (o.ch != cc.ch && !o.printer) {
                            s += std::fabs(o.f[k] - centres[c][k]) / sigma[k];
                            ++n;
                        }
                    s = n ? s / n : 0;
                    if (s > gateScore) {
                        gateScore = s;
                        gate = k;
                    }
                }
                int64_t maxDev = 0;
                std::vector<uint64_t> ownDistances;
                double var = 0;
                int n = 0;
                for (size_t i = 0; i < own.size(); ++i) {
                    if (assign[i] != static_cast<int>(c))
                        continue;
                    maxDev = std::max<int64_t>(maxDev, std::llabs(static_cast<int64_t>(own[i]->f[gate]) - p.means[gate]));
                    var += std::pow(own[i]->f[gate] - centres[c][gate], 2);
                    ++n;
                    ownDistances.push_back(distanceOf(p, own[i]->f));
                }
                p.gateFeature = gate + 1;
                p.gateSpread = static_cast<int32_t>(std::lround(std::sqrt(var / std::max(1, n))));
                p.gateBase = static_cast<int32_t>(maxDev + sigma[gate]);
                // As far as nearly all of its own samples reach: the farthest
                // few are odd ones out.
                uint64_t accept = quantile(ownDistances, 0.99, 0) * 3 / 2 + 2000;
                accept = std::min<uint64_t>(accept, 50000000);
                p.acceptLimit = static_cast<int32_t>(accept);
                p.relaxStep = static_cast<int32_t>(relaxStepOf(accept));
                p.furtherLimit = p.acceptLimit;
                uint64_t otherMin = UINT64_MAX;
                for (const Sample& o : samples)
                    if (o.ch != cc.ch)
                        otherMin = std::min(otherMin, distanceOf(p, o.f));
                const uint64_t sureBound = std::min<uint64_t>(otherMin / 4, accept / 4);
                // A positive sure bound: a distance of 0 is always a sure match,
                // so no candidate ever scores 0.
                p.sureLimit = static_cast<int32_t>(std::max<uint64_t>(sureBound, 1) + 2 * static_cast<uint64_t>(p.relaxStep));
                if (printer)
                    printerPrototypes.insert(p.id);
                out.push_back(p);
            }
        };
        cluster(font, cc.n, false);
        if (printers.size() >= 20)
            cluster(printers, 1, true);
    }
}

void fillRegions(MrzRegionTable& r)
{
    struct Rect {
        int x0, x1, y0, y1;
    } rects[kMrzRegionCount] = {{0, 15, 0, 15}, {16, 31, 0, 15}, {0, 15, 16, 31}, {16, 31, 16, 31}, {8, 24, 8, 23},
                                {8, 23, 0, 15}, {8, 23, 16, 30}, {0, 15, 8, 23},  {16, 31, 8, 23}, {0, 31, 0, 31}};
    int at = 0;
    for (int i = 0; i < kMrzRegionCount; ++i) {
        r.offsets[i] = at;
        for (int x = rects[i].x0; x <= rects[i].x1; ++x)
            for (int y = rects[i].y0; y <= rects[i].y1; ++y)
                r.cells[at++] = static_cast<uint16_t>(x * 32 + y);
        r.counts[i] = at - r.offsets[i];
    }
}

// Which side of a pair model a character stands on: 1 the lower, -1 the
// higher, 0 neither.
int sideOf(uint8_t ch, const std::vector<uint8_t>& lower, const std::vector<uint8_t>& higher)
{
    if (std::find(lower.begin(), lower.end(), ch) != lower.end())
        return 1;
    return std::find(higher.begin(), higher.end(), ch) != higher.end() ? -1 : 0;
}

// Refines the weights of a stump (one per cell of its region, in the
// region's order; a paper cell adds its weight, and the lower side wins
// above the threshold) by logistic regression over the samples of the two
// sides, each side weighed as much as the other: the paper rates alone
// miss what tells two glyphs apart when that is a small part of the cells
// (the squarer corners of '0' against the round 'O'). Full-batch gradient
// steps from the given start, a fixed number of them, in a fixed order.
std::vector<double> refineStump(const std::vector<Sample>& samples, const std::vector<uint8_t>& lower,
                                const std::vector<uint8_t>& higher, const uint16_t* cells, int n,
                                std::vector<double> w)
{
    std::vector<const Sample*> own;
    std::vector<double> target, share;
    int nl = 0, nh = 0;
    for (const Sample& s : samples) {
        const int side = sideOf(s.ch, lower, higher);
        if (side == 0)
            continue;
        const bool isL = side > 0;
        own.push_back(&s);
        target.push_back(isL ? 1 : 0);
        (isL ? nl : nh)++;
    }
    if (nl == 0 || nh == 0)
        return w;
    for (double y : target)
        share.push_back(0.5 / (y > 0 ? nl : nh));
    std::vector<uint8_t> x(own.size() * static_cast<size_t>(n));
    for (size_t k = 0; k < own.size(); ++k)
        for (int i = 0; i < n; ++i)
            x[k * n + i] = own[k]->grid[cells[i]] ? 1 : 0;
    // The start is in units of the paper rates' difference (at most 1 a cell).
    double bias = 0;
    {
        double vl = 0, vh = 0;
        for (size_t k = 0; k < own.size(); ++k) {
            double v = 0;
            for (int i = 0; i < n; ++i)
                v += x[k * n + i] * w[i];
            (target[k] > 0 ? vl : vh) += v * share[k];
        }
        bias = -(vl + vh);
    }
    constexpr int kSteps = 300;
    constexpr double kRate = 0.5;
    constexpr double kDecay = 1e-4;
    std::vector<double> grad(static_cast<size_t>(n));
    for (int step = 0; step < kSteps; ++step) {
        std::fill(grad.begin(), grad.end(), 0.0);
        double gradBias = 0;
        for (size_t k = 0; k < own.size(); ++k) {
            const uint8_t* xk = &x[k * n];
            double z = bias;
            for (int i = 0; i < n; ++i)
                z += xk[i] * w[i];
            const double p = 1 / (1 + std::exp(-z));
            const double e = (p - target[k]) * share[k];
            gradBias += e;
            for (int i = 0; i < n; ++i)
                grad[i] += e * xk[i];
        }
        for (int i = 0; i < n; ++i)
            w[i] -= kRate * (grad[i] + kDecay * w[i]);
        bias -= kRate * gradBias;
    }
    return w;
}

// One stump over a region: weights from the difference of the paper rates of
// the two sides over samples (refined when asked, see refineStump); the
// threshold from fontPrint (see below).
void learnStump(const std::vector<Sample>& samples, const std::vector<Sample>& fontPrint, const std::vector<uint8_t>& lower,
                const std::vector<uint8_t>& higher, int regionNumber, bool refine, Trained& t)
{
    const MrzRegionTable& r = t.regions;
    const int n = r.counts[regionNumber - 1], off = r.offsets[regionNumber - 1];
    std::vector<double> pl(n, 0), ph(n, 0);
    int nl = 0, nh = 0;
    for (const Sample& s : samples) {
        const int side = sideOf(s.ch, lower, higher);
        if (side == 0)
            continue;
        const bool isL = side > 0;
        (isL ? nl : nh)++;
        for (int i = 0; i < n; ++i)
            (isL ? pl : ph)[i] += s.grid[r.cells[off + i]];
    }
    std::vector<double> dw(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        pl[i] /= std::max(1, nl);
        ph[i] /= std::max(1, nh);
        dw[i] = pl[i] - ph[i];
    }
    if (refine)
        dw = refineStump(samples, lower, higher, &r.cells[off], n, dw);
    double top = 1e-9;
    for (int i = 0; i < n; ++i)
        top = std::max(top, std::fabs(dw[i]));
    const int w = static_cast<int>(t.weights.size());
    for (int i = 0; i < n; ++i)
        t.weights.push_back(static_cast<int8_t>(std::lround(dw[i] * 127 / top)));
    double vl = 0, vh = 0;
    std::vector<int> valuesL, valuesH;
    for (const Sample& s : fontPrint) {
        const int side = sideOf(s.ch, lower, higher);
        if (side == 0)
            continue;
        const bool isL = side > 0;
        int v = 0;
        for (int i = 0; i < n; ++i)
            if (s.grid[r.cells[off + i]])
                v += t.weights[w + i];
        (isL ? vl : vh) += v;
        (isL ? valuesL : valuesH).push_back(v);
    }
    vl /= std::max<size_t>(1, valuesL.size());
    vh /= std::max<size_t>(1, valuesH.size());
    // The threshold (the lower side wins above it) that errs least on the
    // two sides, each weighed by its own count; midway between the means
    // when the sides do not overlap.
    std::sort(valuesL.begin(), valuesL.end());
    std::sort(valuesH.begin(), valuesH.end());
    double threshold = std::floor((vl + vh) / 2);
    if (!valuesL.empty() && !valuesH.empty() && valuesL.front() <= valuesH.back()) {
        double bestError = 2;
        std::vector<int> cuts = valuesL;
        cuts.insert(cuts.end(), valuesH.begin(), valuesH.end());
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (int cut : cuts) {
            // Lower side wrong when its value is not above the cut; higher side when it is.
            const double lowerWrong = static_cast<double>(std::upper_bound(valuesL.begin(), valuesL.end(), cut) - valuesL.begin());
            const double higherWrong = static_cast<double>(valuesH.end() - std::upper_bound(valuesH.begin(), valuesH.end(), cut));
            const double error = lowerWrong / static_cast<double>(valuesL.size()) + higherWrong / static_cast<double>(valuesH.size());
            if (error < bestError) {
                bestError = error;
                threshold = cut;
            }
        }
    }
    t.region.push_back(regionNumber);
    t.weightOffset.push_back(w);
    t.classAMean.push_back(static_cast<int32_t>(std::lround(vl)));
    t.classBMean.push_back(static_cast<int32_t>(std::lround(vh)));
    t.threshold.push_back(static_cast<int32_t>(threshold));
}

template <typename T>
void writeArray(std::FILE* o, const char* type, const char* name, const T* v, size_t n)
{
    std::fprintf(o, "const %s %s[%zu] = {", type, name, n);
    for (size_t i = 0; i < n; ++i)
        std::fprintf(o, "%s%lld", i == 0 ? "\n    " : i % 16 ? ", " : ",\n    ", static_cast<long long>(v[i]));
    std::fprintf(o, "};\n\n");
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t seed = 20261213;
    std::string outPath = "MrzTrainedTables.cpp";
    std::string limitsPath;
    // Every argument is an option with its value: anything else, a last
    // option without one or --help prints the usage and trains nothing (a
    // run takes a while and writes its tables where it is told).
    const char* const usage = "usage: mrztrain [--seed S] [--out FILE] [--limits FILE]\n";
    for (int i = 1; i < argc; i += 2) {
        if (!std::strcmp(argv[i], "--help")) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fputs(usage, stderr);
            return 2;
        }
        if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--out"))
            outPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--limits"))
            limitsPath = argv[i + 1];
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    MrzRenderer renderer;
    if (!renderer.Ok()) {
        std::fprintf(stderr, "mrztrain: %s\n", renderer.Error().c_str());
        return 1;
    }
    Rng rng(seed);
    // The font has no 0xD1 (N with tilde): its prototype accepts nothing.
    const std::string alphabet = "<0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ>()";
    std::vector<Sample> samples, digits;
    const std::string digitAlphabet = "0123456789@#";
    // The training data, and apart from it, from a seed of its own, the
    // validation data the limits are calibrated on and the figures measured on.
    struct Batch {
        Look look;
        int bands, digitBands, validationBands, validationDigitBands;
    };
    // Other printers' shapes come last, from bands of their own, so that the
    // rest of the data is what it is without them: as many bands as half of
    // the real print's (those shapes belong to some issuers, not all), of
    // which only the glyphs in such a shape are kept. The features, the
    // spread of each feature, the gates and the pair models' weights learn
    // from the font's own shapes; the prototypes of those characters learn
    // from both, and the limits are calibrated over both. Small scans of real
    // print come last, a quarter as many bands as the real print's, so that
    // the rest of the data is what it is without them too; they set limits
    // (learnGroup places no prototype on them).
    const Batch batches[] = {{Look::Nominal, 160, 40, 30, 8}, {Look::Mild, 100, 25, 30, 8},
                             {Look::RealPrint, 300, 75, 100, 25}, {Look::Printers, 150, 38, 50, 13},
                             {Look::LowResolution, 75, 18, 20, 5}};
    Rng validationRng(seed ^ 0x76616C6964ULL);
    std::vector<Sample> validation, validationDigits;
    // The pair models tell glyph shapes apart ('0' from 'O', '8' from 'B'):
    // their weights learn from all print, their thresholds from the font's
    // own print, which real print blurs.
    size_t fontPrint = 0;
    for (const Batch& b : batches) {
        harvest(renderer, rng, alphabet, b.bands, b.look, samples);
        if (b.look == Look::Nominal || b.look == Look::Mild)
            fontPrint = samples.size();
        harvest(renderer, rng, digitAlphabet, b.digitBands, b.look, digits);
        harvest(renderer, validationRng, alphabet, b.validationBands, b.look, validation);
        harvest(renderer, validationRng, digitAlphabet, b.validationDigitBands, b.look, validationDigits);
    }
    std::fprintf(stderr, "mrztrain: %zu samples, %zu digit samples; validation %zu and %zu\n", samples.size(),
                 digits.size(), validation.size(), validationDigits.size());
    // The stroke width of each character that 99 % of its training grids keep
    // within: a refused grid bolder than that for the character nearest to it
    // is read again thinned (MrzReadCharacters.cpp).
    std::vector<uint16_t> strokeLimits(256, 0);
    {
        std::map<uint8_t, std::vector<int>> widths;
        for (const std::vector<Sample>* set : {&samples, &digits})
            for (const Sample& s : *set)
                if (!s.small)
                    widths[s.ch].push_back(GridStrokeWidth16(s.grid));
        for (auto& [ch, w] : widths) {
            std::sort(w.begin(), w.end());
            strokeLimits[ch] = static_cast<uint16_t>(w[(w.size() - 1) * 99 / 100]);
        }
    }

    Trained t;
    std::vector<uint8_t> chars;
    for (const Count& c : kGroup0)
        chars.push_back(c.ch);
    chars.push_back('@');
    chars.push_back('#');
    // The features are the main directions between the means of the font's
    // own characters (other printers' shapes left out): the prototypes of
    // those shapes are placed in them.
    std::vector<Sample> everything;
    for (const std::vector<Sample>* set : {&samples, &digits})
        std::copy_if(set->begin(), set->end(), std::back_inserter(everything), [](const Sample& s) { return !s.printer && !s.small; });
    learnFeatures(everything, chars, t.features);
    fillRegions(t.regions);
    t.tables = MrzClassTables{&t.features, nullptr, 0, {}, nullptr, 0, nullptr, 0, &t.regions};
    SetMrzClassTables(&t.tables);
    computeFeatures(samples);
    computeFeatures(digits);
    computeFeatures(validation);
    computeFeatures(validationDigits);

    // Pooled spread of each feature within the characters.
    std::vector<double> sigma(kMrzFeatureCount, 1);
    {
        std::map<uint8_t, std::vector<double>> sum, sq;
        std::map<uint8_t, int> n;
        for (const std::vector<Sample>* set : {&samples, &digits})
            for (const Sample& s : *set) {
                if (s.printer || s.small)
                    continue; // the font's own characters, as the features
                auto& a = sum[s.ch];
                auto& b = sq[s.ch];
                a.resize(kMrzFeatureCount);
                b.resize(kMrzFeatureCount);
                for (int k = 0; k < kMrzFeatureCount; ++k) {
                    a[k] += s.f[k];
                    b[k] += static_cast<double>(s.f[k]) * s.f[k];
                }
                ++n[s.ch];
            }
        for (int k = 0; k < kMrzFeatureCount; ++k) {
            double var = 0;
            int total = 0;
            for (auto& [ch, cnt] : n) {
                const double m = sum[ch][k] / cnt;
                var += sq[ch][k] - cnt * m * m;
                total += cnt;
            }
            sigma[k] = std::max(4.0, std::sqrt(var / std::max(1, total)));
        }
    }

    // The groups' prototypes, by index: group g from end[g] to end[g + 1] - 1.
    int end[kMrzPrototypeGroups + 1] = {0};
    std::set<int> printerPrototypes;
    learnGroup(samples, kGroup0, 0, sigma, t.prototypes, printerPrototypes);
    end[1] = static_cast<int>(t.prototypes.size());
    learnGroup(digits, kGroup1, 1000, sigma, t.prototypes, printerPrototypes);
    end[2] = static_cast<int>(t.prototypes.size());
    learnGroup(digits, kGroup2, 2000, sigma, t.prototypes, printerPrototypes);
    end[3] = static_cast<int>(t.prototypes.size());
    learnGroup(digits, kGroup3, 3000, sigma, t.prototypes, printerPrototypes);
    end[4] = static_cast<int>(t.prototypes.size());
    const std::vector<Sample> pairSamples(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(fontPrint));
    // The pair models' weights learn from the font's own characters (other
    // printers' shapes left out), as the features do.
    std::vector<Sample> fontShapes;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(fontShapes), [](const Sample& s) { return !s.printer && !s.small; });
    // Pair models: model 0 has five stumps, the others one over the whole grid.
    for (int m = 0; m < kModels; ++m) {
        std::vector<uint8_t> lower, higher;
        for (int i = 0; i < 25; ++i)
            if (kPairs[i].model == m) {
                if (std::find(lower.begin(), lower.end(), kPairs[i].a) == lower.end())
                    lower.push_back(kPairs[i].a);
                if (std::find(higher.begin(), higher.end(), kPairs[i].b) == higher.end())
                    higher.push_back(kPairs[i].b);
            }
        t.modelFirstStump.push_back(static_cast<int>(t.region.size()));
        if (m == 0) {
            for (int region : {10, 1, 2, 3, 4})
                learnStump(fontShapes, pairSamples, lower, higher, region, true, t);
            t.stumpCount.push_back(5);
        } else {
            learnStump(fontShapes, pairSamples, lower, higher, 10, false, t);
            t.stumpCount.push_back(1);
        }
    }

    // The whole set as the reading uses it; the limits are calibrated over
    // the validation data with the pair models in place.
    std::vector<MrzPairEntry> pairEntries;
    for (const PairDef& p : kPairs)
        pairEntries.push_back(MrzPairEntry{p.a, p.b, static_cast<int16_t>(p.model), 1});
    std::vector<int32_t> zeros(t.region.size(), 0);
    const uint16_t noPixels[1] = {0};
    std::vector<MrzPairModel> models;
    for (int m = 0; m < kModels; ++m) {
        const size_t f = static_cast<size_t>(t.modelFirstStump[static_cast<size_t>(m)]);
        models.push_back(MrzPairModel{&t.stumpCount[static_cast<size_t>(m)], &t.region[f], &t.weightOffset[f],
                                      &t.classAMean[f], &t.classBMean[f], &t.threshold[f], &zeros[f], &zeros[f],
                                      &zeros[f], &zeros[f], noPixels, noPixels, t.weights.data(), nullptr, nullptr,
                                      nullptr, nullptr});
    }
    t.tables = MrzClassTables{&t.features, t.prototypes.data(), static_cast<int>(t.prototypes.size()),
                              {{end[0], end[1] - 1}, {end[1], end[2] - 1}, {end[2], end[3] - 1}, {end[3], end[4] - 1}},
                              pairEntries.data(),
                              static_cast<int>(pairEntries.size()), models.data(), kModels, &t.regions};
    SetMrzClassTables(&t.tables);
    // Per validation sample and character it is paired with: whether the
    // pair model would take the sample for that character.
    auto pairVerdicts = [](const std::vector<Sample>& set) {
        std::vector<uint8_t> wrong(set.size() * 256, 0);
        for (size_t v = 0; v < set.size(); ++v) {
            std::memcpy(g_MrzGrids.input, set[v].grid, kCells);
            for (const PairDef& p : kPairs) {
                const uint8_t other = p.a == set[v].ch ? p.b : p.b == set[v].ch ? p.a : 0;
                if (other == 0)
                    continue;
                bool notFound = false;
                int32_t confidence = 0;
                const uint8_t answer = ResolvePair(set[v].ch, other, notFound, confidence);
                wrong[v * 256 + other] = notFound || answer != set[v].ch;
            }
        }
        return wrong;
    };
    const std::vector<uint8_t> pairWrong = pairVerdicts(validation), pairWrongDigits = pairVerdicts(validationDigits);
    std::vector<LimitRecord> limits;
    calibrate(t.prototypes, 0, end[1], validation, pairWrong, sigma, printerPrototypes, limits);
    for (int g = 1; g < kMrzPrototypeGroups; ++g)
        calibrate(t.prototypes, end[g], end[g + 1], validationDigits, pairWrongDigits, sigma, printerPrototypes, limits);
    calibrateFurther(t.prototypes, 0, end[1], validation);
    for (int g = 1; g < kMrzPrototypeGroups; ++g)
        calibrateFurther(t.prototypes, end[g], end[g + 1], validationDigits);
    if (!limitsPath.empty()) {
        std::FILE* o = std::fopen(limitsPath.c_str(), "w");
        if (!o) {
            std::fprintf(stderr, "mrztrain: cannot write %s\n", limitsPath.c_str());
            return 1;
        }
        std::fprintf(o, "id\tcharacter\town samples\tvalidation reach\ttraining limit\tintrusion\tnearest other"
                        "\tnearest foreign\tacceptance\tset by\tacceptance limit\tfurther limit\tsure limit\n");
        for (const LimitRecord& r : limits) {
            const auto p = std::find_if(t.prototypes.begin(), t.prototypes.end(),
                                        [&r](const MrzPrototype& q) { return q.id == r.id; });
            std::fprintf(o, "%d\t%c\t%zu\t%llu\t%llu\t%llu\t%llu\t%llu\t%llu\t%s\t%d\t%d\t%d\n", r.id,
                         r.ch >= 0x21 && r.ch < 0x7F ? r.ch : '?', r.ownSamples,
                         static_cast<unsigned long long>(r.reach), static_cast<unsigned long long>(r.trained),
                         static_cast<unsigned long long>(r.intrusion), static_cast<unsigned long long>(r.nearestOther),
                         static_cast<unsigned long long>(r.nearestForeign), static_cast<unsigned long long>(r.accept),
                         r.rule, p->acceptLimit, p->furtherLimit, p->sureLimit);
        }
        std::fclose(o);
    }
    int confirmedO = 0, confirmedZero = 0, confirmedH = 0;
    for (int i = 0; i < end[1]; ++i) {
        MrzPrototype& p = t.prototypes[i];
        if (p.character == '0' && confirmedZero < 4)
            p.confirm = 1, ++confirmedZero;
        if (p.character == 'O' && confirmedO < 3)
            p.confirm = 1, ++confirmedO;
        if (p.character == 'H' && confirmedH < 1)
            p.confirm = 1, ++confirmedH;
    }

    // What the runtime relies on: no score can be 0 (a distance of 0 is a
    // sure match, the multiplier is at least 1), and the largest accepted
    // score fits in 32 bits.
    for (const MrzPrototype& p : t.prototypes) {
        const int64_t step = 2 * static_cast<int64_t>(p.relaxStep);
        const bool never = p.acceptLimit == 0 && p.relaxStep == 0;
        if (p.multiplier < 1 || p.sureLimit <= step ||
            (!never && static_cast<int64_t>(p.multiplier) * (p.acceptLimit + step) > 0xFFFFFFFFLL)) {
            std::fprintf(stderr, "mrztrain: prototype %d breaks the runtime's bounds\n", p.id);
            return 1;
        }
    }

    // The figures of the whole set over the validation data.
    for (int group = 0; group < kMrzPrototypeGroups; ++group) {
        const std::vector<Sample>& set = group == 0 ? validation : validationDigits;
        long right = 0, rejected = 0, wrong = 0;
        std::map<std::string, long> confusions;
        for (const Sample& s : set) {
            if (group == 2 && (s.ch == '@' || s.ch == '#'))
                continue;
            std::memcpy(g_MrzGrids.input, s.grid, kCells);
            int32_t classByte = 0, spare = 0, confidence = 0;
            const uint8_t c = ClassifyCharGrid(group, 2, classByte, spare, confidence);
            if (c == s.ch)
                ++right;
            else if (c == '*')
                ++rejected;
            else {
                ++wrong;
                ++confusions[std::string(1, static_cast<char>(s.ch)) + " as " + static_cast<char>(c)];
            }
        }
        const double n = std::max(1.0, static_cast<double>(right + rejected + wrong));
        std::fprintf(stderr, "mrztrain: validation, group %d: %.2f%% right, %.2f%% rejected, %.3f%% wrong", group,
                     100 * right / n, 100 * rejected / n, 100 * wrong / n);
        for (const auto& [what, count] : confusions)
            if (count * 2000 >= right + rejected + wrong)
                std::fprintf(stderr, "; %s %ld", what.c_str(), count);
        std::fprintf(stderr, "\n");
    }

    std::FILE* o = std::fopen(outPath.c_str(), "w");
    if (!o) {
        std::fprintf(stderr, "mrztrain: cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::fprintf(o, "// Generated by mrztrain: do not edit.\n// seed %llu, tool version %s, font hash %016llx\n",
                 static_cast<unsigned long long>(seed), kToolVersion,
                 static_cast<unsigned long long>(fnv1a(OcrbFont::DefaultPath())));
    std::fprintf(o, "#include \"MrzTrainedTables.h\"\n\nnamespace {\n\n");
    writeArray(o, "uint16_t", "kFeatureCells", t.features.cells, std::size(t.features.cells));
    writeArray(o, "int8_t", "kFeatureWeights", t.features.weights, std::size(t.features.weights));
    std::fprintf(o, "const MrzPrototype kPrototypes[%zu] = {\n", t.prototypes.size());
    for (const MrzPrototype& p : t.prototypes) {
        const int32_t* v = reinterpret_cast<const int32_t*>(&p);
        std::fprintf(o, "    {");
        for (int i = 0; i < 15; ++i)
            std::fprintf(o, "%d, ", v[i]);
        std::fprintf(o, "{");
        for (int i = 0; i < 25; ++i)
            std::fprintf(o, "%s%d", i ? ", " : "", p.means[i]);
        std::fprintf(o, "}, {");
        for (int i = 0; i < 25; ++i)
            std::fprintf(o, "%s%d", i ? ", " : "", p.weights[i]);
        std::fprintf(o, "}},\n");
    }
    std::fprintf(o, "};\n\n");
    std::fprintf(o, "const MrzPairEntry kPairs[%zu] = {\n", kPairs.size());
    for (const PairDef& p : kPairs)
        std::fprintf(o, "    {%u, %u, %d, 1},\n", p.a, p.b, p.model);
    std::fprintf(o, "};\n\n");
    writeArray(o, "int32_t", "kStumpCount", t.stumpCount.data(), t.stumpCount.size());
    writeArray(o, "int32_t", "kRegion", t.region.data(), t.region.size());
    writeArray(o, "int32_t", "kWeightOffset", t.weightOffset.data(), t.weightOffset.size());
    writeArray(o, "int32_t", "kClassAMean", t.classAMean.data(), t.classAMean.size());
    writeArray(o, "int32_t", "kClassBMean", t.classBMean.data(), t.classBMean.size());
    writeArray(o, "int32_t", "kThreshold", t.threshold.data(), t.threshold.size());
    writeArray(o, "int32_t", "kZeros", zeros.data(), zeros.size());
    writeArray(o, "int8_t", "kWeights", t.weights.data(), t.weights.size());
    writeArray(o, "uint16_t", "kRegionCells", t.regions.cells, std::size(t.regions.cells));
    std::fprintf(o, "const uint16_t kNoPixels[1] = {0};\nconst uint16_t kNoPatterns[1] = {0};\n\n");
    std::fprintf(o, "const MrzPairModel kModels[%d] = {\n", kModels);
    for (int m = 0; m < kModels; ++m) {
        const int s = t.modelFirstStump[m];
        std::fprintf(o, "    {kStumpCount + %d, kRegion + %d, kWeightOffset + %d, kClassAMean + %d, kClassBMean + %d, "
                        "kThreshold + %d, kZeros + %d, kZeros + %d, kZeros + %d, kZeros + %d, kNoPixels, kNoPatterns, "
                        "kWeights, nullptr, nullptr, nullptr, nullptr},\n", m, s, s, s, s, s, s, s, s, s);
    }
    std::fprintf(o, "};\n\n");
    std::fprintf(o, "MrzFeatureTable makeFeatures()\n{\n    MrzFeatureTable t{};\n    for (int i = 0; i < %d; ++i) {\n"
                    "        t.cells[i] = kFeatureCells[i];\n        t.weights[i] = kFeatureWeights[i];\n    }\n    return t;\n}\n\n",
                 kMrzFeatureCount * kMrzFeaturePairs);
    std::fprintf(o, "MrzRegionTable makeRegions()\n{\n    MrzRegionTable t{};\n");
    for (int i = 0; i < kMrzRegionCount; ++i)
        std::fprintf(o, "    t.counts[%d] = %d;\n    t.offsets[%d] = %d;\n", i, t.regions.counts[i], i, t.regions.offsets[i]);
    std::fprintf(o, "    for (int i = 0; i < %d; ++i)\n        t.cells[i] = kRegionCells[i];\n    return t;\n}\n\n", kMrzRegionCells);
    std::fprintf(o, "} // namespace\n\n");
    std::fprintf(o, "const MrzClassTables& mrzTrainedTables()\n{\n    static const MrzFeatureTable features = makeFeatures();\n"
                    "    static const MrzRegionTable regions = makeRegions();\n"
                    "    static const MrzClassTables tables{&features, kPrototypes, %zu, {{%d, %d}, {%d, %d}, {%d, %d}, {%d, %d}},\n"
                    "                                       kPairs, %zu, kModels, %d, &regions};\n    return tables;\n}\n",
                 t.prototypes.size(), end[0], end[1] - 1, end[1], end[2] - 1, end[2], end[3] - 1, end[3], end[4] - 1,
                 kPairs.size(), kModels);
    std::fprintf(o, "\nnamespace {\n\n");
    writeArray(o, "uint16_t", "kStrokeLimit16", strokeLimits.data(), strokeLimits.size());
    std::fprintf(o, "} // namespace\n\nint mrzTrainedStrokeLimit16(uint8_t character)\n{\n"
                    "    return kStrokeLimit16[character];\n}\n");
    std::fclose(o);
    std::fprintf(stderr, "mrztrain: wrote %s (%zu prototypes)\n", outPath.c_str(), t.prototypes.size());
    return 0;
}
