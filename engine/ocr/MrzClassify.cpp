#include "MrzClassify.h"

#include "MrzCharGrid.h"
#include "MrzCheckDigits.h"
#include "MrzClassTables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

MrzCandidateList g_MrzCandidates;
int32_t g_MrzFeatures[25];

namespace {

// The last answer's margin, and whether a sure match ended the matching.
MrzAnswerMargin g_margin;
bool g_sureMatch = false;
// The nearest prototype measured by the last matching, accepted or not.
uint8_t g_nearestCharacter = 0;
uint32_t g_nearestDistance = 0;
uint64_t g_nearestAccept = 0; // the acceptance limit the nearest prototype was held to
int32_t g_nearestPrototype = -1;
// Per character, the distance of its nearest prototype measured (saturated
// when none was), and whether the glyph lies within the further limit of one
// of its prototypes (relaxed as the acceptance limit is).
uint32_t g_characterDistance[256];
bool g_withinFurther[256];

// A rival whose score is within 256 / 96 (2.7) times the answer's leaves the
// answer in doubt.
constexpr uint64_t kNearRival = 96;

constexpr uint32_t kSaturated = std::numeric_limits<uint32_t>::max();

// Another character whose nearest prototype lies within 5/4 of the answer's
// distance (in quarters of it) is nearly as near.
constexpr uint64_t kNearlyAsNearQuarters = 5;

uint32_t saturate(uint64_t v) { return v > kSaturated ? kSaturated : static_cast<uint32_t>(v); }

// Distances and scores are sums of squares and products that wrap in 32 bits
// on tables far from a grid; they are worked out in 64 bits and saturate.
uint32_t weightedDistance(const int32_t* means, const int32_t* features, const int32_t* weights)
{
    uint64_t sum = 0;
    for (int k = 0; k < kMrzFeatureCount; ++k) {
        const int64_t term = (static_cast<int64_t>(means[k]) - features[k]) * weights[k] / 32;
        const uint64_t square = term > 3037000499LL || term < -3037000499LL
                                    ? std::numeric_limits<uint64_t>::max() / 2
                                    : static_cast<uint64_t>(term * term);
        sum += square;
        if (sum > kSaturated)
            return kSaturated;
    }
    return static_cast<uint32_t>(sum);
}

uint32_t prototypeDistance(const MrzPrototype& p) { return weightedDistance(p.means, g_MrzFeatures, p.weights); }

MrzCandidate candidateOf(const MrzPrototype& p, int index, uint32_t distance, uint32_t score)
{
    MrzCandidate c{};
    c.character = static_cast<uint8_t>(p.character);
    c.prototype = index;
    c.confirm = p.confirm & 0xFFFF;
    c.furtherValue = p.furtherValue;
    c.distance = distance;
    c.score = score;
    c.classByte = p.classByte;
    c.confidence = 256;
    return c;
}

void keepCandidate(const MrzCandidate& c)
{
    MrzCandidateList& list = g_MrzCandidates;
    for (int i = 0; i < list.count; ++i) {
        if (list.entries[i].character == c.character) {
            if (c.score < list.entries[i].score)
                list.entries[i] = c;
            return;
        }
    }
    if (list.count < kMrzMaxCandidates) {
        list.entries[list.count++] = c;
        return;
    }
    int worst = 0;
    for (int i = 1; i < list.count; ++i)
        if (list.entries[i].score > list.entries[worst].score)
            worst = i;
    if (c.score < list.entries[worst].score)
        list.entries[worst] = c;
}

void matchPrototypes(int group, int relax)
{
    g_MrzCandidates.count = 0;
    g_sureMatch = false;
    g_nearestCharacter = 0;
    g_nearestDistance = kSaturated;
    g_nearestAccept = 0;
    g_nearestPrototype = -1;
    std::fill(g_characterDistance, g_characterDistance + 256, kSaturated);
    std::fill(g_withinFurther, g_withinFurther + 256, false);
    uint32_t& nearest = g_nearestDistance;
    const MrzClassTables& t = mrzClassTables();
    if (group < 0 || group >= kMrzPrototypeGroups || !t.prototypes)
        return;
    const int first = std::max(0, t.groups[group].first);
    const int last = std::min(t.prototypeCount - 1, t.groups[group].last);
    for (int i = first; i <= last; ++i) {
        const MrzPrototype& p = t.prototypes[i];
        if (p.gateFeature < 1 || p.gateFeature > kMrzFeatureCount)
            continue;
        const int g = p.gateFeature - 1;
        const int64_t off = std::llabs(static_cast<int64_t>(g_MrzFeatures[g]) - p.means[g]);
        if (off >= static_cast<int64_t>(p.gateBase) + 2 * static_cast<int64_t>(p.gateSpread))
            continue;

        const uint32_t distance = prototypeDistance(p);
        const auto relaxed = [&](int32_t limit) {
            return relax >= 1 ? static_cast<int64_t>(limit) + static_cast<int64_t>(relax) * p.relaxStep : limit / 2;
        };
        const int64_t accept = relaxed(p.acceptLimit);
        if (p.acceptLimit > 0 || p.relaxStep > 0) {
            if (distance < nearest) {
                nearest = distance;
                g_nearestCharacter = static_cast<uint8_t>(p.character);
                g_nearestPrototype = i;
                g_nearestAccept = static_cast<uint64_t>(std::max<int64_t>(accept, 0));
            }
            uint32_t& own = g_characterDistance[static_cast<uint8_t>(p.character)];
            own = std::min(own, distance);
            bool& within = g_withinFurther[static_cast<uint8_t>(p.character)];
            within = within || static_cast<int64_t>(distance) < relaxed(p.furtherLimit);
        }
        if (static_cast<int64_t>(distance) >= accept)
            continue;
        const uint32_t score = saturate(static_cast<uint64_t>(static_cast<uint32_t>(p.multiplier)) * distance);

        bool sure = false;
        if (relax >= 1) {
            const int64_t step = static_cast<int64_t>(relax) * p.relaxStep;
            sure = p.sureLimit > step && static_cast<int64_t>(distance) < p.sureLimit - step;
        } else {
            sure = static_cast<int64_t>(distance) < p.sureLimit / 2;
        }
        const MrzCandidate c = candidateOf(p, i, distance, score);
        if (sure) {
            g_MrzCandidates.entries[0] = c;
            g_MrzCandidates.count = 1;
            g_sureMatch = true;
            return;
        }
        keepCandidate(c);
    }
}

// best * 256 / score >= 210, in 64 bits; a score of 0 (only when the best is
// 0 too, the list being sorted) stands level with the best.
bool nearBest(uint32_t best, uint32_t score)
{
    if (score == 0)
        return true;
    return static_cast<uint64_t>(best) * 256 / score >= 210;
}

uint8_t lastRule(MrzCandidate* c, int n, int32_t& confidence)
{
    std::stable_sort(c, c + n, [](const MrzCandidate& a, const MrzCandidate& b) { return a.score < b.score; });
    if (c[0].confirm == 0)
        return c[0].character;
    int run = 1;
    while (run < n && nearBest(c[0].score, c[run].score))
        ++run;
    if (run == 1)
        return c[0].character;
    if (run == 2) {
        bool notFound = false;
        const uint8_t answer = ResolvePair(c[0].character, c[1].character, notFound, confidence);
        if (!notFound)
            return answer;
    }
    int unconfirmed = 0;
    uint8_t answer = '*';
    for (int i = 0; i < run; ++i) {
        if (c[i].confirm == 0) {
            ++unconfirmed;
            answer = c[i].character;
        }
    }
    return unconfirmed == 1 ? answer : '*';
}

uint8_t chooseCharacter(int32_t& confidence)
{
    MrzCandidate* c = g_MrzCandidates.entries;
    const int n = g_MrzCandidates.count;
    if (n == 0)
        return '*';
    if (n == 1)
        return c[0].character;
    if (n == 2) {
        bool notFound = false;
        const uint8_t answer = ResolvePair(c[0].character, c[1].character, notFound, confidence);
        if (!notFound)
            return answer;
        return lastRule(c, n, confidence);
    }

    for (int i = 0; i < n; ++i) {
        c[i].wins = 0;
        c[i].out = false;
    }
    int counter = n;
    for (int i = 0; i + 1 < n; ++i) {
        if (c[i].out)
            continue;
        for (int j = i + 1; j < n && !c[i].out; ++j) {
            if (c[j].out)
                continue;
            bool notFound = false;
            const uint8_t answer = ResolvePair(c[i].character, c[j].character, notFound, confidence);
            if (notFound)
                continue;
            --counter;
            const int winner = answer == c[i].character ? i : j;
            const int loser = winner == i ? j : i;
            c[loser].out = true;
            ++c[winner].wins;
            if (counter == 1)
                return c[winner].character;
        }
    }
    int left = 0;
    for (int i = 0; i < n; ++i)
        if (!c[i].out)
            c[left++] = c[i];
    g_MrzCandidates.count = left;
    if (left == 1)
        return c[0].character;
    if (left == 2)
        return c[0].score < c[1].score ? c[0].character : c[1].character;
    return lastRule(c, left, confidence);
}

// Whether another character is no rival of the answer: the pair model of
// the two votes for the answer with every stump. Blur
// brings the prototypes of two letters or of two digits close, while the
// strokes the model weighs ('H''s bar, 'P''s bowl) stay. A letter against a
// digit ('0' and 'O', '2' and 'Z') stays a rival: print the tables never saw
// (a squarish '0') fools the model there, and a field that takes both cannot
// settle it. So does a pair whose values ten apart ('G' and 'Q') stand alike
// in every check, where no check would find the one read for the other.
bool pairSettlesCharacters(uint8_t answer, uint8_t other)
{
    const auto kind = [](uint8_t k) { return k >= 'A' && k <= 'Z' ? 1 : k >= '0' && k <= '9' ? 2 : 0; };
    const char a = static_cast<char>(answer), b = static_cast<char>(other);
    if (kind(answer) == 0 || kind(answer) != kind(other) || mrzWeighAlike(a, b))
        return false;
    bool notFound = false;
    int32_t confidence = 0;
    return ResolvePair(answer, other, notFound, confidence) == answer && !notFound && confidence >= 256;
}

// Whether a candidate that scored no better than the answer is no rival
// (pairSettlesCharacters).
bool pairSettles(uint8_t answer, uint32_t score, const MrzCandidate& c)
{
    return c.score >= score && pairSettlesCharacters(answer, c.character);
}

// Whether a character is the answer's candidate or already its rival (the
// first count of the margin's).
bool listedAmong(const MrzCandidateList& matched, const MrzAnswerMargin& m, int count, uint8_t ch)
{
    for (int i = 0; i < matched.count; ++i)
        if (matched.entries[i].character == ch)
            return true;
    for (int k = 0; k < count; ++k)
        if (m.rivals[k] == ch)
            return true;
    return false;
}

// The answer's margin over the candidates as matched (before the choice drops
// any of them).
MrzAnswerMargin marginOf(const MrzCandidateList& matched, uint8_t answer)
{
    MrzAnswerMargin m{};
    m.answer = answer;
    m.sure = g_sureMatch;
    m.prototype = -1;
    m.nearestPrototype = -1;
    if (answer == '*') {
        m.nearest = g_nearestCharacter;
        m.nearestPrototype = g_nearestPrototype;
        m.nearestDistance = g_nearestDistance;
        // The other characters whose prototypes lie within 256 / 96 (2.7)
        // times the nearest's distance, as an answer's rivals do: the rivals
        // of a reject nearly read, when few enough to list.
        int count = 0;
        m.closeFit = g_nearestCharacter != 0;
        for (int ch = 1; ch < 256 && m.closeFit; ++ch) {
            const uint32_t d = g_characterDistance[ch];
            if (ch == g_nearestCharacter || d == kSaturated ||
                static_cast<uint64_t>(d) * kNearRival > static_cast<uint64_t>(g_nearestDistance) * 256)
                continue;
            m.closeFit = count < kMrzMaxRivals;
            if (m.closeFit)
                m.close[count++] = static_cast<uint8_t>(ch);
        }
        if (!m.closeFit)
            std::memset(m.close, 0, sizeof m.close);
        // Nearly read: the nearest prototype lies within 5/4 of the limit it
        // was held to, or the glyph lies within the further limit of one of
        // the nearest character's prototypes (the trainer calibrates each
        // prototype's own) and is alone with that character, and the close
        // characters (above) are few enough to list.
        bool alone = g_nearestCharacter != 0 && g_withinFurther[g_nearestCharacter];
        for (int ch = 1; ch < 256 && alone; ++ch)
            alone = ch == g_nearestCharacter || g_characterDistance[ch] == kSaturated ||
                    static_cast<uint64_t>(g_characterDistance[ch]) * 10 >=
                        static_cast<uint64_t>(g_nearestDistance) * kMrzAloneMarginTenths;
        if (m.closeFit && (alone || static_cast<uint64_t>(g_nearestDistance) * 4 < g_nearestAccept * 5)) {
            m.nearlyRead = true;
            std::memcpy(m.rivals, m.close, sizeof m.rivals);
        }
    }
    bool found = false;
    for (int i = 0; i < matched.count; ++i)
        if (matched.entries[i].character == answer) {
            m.score = matched.entries[i].score;
            m.prototype = matched.entries[i].prototype;
            m.distance = matched.entries[i].distance;
            found = true;
        }
    if (!found || m.sure)
        return m;
    int count = 0;
    // An answer that some other character's prototype lies nearer to (one
    // beyond its own acceptance limit, so no candidate) is in doubt with that
    // character first: the answer was taken only by its wider limit.
    bool nearestMatched = false;
    for (int i = 0; i < matched.count; ++i)
        nearestMatched = nearestMatched || matched.entries[i].character == g_nearestCharacter;
    if (g_nearestCharacter != 0 && g_nearestCharacter != answer && !nearestMatched && g_nearestDistance < m.distance) {
        m.rivals[0] = g_nearestCharacter;
        m.rivalScores[0] = m.score;
        m.nearest = g_nearestCharacter;
        count = 1;
    }
    // Any other character whose nearest prototype lies nearly as near as the
    // answer's (kNearlyAsNearQuarters), though beyond its own acceptance limit, is a
    // rival too, unless its pair model with the answer settles it: each
    // prototype's limit stands where the trainer's print of its character
    // happened to fall, and a glyph about as near to two characters is no
    // surer of the one whose limit reaches further (a thin 'T' of a small scan
    // just within the limit of an 'I' and just beyond its own).
    for (int ch = 1; ch < 256 && count < kMrzMaxRivals; ++ch) {
        const uint32_t d = g_characterDistance[ch];
        if (d == kSaturated || ch == answer ||
            static_cast<uint64_t>(d) * 4 >= static_cast<uint64_t>(m.distance) * kNearlyAsNearQuarters ||
            listedAmong(matched, m, count, static_cast<uint8_t>(ch)) ||
            (d >= m.distance && pairSettlesCharacters(answer, static_cast<uint8_t>(ch))))
            continue;
        m.rivals[count] = static_cast<uint8_t>(ch);
        m.rivalScores[count] = m.score;
        ++count;
    }
    for (int i = 0; i < matched.count; ++i) {
        const MrzCandidate& c = matched.entries[i];
        const bool near = c.score <= m.score || static_cast<uint64_t>(m.score) * 256 / c.score >= kNearRival;
        if (c.character == answer || !near || pairSettles(answer, m.score, c))
            continue;
        // Insert by score, dropping the farthest when the list is full.
        int at = count;
        while (at > 0 && m.rivalScores[at - 1] > c.score)
            --at;
        if (at >= kMrzMaxRivals)
            continue;
        for (int k = (count < kMrzMaxRivals ? count : kMrzMaxRivals - 1); k > at; --k) {
            m.rivals[k] = m.rivals[k - 1];
            m.rivalScores[k] = m.rivalScores[k - 1];
        }
        m.rivals[at] = c.character;
        m.rivalScores[at] = c.score;
        if (count < kMrzMaxRivals)
            ++count;
    }
    return m;
}

// An answer taken only by its wider limit gives way to the nearer character
// when their pair model votes for that character with every stump
// (pairSettlesCharacters): the distances and the pair model both name it,
// only the answer's limit does not (a blurred 'H' whose middle closes from
// the stems' tops as an 'M''s does lies nearer an 'H' than any 'M', beyond
// the 'H''s limit, the 'M''s reaching further). The answer is the nearer
// character's first rival instead, so the reading stays in doubt between
// the two: the nearer character's prototype lies beyond its own limit. It
// stays the nearer character too, as the checks know it.
void yieldToNearer(MrzAnswerMargin& m)
{
    const uint8_t nearer = m.nearest;
    if (m.answer == '*' || nearer == 0 || m.rivals[0] != nearer || g_nearestPrototype < 0 ||
        !pairSettlesCharacters(nearer, m.answer))
        return;
    const MrzPrototype& p = mrzClassTables().prototypes[g_nearestPrototype];
    m.rivals[0] = m.answer;
    m.rivalScores[0] = m.score;
    m.answer = nearer;
    m.prototype = g_nearestPrototype;
    m.distance = g_nearestDistance;
    m.score = saturate(static_cast<uint64_t>(static_cast<uint32_t>(p.multiplier)) * g_nearestDistance);
}

} // namespace

