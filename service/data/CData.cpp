/*
 * Splits a reader's byte stream into messages. Each byte goes to the ARINC framer first and, only
 * if that did not complete a frame, to the SITA framer. Both framers fill one shared line table:
 * m_lines, m_lineCodes and m_lineCount. A completed message makes BuildRecords fill the MSR,
 * barcode or OCR record for the current kind. A gap of more than kByteGapMs between bytes resets
 * every framing state. Every stored text is capped at kMaxMessageBytes, with one log line on the
 * first overflow. ApplyAuxPort rewrites the raw copy m_raw for the host.
 */
#include "CData.h"

#include "Clock.h"
#include "Crc16.h"
#include "Log.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint8_t NUL = 0x00;
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t SO = 0x0E;
constexpr uint8_t SI = 0x0F;
constexpr uint8_t DLE = 0x10;
constexpr uint8_t FS = 0x1C;
constexpr uint8_t GS = 0x1D;
constexpr uint8_t RS = 0x1E;
constexpr uint8_t US = 0x1F;
constexpr uint8_t kLeadRfid = 0x81;
constexpr uint8_t kLeadRfidHkid = 0x82;

// ARINC framer states.
enum : int32_t { kArincIdle = 0, kArincBody = 1, kArincAfterDle = 2, kArincCrcLow = 3, kArincCrcHigh = 4 };

