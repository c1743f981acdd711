// The decoder kit: decoders reached through a handle and numeric properties.
// Create a decoder, describe the image by its properties (pointer, width,
// height, row pitch of an 8-bit grey image), switch symbologies on and off,
// and decode: during the decode the kit calls the result callback once per
// code found, passing the handle, and the callback reads the current result's
// length, bytes and symbology bit from the result properties.
//
// Handles and property values are pointer-sized. A decoder lives until the
// process ends. One thread at a time uses a decoder.
#pragma once

#include <cstdint>

namespace cortexkit {

using Handle = intptr_t;
using Value = intptr_t;

// Returns 0.
using ResultCallback = int (*)(Handle handle);

// Property ids.
constexpr int kImagePointer = 0;
constexpr int kImageWidth = 1;
constexpr int kImageHeight = 2;
constexpr int kImagePitch = 3;             // bytes from one row to the next
constexpr int kResultCallback = 10;        // a ResultCallback
constexpr int kResultTaken = 301;          // the callback sets it to 1 after each result
constexpr int kResultSymbology = 402;      // read only, during the callback: 2^id in the primary set, else 0
constexpr int kResultLength = 403;         // read only, during the callback: bytes of the result
constexpr int kResultText = 404;           // read only, during the callback: the bytes (length of them)
constexpr int kResultExtendedSymbology = 412;  // read only, during the callback: 2^(id-27) in the extended set

// Status of the calls.
constexpr int kOk = 0;
constexpr int kBadHandle = -1;
constexpr int kBadProperty = -2;   // unknown id, a read-only id set, a result id read outside the callback
constexpr int kBadImage = -3;      // the image properties describe no usable image
constexpr int kFailed = -4;        // the decode could not run

// A new decoder's handle, or 0.
Handle CreateDecoder() noexcept;

// kOk, kBadHandle or kBadProperty.
int SetProperty(Handle handle, int id, Value value) noexcept;

// Writes a Value to `out` for numeric properties and the result's bytes
// (kResultLength of them) for kResultText. kOk, kBadHandle or kBadProperty.
int GetProperty(Handle handle, int id, void* out) noexcept;

// Decodes the image that the properties describe; returns the number of
// results reported through the callback, or a negative status.
int Decode(Handle handle) noexcept;

} // namespace cortexkit