void ComputeMrzFeatures()
{
    const MrzFeatureTable* table = mrzClassTables().features;
    for (int k = 0; k < kMrzFeatureCount; ++k) {
        int32_t f = 0;
        if (table) {
            for (int i = 0; i < kMrzFeaturePairs; ++i) {
                const int cell = table->cells[k * kMrzFeaturePairs + i] % kMrzGridCells;
                const int32_t weight = table->weights[k * kMrzFeaturePairs + i];
                // The weight, negated where the cell is paper: without a
                // branch, which the grid's cells would leave to chance.
                const int32_t paper = -static_cast<int32_t>(g_MrzGrids.input[cell] != 0);
                f += (weight ^ paper) - paper;
            }
        }
        g_MrzFeatures[k] = f;
    }
}

uint32_t MrzPrototypeDistance(const MrzPrototype& p) { return prototypeDistance(p); }

char MrzLookAlikeOf(char c)
{
    static const char kPairs[] = "0O1I2Z5S8B";
    for (int k = 0; k < 10; ++k)
        if (kPairs[k] == c)
            return kPairs[k ^ 1];
    return 0;
}

uint32_t MrzFeatureDistance(const int32_t* from, const int32_t* features, const int32_t* weights)
{
    return weightedDistance(from, features, weights);
}

