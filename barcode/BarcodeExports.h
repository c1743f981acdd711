// The facade's exports. getBarcode builds the one process-wide decoder and
// hands back a forwarding object; releaseBarcode releases both. The library
// owns the decoder and the forwarder: a later getBarcode frees what it
// replaces, and releaseBarcode frees both (it does nothing when there is no
// decoder).
#pragma once

#include "Barcode.h"
#include "DecodeBarcode.h"

#include <cstdint>
#include <memory>

// Decoder kinds.
constexpr int32_t kSdDecoder = 0;      // over the outside library "SD2.DLL"
constexpr int32_t kAdDecoder = 1;      // over the outside library "AD.DLL"
constexpr int32_t kCortexDecoder = 2;  // over the decoder kit in this library; the engine's

extern "C" {
// A forwarder to a new decoder of the kind, or null for an unknown kind (the
// earlier decoder is gone either way).
barcodeDLLNamespace::Barcode* getBarcode(int32_t kind);
void releaseBarcode();
}

// The decoder of a kind, or null for an unknown kind.
std::unique_ptr<decodeBarcodeNamespace::DecodeBarcode> createDecoder(int32_t kind);

// The process-wide decoder, or null.
decodeBarcodeNamespace::DecodeBarcode* CurrentDecoder();

// Destroys the process-wide decoder (the forwarder stays until releaseBarcode
// or the next getBarcode).
void DestroyCurrentDecoder();

// The types of the exports, for callers that bind them by name.
using GetBarcodeFn = barcodeDLLNamespace::Barcode* (*)(int32_t kind);
using ReleaseBarcodeFn = void (*)();
