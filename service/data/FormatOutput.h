// The host output formats of a device message: what goes to the host serial
// port or the keyboard pipe when no parse-rule program is switched on for the
// message's data kind. CData::FormatOutput (by the settings Format, UseDLE
// and OutputType) and CData::FormatAurelan (the customer airline's format)
// are defined here; the single builders are also used by the parse-rule
// program's generated formats and output wrappers.
//
// Formatting never changes the message: the same message formats the same
// way every time.
#pragma once

#include "ByteText.h"

#include <cstdint>

class CData;

namespace outputformat {

// The Format setting.
enum : uint32_t { kArinc = 0, kSita = 1, kUnformatted = 2, kRte = 3, kCupps = 4, kCrSuffix = 5 };

// The OutputType setting of a data kind.
enum : uint32_t { kOutputSerial = 0, kOutputKeyboardPipe = 1, kOutputNone = 2 };

// A DLE before every byte below 0x20, except in the first three and the last
// three bytes, which are never escaped (a text of six bytes or fewer passes
// unchanged).
ByteText SitaDle(const ByteText& text);

// STX, `inner`, ETX with a DLE before every byte below 0x20 between STX and
// ETX, then the CRC-16/ARC of the unescaped STX + inner + ETX, high byte first.
ByteText ArincWrap(const ByteText& inner);

// The kind header of the ARINC format: 0xA1 and '2' (ATB coupon), '1' (credit
// card) or '0' for a magnetic stripe; 0xB1 '0' for a barcode; 0xC1 and the
// subkind for OCR and RFID; nothing for other kinds.
ByteText ArincKindHeader(const CData& data);

// A barcode code character as the ARINC format sends it: 'D', 'I', 'd', 'y'
// become 'A', 'b' '3', 'e' '1', 'f' '2', 'j' '5', 'r' '6', 's' '7', 'w' '4',
// 'z' '8'; others unchanged.
uint8_t ArincBarcodeCode(uint8_t code);

// A barcode code character as the CUPPS format sends it: '5' and '7'
// swapped, '8' becomes 'V'; others unchanged.
uint8_t CuppsBarcodeCode(uint8_t code);

// The RTE header SOH, code, NUL, 'O', 'U', STX, '0'.
ByteText RteHeader(uint8_t code);

// The RTE document code of a message: 98, 96, 52 or 38 for an OCR passport
// of three, two or one line (52 when the line starts with 'P'), 8 for
// everything else, a bad decode of 30 '*' included.
uint8_t RteCode(const CData& data);

// The single formats of a whole message.
ByteText FormatSita(const CData& data, bool useDle);
ByteText FormatUnformatted(const CData& data);
ByteText FormatCrSuffix(const CData& data);
ByteText FormatArinc(const CData& data);
ByteText FormatRte(const CData& data);
ByteText FormatCupps(const CData& data, bool useDle);

} // namespace outputformat