uint8_t ClassifyCharGrid(int group, int relax, int32_t& classByte, int32_t& /*spare*/, int32_t& confidence)
{
    confidence = 256;
    ComputeMrzFeatures();
    matchPrototypes(group, relax);
    const MrzCandidateList matched = g_MrzCandidates; // the choice drops knocked-out candidates
    g_margin = marginOf(matched, chooseCharacter(confidence));
    yieldToNearer(g_margin);
    classByte = g_margin.prototype >= 0 ? mrzClassTables().prototypes[g_margin.prototype].classByte : 0;
    return g_margin.answer;
}

uint8_t ResolvePair(uint8_t a, uint8_t b, bool& notFound, int32_t& confidence)
{
    const uint8_t lower = std::min(a, b);
    const uint8_t higher = std::max(a, b);
    const MrzClassTables& t = mrzClassTables();
    for (int i = 0; i < t.pairCount && t.pairs; ++i) {
        const MrzPairEntry& e = t.pairs[i];
        if (!e.enabled || e.first != lower || e.second != higher)
            continue;
        if (e.model < 0 || e.model >= t.modelCount)
            break;
        notFound = false;
        bool lowerWins = false;
        confidence = VotePairModel(e.model, lowerWins);
        return lowerWins ? lower : higher;
    }
    notFound = true;
    return '*';
}

