// The parts every engine of the library carries beside its own: the type-6
// head's colour presence test and the barcode client over the engine's one
// barcode control.
#pragma once

#include "CReaderEngine.h"

// Plugs the presence test and the barcode client into an engine before its
// runner starts. Every engine the library makes passes here.
void PlugDocumentParts(CReaderEngine& engine);

