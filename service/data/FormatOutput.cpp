/*
 * Builds the bytes that a device message is sent to the host as. CData::FormatOutput picks a
 * builder by output type and Format setting. Each builder reads the message's raw bytes or its
 * lines and wraps them in the framing of one host protocol: ArincWrap adds DLE escapes and a CRC,
 * SitaDle escapes everything but the frame bytes, and RteCode chooses the RTE document code.
 * CData::FormatAurelan instead cuts a few fields from the raw bytes or from the parsed card,
 * coupon or passport data, and answers NOT VALID when the message lacks them.
 */
#include "FormatOutput.h"

#include "CData.h"
#include "Crc16.h"
#include "Log.h"

#include <algorithm>

using bytetext::Find;
using bytetext::Mid;
using bytetext::npos;

namespace {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char CR = 0x0D;
constexpr char DLE = 0x10;
constexpr char DC1 = 0x11;
constexpr char RS = 0x1E;
constexpr char US = 0x1F;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

const char kNotValid[] = "NOT VALID";

// "%03s": right-aligned in three characters, '0' on the left.
ByteText ZeroPad3(const ByteText& text)
{
    // Only pads: "7" becomes "007", while "1234" passes unchanged.
    return text.size() >= 3 ? text : ByteText(3 - text.size(), '0') + text;
}

// "*flight*@P/SEC/sequence"
ByteText FlightAndSequence(const ByteText& flight, const ByteText& sequence)
{
    // Flight "123" and sequence "7" give "*123*@P/SEC/007".
    return "*" + flight + "*@P/SEC/" + ZeroPad3(sequence);
}

} // namespace

namespace outputformat {

ByteText SitaDle(const ByteText& text)
{
    ByteText out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        // With seven bytes only index 3 can be escaped, because indexes 0 to 2 and 4 to 6 are
        // frame bytes.
        if (i >= 3 && i + 3 < text.size() && IsControl(text[i]))
            out += DLE;
        out += text[i];
    }
    return out;
}

ByteText ArincWrap(const ByteText& inner)
{
    // The CRC is taken over STX, inner and ETX before any DLE is added, so escaping does not
    // change it.
    ByteText plain;
    plain.reserve(inner.size() + 2);
    plain += STX;
    plain += inner;
    plain += ETX;
    // The running value is the bit-reversed CRC-16/ARC (Crc16.h).
    const uint16_t running = Crc16OfBuffer(plain.data(), plain.size());
    // Swapping the two bytes of the running value and reversing the bits of each gives the
    // CRC-16/ARC.
    const uint16_t arc = static_cast<uint16_t>(ReverseBits(static_cast<uint8_t>(running & 0xFF)) << 8 |
                                               ReverseBits(static_cast<uint8_t>(running >> 8)));
    ByteText frame;
    frame.reserve(inner.size() * 2 + 4);
    frame += STX;
    for (char c : inner) {
        if (IsControl(c))
            frame += DLE;
        frame += c;
    }
    frame += ETX;
    // The two CRC bytes follow ETX without DLE, even when one of them is below 0x20.
    frame += static_cast<char>(arc >> 8);
    frame += static_cast<char>(arc & 0xFF);
    return frame;
}

ByteText ArincKindHeader(const CData& data)
{
    switch (data.GetKind()) {
    case CData::kKindMsr: {
        // Only the subkinds 'A' and 'C' are named; every other magnetic stripe subkind sends '0'.
        const uint8_t subkind = data.GetSubkind();
        return ByteText{static_cast<char>(0xA1), subkind == 'A' ? '2' : subkind == 'C' ? '1' : '0'};
    }
    case CData::kKindBarcode:
        return ByteText{static_cast<char>(0xB1), '0'};
    case CData::kKindOcr:
    case CData::kKindRfid:
    case CData::kKindRfidHkid:
        return ByteText{static_cast<char>(0xC1), static_cast<char>(data.GetSubkind())};
    default:
        return {};
    }
}