int32_t VotePairModel(int model, bool& side)
{
    side = false;
    const MrzClassTables& t = mrzClassTables();
    if (model < 0 || model >= t.modelCount || !t.models)
        return 0;
    const MrzPairModel& m = t.models[model];
    const int stumps = m.stumpCount[0];
    int lowerVotes = 0;
    for (int s = 0; s < stumps; ++s)
        if (PairStumpValue(s, m.region[s], model) > m.threshold[s])
            ++lowerVotes;
    side = lowerVotes * 2 > stumps;
    if (stumps <= 0)
        return 0;
    return (side ? lowerVotes : stumps - lowerVotes) * 256 / stumps;
}

int PairStumpValue(int stump, int region, int model)
{
    const MrzClassTables& t = mrzClassTables();
    if (model < 0 || model >= t.modelCount || !t.models || !t.regions || region < 1 || region > kMrzRegionCount)
        return 0;
    const MrzPairModel& m = t.models[model];
    const MrzRegionTable& r = *t.regions;
    const uint8_t* grid = g_MrzGrids.input;
    auto paper = [grid](int cell) { return grid[cell % kMrzGridCells] != 0; };

    const int n = r.counts[region - 1];
    const int offset = r.offsets[region - 1];
    const int w = m.weightOffset[stump];
    int value = 0;
    for (int i = 0; i < n; ++i)
        if (offset + i < kMrzRegionCells && paper(r.cells[offset + i]))
            value += m.weights[w + i];

    const int groups = m.groupCount[stump];
    const int pixels = m.pixelOffset[stump];
    const int second = m.secondSetOffset[stump];
    const int patterns = m.patternOffset[stump];
    for (int g = 0; g < groups; ++g) {
        unsigned word1 = 0, word2 = 0;
        for (int b = 0; b < 16; ++b) {
            word1 = (word1 << 1) | (paper(m.pixels[pixels + 16 * g + b]) ? 1u : 0u);
            word2 = (word2 << 1) | (paper(m.pixels[pixels + second + 16 * g + b]) ? 1u : 0u);
        }
        const unsigned differ1 = word1 ^ m.patterns[patterns + g];
        const unsigned differ2 = word2 ^ m.patterns[patterns + groups + g];
        for (int k = 15; k >= 0; --k) {
            const bool d1 = (differ1 >> k) & 1u;
            const bool d2 = (differ2 >> k) & 1u;
            if (d1 && d2)
                value += m.weights[w + n + 16 * g + (15 - k)];
            else if (!d1 && !d2)
                value += m.weights[w + n + second + 16 * g + (15 - k)];
        }
    }
    return value;
}

const MrzAnswerMargin& mrzLastAnswerMargin() { return g_margin; }

uint32_t mrzLastCharacterDistance(uint8_t character) { return g_characterDistance[character]; }

bool mrzLastAnswerInDoubt() { return g_margin.rivals[0] != 0; }