// SITA framer states.
enum : int32_t {
    kSitaIgnore = -1,
    kSitaIdle = 0,
    kSitaOcrStx = 1,
    kSitaOcrData = 2,
    kSitaMsrStx = 10,
    kSitaMsrSubkind = 11,
    kSitaMsrLineStart = 12,
    kSitaMsrLine = 13,
    kSitaBarcodeStx = 20,
    kSitaBarcodeCode = 21,
    kSitaBarcodeText = 22,
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

CData::CData(const std::string& sourceName, int etxGuard)
    : m_sourceName(sourceName),
      m_etxGuard(etxGuard >= 1 ? static_cast<int16_t>(std::min(etxGuard, int(std::numeric_limits<int16_t>::max())))
                               : int16_t(-1))
{
    Reset();
}

void CData::Reset()
{
    for (ByteText& line : m_lines)
        line.clear();
    m_lineCount = 0;
    m_lineCodes.fill(0);
    m_lineBytes = 0;
    m_raw.clear();
    m_sita.clear();
    m_rfidHeader.clear();
    m_arincState = kArincIdle;
    m_arincBody.clear();
    m_arincCrc = 0;
    m_sitaState = kSitaIdle;
    // Kind, subkind and framing result go too, so a message resumed after a
    // gap never completes with the kind of the discarded part.
    m_kind = kKindNone;
    m_subkind = 0;
    m_framingResult = kFramingNone;
    m_overflowLogged = false;
    m_ocr.Reset();
    m_msr.Reset();
    m_barcode.Reset();
    // The deadline is counted from now, so the first byte after a reset is not judged against a
    // stale time.
    m_byteDeadline = platform::GetTickCount() + kByteGapMs;
}

int CData::AddByte(uint8_t byte)
{
    const uint32_t now = platform::GetTickCount();
    // The signed difference survives tick wraparound. With deadline 0xFFFFFFF0 and now 0x10, the
    // difference is 0x20 > 0, so the state resets.
    if (static_cast<int32_t>(now - m_byteDeadline) > 0)
        Reset();

    if (kRawSwitch)
        AppendCapped(m_raw, byte);
    int result = 0;
    if (kArincSwitch)
        result = ArincFramer(byte);
    // A byte that completes an ARINC frame never reaches the SITA framer or m_sita.
    if (result == 0 && kSitaSwitch)
        result = SitaFramer(byte);
    m_byteDeadline = now + kByteGapMs;
    if (result != 0)
        BuildRecords();
    return result;
}

int CData::ArincFramer(uint8_t byte)
{
    switch (m_arincState) {
    case kArincIdle:
        if (byte == STX) {
            // The running CRC starts from STX and later covers ETX, but not the DLE escape or the
            // two CRC bytes.
            m_arincCrc = Crc16Update(STX, 0);
            m_arincBody.clear();
            m_arincState = kArincBody;
        }
        return 0;
    case kArincBody:
        if (byte == ETX) {
            m_arincCrc = Crc16Update(ETX, m_arincCrc);
            m_arincState = kArincCrcLow;
        } else if (byte == DLE) {
            // The DLE itself goes neither into the body nor into the CRC.
            m_arincState = kArincAfterDle;
        } else {
            AppendCapped(m_arincBody, byte);
            m_arincCrc = Crc16Update(byte, m_arincCrc);
        }
        return 0;
    case kArincAfterDle:
        AppendCapped(m_arincBody, byte);
        m_arincCrc = Crc16Update(byte, m_arincCrc);
        m_arincState = kArincBody;
        return 0;
    case kArincCrcLow:
        // The received CRC bytes arrive low byte first and are compared after ReverseBits. Any
        // mismatch drops the frame silently back to idle.
        m_arincState = ReverseBits(byte) == (m_arincCrc & 0xFF) ? kArincCrcHigh : kArincIdle;
        return 0;
    case kArincCrcHigh:
        m_arincState = kArincIdle;
        if (ReverseBits(byte) != (m_arincCrc >> 8))
            return 0;
        ParseArincFrame(m_arincBody);
        m_framingResult = kFramingArinc;
        return 1;
    default:
        m_arincState = kArincIdle;
        return 0;
    }
}

void CData::ParseArincFrame(const ByteText& body)
{
    // The device byte and the subtype character lead the body; a body too
    // short to hold both has no lines.
    if (body.size() < 2)
        return;
    const uint8_t device = static_cast<uint8_t>(body[0]);
    const size_t end = body.size();
    size_t pos = 2; // the subtype character is not used further

    // Starts a new line at the line count; false once the table is full.
    auto startLine = [this]() {
        if (m_lineCount >= kMaxLines)
            return false;
        m_lines[static_cast<size_t>(m_lineCount)].clear();
        return true;
    };

    // The device byte's range selects the line layout; a device byte outside these ranges yields
    // no lines.
    if (device >= 0xA0 && device <= 0xAF) {
        // Magnetic stripe: a track byte, then the track up to LF or CR.
        while (pos < end) {
            // With the table full, the bytes are still walked so the position stays in step, but
            // nothing is stored.
            const bool room = startLine();
            if (room)
                m_lineCodes[static_cast<size_t>(m_lineCount)] = static_cast<uint8_t>(body[pos]);
            ++pos;
            while (pos < end && body[pos] != LF && body[pos] != CR) {
                if (room)
                    m_lines[static_cast<size_t>(m_lineCount)] += body[pos];
                ++pos;
            }
            if (pos < end)
                ++pos; // the terminator
            if (room)
                ++m_lineCount;
        }
    } else if (device >= 0xB0 && device <= 0xBF) {
        // Barcode: a code character, then the text up to LF or up to a CR that
        // is the very last byte; DLE takes the next byte literally.
        while (pos < end) {
            const bool room = startLine();
            if (room)
                m_lineCodes[static_cast<size_t>(m_lineCount)] = static_cast<uint8_t>(body[pos]);
            ++pos;
            while (pos < end) {
                const uint8_t c = static_cast<uint8_t>(body[pos]);
                // An interior CR is kept as text; only a CR that is the body's last byte ends the
                // line.
                if (c == LF || (c == CR && pos + 1 == end)) {
                    ++pos;
                    break;
                }
                if (c == DLE) {
                    ++pos;
                    if (pos >= end)
                        break; // a DLE as the last byte escapes nothing
                }
                if (room)
                    m_lines[static_cast<size_t>(m_lineCount)] += body[pos];
                ++pos;
            }
            if (room)
                ++m_lineCount;
        }
    } else if (device >= 0xC0 && device <= 0xEF) {
        // OCR: lines up to LF or CR.
        while (pos < end) {
            const bool room = startLine();
            while (pos < end && body[pos] != LF && body[pos] != CR) {
                if (room)
                    m_lines[static_cast<size_t>(m_lineCount)] += body[pos];
                ++pos;
            }
            if (pos < end)
                ++pos;
            if (room)
                ++m_lineCount;
        }
    }
}

int CData::SitaFramer(uint8_t byte)
{
    // The guard counts down over every SITA byte since construction, and Reset leaves it alone.
    // With a guard of 5, ETX can end a message only from the fifth byte on.
    if (m_etxGuard > 0)
        --m_etxGuard;
    // The lead-in and framing bytes are kept in m_sita too.
    AppendCapped(m_sita, byte);
    const bool etxEnds = byte == ETX && m_etxGuard <= 0;

    switch (m_sitaState) {
    case kSitaIdle:
        switch (byte) {
        case SO:
            m_kind = kKindMsr;
            m_sitaState = kSitaMsrStx;
            break;
        case FS:
            m_kind = kKindOcr;
            m_sitaState = kSitaOcrStx;
            break;
        case RS:
            m_kind = kKindBarcode;
            m_sitaState = kSitaBarcodeStx;
            break;
        case kLeadRfid:
        case kLeadRfidHkid:
            m_kind = byte == kLeadRfid ? kKindRfid : kKindRfidHkid;
            m_subkind = 0;
            m_sitaState = kSitaOcrStx;
            // The host sees an RFID data group as an OCR message.
            if (!m_raw.empty() && static_cast<uint8_t>(m_raw[0]) == byte)
                m_raw[0] = static_cast<char>(FS);
            break;
        // Outside a message these closing bytes finish it; BuildRecords then uses the kind set by
        // the lead-in.
        case SI:
        case GS:
        case US:
            m_framingResult = kFramingSita;
            return 1;
        default:
            // An unknown lead byte silences the SITA framer until a gap reset.
            m_sitaState = kSitaIgnore;
            break;
        }
        return 0;

    case kSitaOcrStx:
        m_sitaState = byte == STX ? kSitaOcrData : kSitaIdle;
        return 0;

    case kSitaOcrData:
        if (byte == ETX || byte == CR) {
            // An empty line is not counted, so a CR followed by ETX adds no empty line.
            if (m_lineCount < kMaxLines && !m_lines[static_cast<size_t>(m_lineCount)].empty())
                CompleteLine();
            // An ETX seen while the guard still runs only closes the line, and the framer keeps
            // reading data.
            if (etxEnds)
                m_sitaState = kSitaIdle;
        } else {
            AppendToLine(byte);
        }
        return 0;

    case kSitaMsrStx:
        m_sitaState = byte == STX ? kSitaMsrSubkind : kSitaIdle;
        return 0;

    case kSitaMsrSubkind:
        m_subkind = byte;
        m_sitaState = kSitaMsrLineStart;
        return 0;

    case kSitaMsrLineStart:
        if (byte == 'R') {
            // Status letters become a fixed line text instead of a code and track.
            CompleteLine("No Data Received");
            m_sitaState = kSitaMsrLine;
        } else if (byte == 'E') {
            CompleteLine("Not in Polled mode");
            m_sitaState = kSitaMsrLine;
        } else if (byte == ETX) {
            m_sitaState = kSitaIdle;
        } else {
            SetLineCode(byte);
            m_sitaState = kSitaMsrLine;
        }
        return 0;

    case kSitaMsrLine:
        if (byte == CR) {
            CompleteLine();
            m_sitaState = kSitaMsrLineStart;
        } else if (etxEnds) {
            CompleteLine();
            m_sitaState = kSitaIdle;
        } else if (byte != NUL) {
            AppendToLine(byte);
        }
        return 0;

    case kSitaBarcodeStx:
        m_sitaState = byte == STX ? kSitaBarcodeCode : kSitaIdle;
        return 0;

    case kSitaBarcodeCode:
        SetLineCode(byte);
        m_sitaState = kSitaBarcodeText;
        return 0;

    case kSitaBarcodeText:
        if (byte == CR)
            CompleteLine();
        else if (etxEnds) {
            // A line not closed by CR is not counted.
            if (m_lineCount < kMaxLines)
                m_lines[static_cast<size_t>(m_lineCount)].clear();
            m_sitaState = kSitaIdle;
        }
        else
            AppendToLine(byte);
        return 0;

    default: // not a SITA message: ignored until the gap rule resets it
        return 0;
    }
}

void CData::AppendToLine(uint8_t byte)
{
    if (m_lineCount >= kMaxLines)
        return;
    // m_lineBytes counts across all lines, so the cap bounds the whole message.
    if (m_lineBytes >= kMaxMessageBytes) {
        NoteOverflow();
        return;
    }
    m_lines[static_cast<size_t>(m_lineCount)] += static_cast<char>(byte);
    ++m_lineBytes;
}

void CData::SetLineCode(uint8_t code)
{
    if (m_lineCount < kMaxLines)
        m_lineCodes[static_cast<size_t>(m_lineCount)] = code;
}

void CData::CompleteLine()
{
    if (m_lineCount < kMaxLines)
        ++m_lineCount;
}

void CData::CompleteLine(const char* text)
{
    if (m_lineCount >= kMaxLines)
        return;
    // Fixed texts bypass the byte cap.
    m_lines[static_cast<size_t>(m_lineCount)] = text;
    ++m_lineCount;
}

void CData::AppendCapped(ByteText& store, uint8_t byte)
{
    if (store.size() >= kMaxMessageBytes) {
        NoteOverflow();
        return;
    }
    store += static_cast<char>(byte);
}

void CData::NoteOverflow()
{
    if (m_overflowLogged)
        return;
    m_overflowLogged = true;
    LogPrint(1, "CData::AddByte - Message longer than %zu bytes, the rest is dropped\n", kMaxMessageBytes);
}

void CData::BuildRecords()
{
    switch (m_kind) {
    case kKindMsr:
        // Only subkind 'C' is parsed into the MSR record; other subkinds keep their lines only.
        if (m_subkind == 'C')
            m_msr.Parse(GetLine(0), GetLine(1));
        break;

    case kKindBarcode:
        m_barcode.Parse(m_raw);
        break;

    case kKindOcr:
    case kKindRfid: {
        m_subkind = '0';
        // For example, three lines of 1 and 3 bytes and anything are taken as ATB, subkind '2'.
        const bool atbShape = m_lineCount == 3 && m_lines[0].size() == 1 && m_lines[1].size() == 3;
        if (atbShape) {
            m_subkind = '2';
        } else {
            bool allDigits = true;
            // With no lines, allDigits stays true, and the message becomes a ticket of two empty
            // lines.
            for (int i = 0; i < m_lineCount && allDigits; ++i)
                allDigits = std::all_of(m_lines[static_cast<size_t>(i)].begin(),
                                        m_lines[static_cast<size_t>(i)].end(), IsDigit);
            if (allDigits) {
                m_subkind = '1';
                // A ticket has two lines: an empty second one is added, lines
                // beyond the second are dropped.
                for (int i = m_lineCount; i < 2; ++i)
                    m_lines[static_cast<size_t>(i)].clear();
                // The inclusive bound is held below kMaxLines, so clearing never indexes past the
                // table.
                for (int i = 2; i <= std::min(m_lineCount, kMaxLines - 1); ++i)
                    m_lines[static_cast<size_t>(i)].clear();
                m_lineCount = 2;
            }
        }
        // Only the passport shape reaches the OCR record; tickets and ATB keep their lines.
        if (m_subkind == '0')
            m_ocr.Parse(GetLine(0), GetLine(1), GetLine(2));
        break;
    }

    case kKindRfidHkid:
        m_subkind = '0';
        m_ocr.ParseHKID(GetLine(0), GetLine(1), GetLine(2));
        break;

    default:
        break;
    }
}

int CData::GetDataKind() const
{
    switch (m_kind) {
    case kKindMsr:
        // Subkind 'A' is an ATB stripe; every other subkind reports a card.
        return m_subkind == 'A' ? kDataMsrAtb : kDataMsrCard;
    case kKindBarcode:
        return kDataBarcode;
    case kKindOcr:
        if (m_subkind == '1')
            return kDataOcrTicket;
        if (m_subkind == '2')
            return kDataOcrAtb;
        return kDataOcrPassport;
    case kKindRfid:
    case kKindRfidHkid:
        return kDataRfid;
    default:
        // With no kind set, a card is reported.
        return kDataMsrCard;
    }
}

int CData::ApplyAuxPort(uint32_t auxPort)
{
    // The code character is the third raw byte (lead-in, STX, code); a raw
    // text too short to hold it passes unchanged.
    if (m_raw.size() < 3)
        return 1;
    // The high bit is masked off before the code is logged or mapped.
    const uint8_t code = static_cast<uint8_t>(m_raw[2]) & 0x7F;
    LogPrintContinue(3, " PBD %u, 2 = %c; ", auxPort, code);

    if (auxPort != 0) {
        // Lead-in and STX, and CR, ETX and closing byte, make way for an OCR
        // wrapper. Fewer than five bytes hold no text to rewrap.
        if (m_raw.size() < 5)
            return 1;
        // Keeps everything from the code character on and drops the last three bytes. RS STX c A B
        // CR ETX US, 8 bytes, keeps "cAB" and becomes FS STX cAB ETX GS.
        ByteText text = m_raw.substr(2, m_raw.size() - 5);
        ByteText wrapped;
        wrapped.reserve(text.size() + 4);
        wrapped += static_cast<char>(FS);
        wrapped += static_cast<char>(STX);
        wrapped += text;
        wrapped += static_cast<char>(ETX);
        wrapped += static_cast<char>(GS);
        m_raw = std::move(wrapped);
        // BuildRecords reruns for the current kind; of the records, only the barcode one reads
        // m_raw.
        BuildRecords();
        return 1;
    }

    if ((code >= 'a' && code <= 'z') || code == 'D' || code == 'I') {
        uint8_t digit = 0;
        switch (code) {
        case 'D': case 'I': case 'd': case 'y': digit = 'A'; break;
        case 'b': digit = '3'; break;
        case 'e': digit = '1'; break;
        case 'f': digit = '2'; break;
        case 'j': digit = '5'; break;
        case 'r': digit = '6'; break;
        case 's': digit = '7'; break;
        case 'w': digit = '4'; break;
        case 'z': digit = '8'; break;
        default: digit = 0; break;
        }
        // An unlisted lowercase code maps to byte 0. The new code replaces both the raw code byte
        // and the first line's code.
        m_raw[2] = static_cast<char>(digit);
        m_lineCodes[0] = digit;
        return 1;
    }

    // The text ended with its own CR before the reader's CR ETX US.
    if (m_raw.size() >= 4 && static_cast<uint8_t>(m_raw[m_raw.size() - 4]) == CR) {
        m_raw.erase(m_raw.size() - 4, 1);
        LogPrintContinue(1, "Deleting extra <CR>\n");
    }
    return 1;
}

ByteText CData::GetLinesText() const
{
    ByteText text;
    // Every line, the last included, is followed by CR.
    for (int i = 0; i < m_lineCount; ++i) {
        text += m_lines[static_cast<size_t>(i)];
        text += static_cast<char>(CR);
    }
    return text;
}

ByteText CData::GetLine(int index) const
{
    return index >= 0 && index < m_lineCount ? m_lines[static_cast<size_t>(index)] : ByteText();
}

uint8_t CData::GetLineCode(int index) const
{
    // Bounded by the table, not by the line count, so the code set for a line not yet completed
    // can still be read.
    return index >= 0 && index < kMaxLines ? m_lineCodes[static_cast<size_t>(index)] : 0;
}
