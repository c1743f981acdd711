// The tables of the character classifier: the 25 features over the binary
// grid, the character prototypes and their groups, the pair table with its
// pair models, and the region list the pair models read. The values are
// trained data; the classifier reads whatever set is installed (tests install
// small hand-made sets).
#pragma once

#include <cstdint>

constexpr int kMrzFeatureCount = 25;
constexpr int kMrzFeaturePairs = 128;
constexpr int kMrzGridCells = 1024;
constexpr int kMrzPrototypeGroups = 4;
constexpr int kMrzRegionCount = 10;
constexpr int kMrzRegionCells = 3328;

// 25 features, each 128 (cell of the binary grid, weight) pairs.
struct MrzFeatureTable {
    uint16_t cells[kMrzFeatureCount * kMrzFeaturePairs];
    int8_t weights[kMrzFeatureCount * kMrzFeaturePairs];
};

// One prototype: 65 32-bit values.
struct MrzPrototype {
    int32_t id;           // not read by the classifier
    int32_t classNumber;  // not read by the classifier
    int32_t character;
    int32_t groupMask;    // not read by the classifier
    int32_t gateFeature;  // 1-based
    int32_t gateBase;
    int32_t gateSpread;
    int32_t furtherLimit; // how far a refused glyph alone with the character is nearly read (MrzClassify.h)
    int32_t relaxStep;
    int32_t multiplier;
    int32_t furtherValue; // carried into the candidate list only
    int32_t confirm;      // low 16 bits: non-zero asks for confirmation
    int32_t sureLimit;
    int32_t acceptLimit;
    int32_t classByte;
    int32_t means[kMrzFeatureCount];
    int32_t weights[kMrzFeatureCount]; // in 1/32 units
};
static_assert(sizeof(MrzPrototype) == 260, "a prototype is 65 32-bit values");

// Inclusive index range of a prototype group.
struct MrzPrototypeGroup {
    int32_t first;
    int32_t last;
};

struct MrzPairEntry {
    uint8_t first;
    uint8_t second;
    int16_t model;
    uint8_t enabled;
};

// A pair model: 17 references to arrays. Per stump (stumpCount[0] stumps):
// region number (1-based), weight offset, the two class means (only for the
// confidence), decision threshold, pixel-list offset, second-set offset,
// pattern-group count and pattern offset; then the model's pixel indexes,
// patterns and weights. The last four references are not read.
struct MrzPairModel {
    const int32_t* stumpCount;
    const int32_t* region;
    const int32_t* weightOffset;
    const int32_t* classAMean;
    const int32_t* classBMean;
    const int32_t* threshold;
    const int32_t* pixelOffset;
    const int32_t* secondSetOffset;
    const int32_t* groupCount;
    const int32_t* patternOffset;
    const uint16_t* pixels;
    const uint16_t* patterns;
    const int8_t* weights;
    const int32_t* further1;
    const int32_t* further2;
    const int32_t* further3;
    const int32_t* further4;
};

// Ten regions of grid cells, each a count and an offset into one list.
struct MrzRegionTable {
    int32_t counts[kMrzRegionCount];
    int32_t offsets[kMrzRegionCount];
    uint16_t cells[kMrzRegionCells];
};

// One complete set of tables.
struct MrzClassTables {
    const MrzFeatureTable* features;
    const MrzPrototype* prototypes;
    int prototypeCount;
    MrzPrototypeGroup groups[kMrzPrototypeGroups];
    const MrzPairEntry* pairs;
    int pairCount;
    const MrzPairModel* models;
    int modelCount;
    const MrzRegionTable* regions;
};

// The installed set; by default the trained set (MrzTrainedTables.h).
const MrzClassTables& mrzClassTables();
// Installs a set (kept by pointer); nullptr restores the trained set.
void SetMrzClassTables(const MrzClassTables* tables);
