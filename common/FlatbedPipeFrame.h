// The flatbed pipe between the service and the bridge: its name, the frame
// both sides write, and the message kinds in both directions.
//
// Frame (integers little-endian): STX, int32 kind, int32 body length L, the L
// body bytes, ETX; 10 + L bytes. Frames follow each other without separators.
// The service sends only 10-byte frames (L = 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr const char* kFlatbedPipeName = "\\\\.\\pipe\\Tarsel_USB_FLATBED_B";

constexpr uint8_t kFlatbedStx = 0x02;
constexpr uint8_t kFlatbedEtx = 0x03;
constexpr size_t kFlatbedFrameOverhead = 10;

// The longest body either side accepts. Frame lengths come from the other
// process and are never trusted beyond this; the longest bodies are dense 2-D
// barcode texts (a QR code holds up to 7089 digits) and injected data groups
// (at most 4096 bytes).
constexpr int32_t kFlatbedMaxBody = 16384;

enum FlatbedMessageKind : int32_t {
    // Bridge to service.
    FBBOMT_MRZDATARECEIVED = 0,
    FBBOMT_BADDECODERECEIVED = 1,
    FBBOMT_DEVICEATTACHED = 2,
    FBBOMT_DEVICEREMOVED = 3,
    FBBOMT_BARCODEDATARECEIVED = 4,
    FBBOMT_RFIDDG1RECEIVED = 5, // data group n (1 to 15) is kind 4 + n
    FBBOMT_RFIDDG15RECEIVED = 19,
    FBBOMT_RFIDDG1RECEIVED_HKID = 20,
    FBBOMT_KEEPALIVEREPLY = 221,
    FBBOMT_ERROR = 250,

    // Service to bridge.
    FBBIMT_CLOSE = 200,
    FBBIMT_ENABLE = 201,
    FBBIMT_DISABLE = 202,
    FBBIMT_KEEPALIVE = 220,
};

// Kinds the service knows from the bridge: 0 to 20, 221 and 250. Only these
// feed its keep-alive deadline.
bool IsKnownBridgeKind(int32_t kind);

// Appends one whole frame to `out`. False (nothing appended) for a body longer
// than kFlatbedMaxBody or a null body with a length.
bool AppendFlatbedFrame(std::vector<uint8_t>& out, int32_t kind, const uint8_t* body, size_t length);

// One frame as a new buffer (empty when AppendFlatbedFrame refuses it).
std::vector<uint8_t> EncodeFlatbedFrame(int32_t kind, const uint8_t* body = nullptr, size_t length = 0);

// Little-endian int32 at p (4 bytes).
int32_t ReadFlatbedInt32(const uint8_t* p);
