// The engine's static objects are built when the test program loads, as they
// are when the engine library loads: before any test opens the engine log
// (building them closes it).
#include "EngineStatics.h"

namespace {

const bool g_staticsBuilt = (EngineStatics::Instance(), true);

} // namespace
