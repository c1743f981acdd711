/*
 * Serves the installed classifier tables by pointer, or the trained set while none is installed.
 */
#include "MrzClassTables.h"

#include "MrzTrainedTables.h"

namespace {

const MrzClassTables* g_installed = nullptr;

} // namespace

const MrzClassTables& mrzClassTables() { return g_installed ? *g_installed : mrzTrainedTables(); }

void SetMrzClassTables(const MrzClassTables* tables) { g_installed = tables; }