uint8_t ArincBarcodeCode(uint8_t code)
{
    switch (code) {
    case 'D': case 'I': case 'd': case 'y': return 'A';
    case 'b': return '3';
    case 'e': return '1';
    case 'f': return '2';
    case 'j': return '5';
    case 'r': return '6';
    case 's': return '7';
    case 'w': return '4';
    case 'z': return '8';
    default: return code;
    }
}

uint8_t CuppsBarcodeCode(uint8_t code)
{
    switch (code) {
    case '5': return '7';
    case '7': return '5';
    case '8': return 'V';
    default: return code;
    }
}

ByteText RteHeader(uint8_t code)
{
    // Seven bytes, the third of them a NUL, so the header's length does not come from a
    // terminator.
    return ByteText{SOH, static_cast<char>(code), '\0', 'O', 'U', STX, '0'};
}

ByteText FormatSita(const CData& data, bool useDle)
{
    return useDle ? SitaDle(data.GetRaw()) : data.GetRaw();
}

ByteText FormatUnformatted(const CData& data)
{
    return STX + data.GetLinesText() + ETX;
}

ByteText FormatCrSuffix(const CData& data)
{
    return data.GetLinesText();
}

ByteText FormatArinc(const CData& data)
{
    ByteText inner = ArincKindHeader(data);
    const int lines = data.GetLineCount();
    switch (data.GetKind()) {
    case CData::kKindMsr:
        // Each magnetic stripe line goes out behind its own line code, and the lines are joined by
        // CR with none after the last.
        for (int i = 0; i < lines; ++i) {
            if (i > 0)
                inner += CR;
            inner += static_cast<char>(data.GetLineCode(i));
            inner += data.GetLine(i);
        }
        break;
    case CData::kKindBarcode:
        inner += static_cast<char>(ArincBarcodeCode(data.GetLineCode(0)));
        for (int i = 0; i < lines; ++i) {
            if (i > 0)
                inner += CR;
            inner += data.GetLine(i);
        }
        break;
    case CData::kKindOcr:
    case CData::kKindRfid:
    case CData::kKindRfidHkid:
        inner += data.GetLinesText();
        break;
    default:
        break;
    }
    return ArincWrap(inner);
}

uint8_t RteCode(const CData& data)
{
    const int lines = data.GetLineCount();
    const ByteText first = data.GetLine(0);
    // Only an OCR passport message of one to three lines with a non-empty first line gets a
    // document code.
    if (data.GetDataKind() != CData::kDataOcrPassport || first.empty() || lines > 3)
        return 8;
    if (lines == 1 && first == ByteText(30, '*'))
        return 8; // a bad decode
    if (lines == 3)
        return 98;
    if (lines == 2)
        return 96;
    return first[0] == 'P' ? 52 : 38;
}

ByteText FormatRte(const CData& data)
{
    const int lines = data.GetLineCount();
    const uint8_t code = RteCode(data);

    // Code 8 sends no lines; the message itself keeps them.
    const int taken = code == 8 ? 0 : std::min(lines, 3);
    ByteText body(static_cast<size_t>(3 - taken), CR);
    for (int i = 0; i < taken; ++i) {
        const ByteText line = data.GetLine(i);
        // A line ends at its first NUL; find returns npos when there is none, and substr then
        // keeps the whole line.
        body += line.substr(0, line.find('\0'));
        body += CR;
    }
    return RteHeader(code) + body + ETX;
}

ByteText FormatCupps(const CData& data, bool useDle)
{
    switch (data.GetKind()) {
    case CData::kKindMsr:
    case CData::kKindOcr:
    case CData::kKindRfid:
    case CData::kKindRfidHkid:
        return FormatSita(data, useDle);
    case CData::kKindBarcode: {
        ByteText text{RS, STX, static_cast<char>(CuppsBarcodeCode(data.GetLineCode(0)))};
        text += data.GetLinesText();
        text += ETX;
        text += US;
        return text;
    }
    default:
        return {};
    }
}

} // namespace outputformat

