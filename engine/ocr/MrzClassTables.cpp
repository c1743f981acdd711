#include "MrzClassTables.h"

namespace {

const MrzFeatureTable kNoFeatures{};
const MrzRegionTable kNoRegions{};

// No prototypes in any group (first above last).
const MrzClassTables kNoTables{&kNoFeatures, nullptr, 0, {{0, -1}, {0, -1}, {0, -1}, {0, -1}},
                               nullptr,      0,       nullptr, 0, &kNoRegions};

const MrzClassTables* g_installed = &kNoTables;

} // namespace

const MrzClassTables& mrzClassTables() { return *g_installed; }

void SetMrzClassTables(const MrzClassTables* tables) { g_installed = tables ? tables : &kNoTables; }
