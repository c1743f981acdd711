// The parts every engine of the library carries beside its own: the type-6
// head's colour presence test, the barcode client over the engine's one
// barcode control, and the bitmap of the chip's face.
#pragma once

#include "CReaderEngine.h"
#include "RFID.h"

// Plugs the presence test and the barcode client into an engine before its
// runner starts. Every engine the library makes passes here.
void PlugDocumentParts(CReaderEngine& engine);

// The chip-face bitmap of a read's face: the face decoded (JPEG, JP2 file or
// bare codestream) into the chip-face bitmap of the engine's static objects,
// under their lock. 0 when the face does not decode.
HBITMAP MakeChipFaceBitmap(const epassport::ChipFace& face);