ByteText CData::FormatOutput(uint32_t useDle, uint32_t format, uint32_t outputType) const
{
    using namespace outputformat;
    const bool dle = useDle != 0;
    // The serial port takes any Format and sends an unknown one as SITA; the keyboard pipe only
    // tells CR suffix from unformatted; any other output type, kOutputNone included, gives an
    // empty text.
    switch (outputType) {
    case kOutputSerial:
        LogPrintContinue(1, "OF: %u", format);
        switch (format) {
        case kArinc: return FormatArinc(*this);
        case kUnformatted: return FormatUnformatted(*this);
        case kRte: return FormatRte(*this);
        case kCupps: return FormatCupps(*this, dle);
        case kCrSuffix: return FormatCrSuffix(*this);
        default: return FormatSita(*this, dle);
        }
    case kOutputKeyboardPipe:
        LogPrintContinue(1, "OF: %u", format);
        return format == kCrSuffix ? FormatCrSuffix(*this) : FormatUnformatted(*this);
    default:
        return {};
    }
}

ByteText CData::FormatAurelan() const
{
    // The working text: the raw bytes with bit 7 of every byte cleared.
    ByteText text = GetRaw();
    for (char& c : text)
        c = static_cast<char>(c & 0x7F);

    switch (GetDataKind()) {
    case kDataMsrCard: {
        const ByteText account = MsrData().GetPrimaryAccountNumber();
        if (account.empty())
            return kNotValid;
        // An account shorter than eight characters compares unequal and gets /CC/.
        return (account.compare(0, 8, "20818118") == 0 ? "/CD/" : "/CC/") + account;
    }

    case kDataMsrAtb: {
        // Track 1 block 1 of the coupon starts after its code byte DC1.
        const size_t p = Find(text, DC1);
        // p + 15 < size keeps the "X9" at p + 8 and the flight at p + 11 to p + 14 inside the
        // text.
        if (p == npos || p + 15 >= text.size() || text.compare(p + 8, 2, "X9") != 0)
            return kNotValid;
        const ByteText flight = bytetext::Trim(Mid(text, p + 11, 4), " ");
        const size_t q = Find(text, '!');
        // q + 30 < size keeps the sequence, at q + 27 to q + 29, inside the text.
        if (q == npos || q + 30 >= text.size())
            return kNotValid;
        return FlightAndSequence(flight, bytetext::Trim(Mid(text, q + 27, 3), " "));
    }

    case kDataOcrPassport: {
        const COcrData& ocr = OcrData();
        if (ocr.GetDocumentCode() != "P")
            return kNotValid;
        ByteText out = "1/AP/";
        // The document code's first character is followed at once by the nationality, so a
        // passport starts 1/AP/P and then the nationality with no slash between.
        out += ocr.GetDocumentCode()[0];
        out += ocr.FormatNationality(2) + "/";
        out += ocr.GetDocumentNumber() + "/";
        // Surname words are joined by spaces and given names by '/'; count 0 takes all words up to
        // 100, the dates use form 3 without a separator, and the sex goes as read.
        out += ocr.FormatSurname(0, ' ') + "/";
        out += ocr.FormatGivenNames(0, '/') + "/";
        out += ocr.FormatDateOfBirth(3, 0) + "/";
        out += ocr.FormatSex(0, 0) + "/";
        out += ocr.FormatDateOfExpiry(3, 0);
        return out;
    }

    case kDataBarcode:
        // Code character '6' (PDF417) and the boarding-pass format code "M1".
        if (text.size() < 58 || text.compare(2, 3, "6M1") != 0)
            return kNotValid;
        return FlightAndSequence(bytetext::Trim(Mid(text, 42, 4), " "), bytetext::Trim(Mid(text, 55, 3), " "));

    default:
        return kNotValid;
    }
}
