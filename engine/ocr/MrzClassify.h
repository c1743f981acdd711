// Classifying the binary grid of one character: 25 weighted projections,
// gated matching against the prototypes of a group, up to nine candidates,
// and the choice among them, with small pairwise models settling confusable
// pairs. Over the installed tables (MrzClassTables.h) and the classifier's
// input grid (MrzCharGrid.h). Runner thread only. '*' is a reject.
#pragma once

#include "MrzOcrState.h"

#include <cstdint>

struct MrzPrototype;

constexpr int kMrzMaxCandidates = 9;

// A refused glyph is alone with its nearest character when every other
// character's nearest prototype lies at least 20 / 10 (twice) as far.
constexpr uint64_t kMrzAloneMarginTenths = 20;

struct MrzCandidate {
    uint8_t character;
    int32_t prototype;
    int32_t confirm;
    int32_t furtherValue;
    uint32_t distance;
    uint32_t score;
    int32_t classByte;
    int32_t confidence;
    int32_t wins; // knock-out only
    bool out;     // knock-out only
};

struct MrzCandidateList {
    MrzCandidate entries[kMrzMaxCandidates];
    int count;
};

extern MrzCandidateList g_MrzCandidates;

// How the last ClassifyCharGrid came to its answer: whether a sure match ended
// the matching, the answer's score, and its rivals: the other characters among
// the candidates matched that scored better than the answer (the pair model or
// the knock-out overruled the distances) or within 256 / 96 (2.7) times its
// score, nearest first (0 after the last); before them, the character of the
// nearest prototype measured when that is another character and no candidate
// (beyond its own acceptance limit): the answer came only by its wider limit;
// among them, any other character whose nearest prototype lies within 5/4 of
// the answer's distance, though beyond its own limit, unless the pair model
// of the two votes for the answer with every stump. A sure match has none; a
// reject has them only when nearly read (below).
// An answer taken only by its wider limit gives way to that nearer character
// where the pair model of the two votes for the nearer one with every stump
// (as it settles a rival nearly as near, above): the nearer character is the
// answer, read by its prototype though beyond that prototype's limit, and the
// answer it displaced is its first rival; it stays the nearer character (a
// blurred 'H' nearer an 'H' than any 'M' but beyond the 'H''s limit, the
// 'M''s reaching further, is 'H' in doubt with 'M', 'H' the nearer).
// A reject keeps the character of the nearest prototype the matching measured
// (its gate open, however far): only a check digit that names that very
// character may stand for it (MrzDoubtfulCharacters.h). An answer taken only
// by its wider limit that stands keeps that nearer character too (its first
// rival), which the checks try before the answer; one that gave way keeps
// itself; 0 for any other answer.
// An answer also keeps the prototype it was read by and its distance to it.
struct MrzAnswerMargin {
    uint8_t answer;
    bool sure;
    uint32_t score;
    uint8_t rivals[kMrzMaxRivals];
    uint32_t rivalScores[kMrzMaxRivals];
    uint8_t nearest;
    // A reject nearly read: its nearest prototype lies within 5/4 of the
    // limit it was held to, or the glyph lies within the further limit of
    // one of the nearest character's prototypes (as far as the trainer found
    // no glyph of another character, matched with its own character's
    // prototypes left out, to come nearer that prototype) while it is alone
    // with that character (kMrzAloneMarginTenths): a printer's shape of a
    // known character that no prototype learnt (a squarish '0').
    // Its rivals are every other character with a prototype within 2.7 times
    // its distance (none beyond them).
    bool nearlyRead;
    int32_t prototype; // -1 for a reject
    uint32_t distance;
    // A reject's nearest prototype (-1 when none was measured) and its
    // distance, and the characters close to it: every other character with a
    // prototype within 2.7 times that distance, and whether they were few
    // enough to list (closeFit; the rivals of a reject nearly read are these).
    int32_t nearestPrototype;
    uint32_t nearestDistance;
    uint8_t close[kMrzMaxRivals];
    bool closeFit;
};

const MrzAnswerMargin& mrzLastAnswerMargin();

// The distance of the character's nearest prototype measured by the last
// matching (UINT32_MAX when none was: no prototype of it, or every one shut
// by its gate).
uint32_t mrzLastCharacterDistance(uint8_t character);

// Whether the last answer is in doubt: it has a rival.
bool mrzLastAnswerInDoubt();
extern int32_t g_MrzFeatures[25];

// The 25 features of the classifier's input grid.
void ComputeMrzFeatures();

// The distance of the features (g_MrzFeatures) to a prototype, as the
// matching measures it: the weighted sum of squares, saturated at 2^32 - 1.
uint32_t MrzPrototypeDistance(const MrzPrototype& p);
// The same measure between any two sets of features (a glyph's against
// another's), under the given weights.
uint32_t MrzFeatureDistance(const int32_t* from, const int32_t* features, const int32_t* weights);

// The character of the other kind that a letter or a digit is drawn like
// ('0' and 'O', '1' and 'I', '2' and 'Z', '5' and 'S', '8' and 'B'); 0 for
// any other.
char MrzLookAlikeOf(char c);

// The character of the input grid among the prototypes of a group; relax
// widens the acceptance and narrows the sure bound (reading passes 2). The
// fourth argument is not used.
uint8_t ClassifyCharGrid(int group, int relax, int32_t& classByte, int32_t& spare, int32_t& confidence);

// The pair model's answer for two characters; notFound when no enabled entry
// holds the pair (ordered by character code), then '*'.
uint8_t ResolvePair(uint8_t a, uint8_t b, bool& notFound, int32_t& confidence);

// Votes the model's stumps over the input grid; side is true when the lower
// character wins. Returns a confidence (0..256) nothing relies on.
int32_t VotePairModel(int model, bool& side);

// One stump's value over the input grid.
int PairStumpValue(int stump, int region, int model);
