// The flatbed reader's events turned into the byte streams a serial ATB/OCR
// reader would send, so that message framing, data kinds, parse rules and
// output formats treat flatbed documents like any other (FS 0x1C, GS 0x1D,
// RS 0x1E, US 0x1F, STX 0x02, ETX 0x03, CR 0x0D):
//   MRZ        FS STX text ETX GS, every LF of the text a CR;
//   bad decode FS STX 30 '*' CR ETX GS, with an empty MRZ record;
//   barcode    RS STX code-character text CR ETX US;
//   chip DG1   0x81 STX MRZ ETX GS: a passport's MRZ as two lines of 44,
//              each followed by CR, any other as it came; 0x82 STX and
//              three lines of 30 for a Hong Kong identity card.
// Every stream is fed through CData::AddByte; each completed message goes to
// the data queue and the bytes after it start a new one. The barcode and chip
// streams carry an ETX guard that ends the message at its closing ETX only,
// so ETX, US or FS bytes inside a code's text or a data group stay data.
//
// The handlers run on the bridge manager's thread.
#pragma once

#include "ByteText.h"

#include <cstdint>

class ManagerHost;

// The five header bytes of a data group 1 and the guard of its stream.
struct FlatbedRfidStream {
    ByteText header;  // what the chip gave before the MRZ
    ByteText stream;  // what is fed: lead-in, STX, lines, ETX, GS
    int etxGuard = -1;
};

namespace flatbed {

constexpr int kDataGroup1 = 1;
constexpr int kDataGroup1Hkid = 20;

// The stream of an MRZ text.
ByteText MrzStream(const ByteText& text);

// The stream of a barcode body (code character, then the text); empty for
// an empty body.
ByteText BarcodeStream(const ByteText& body);

// The guard that lets only the last-but-one byte of a stream of `size` bytes
// (its closing ETX) end the message.
int ClosingEtxGuard(size_t size);

// The stream of a data group 1 (group 1, or 20 for a Hong Kong identity
// card); logs header and length mismatches and goes on. False (nothing
// built) for another group or a body of fewer than five bytes.
bool BuildRfidStream(const ByteText& body, int group, FlatbedRfidStream& out);

} // namespace flatbed

void HandleMRZCallback(ManagerHost* host, const ByteText& body);
void HandleBadDecodeCallback(ManagerHost* host, const ByteText& body);
void HandleBarcodeCallback(ManagerHost* host, const ByteText& body);
void HandleRFIDCallback(ManagerHost* host, const ByteText& body, int group);
