/*
 * Runs one parse-rule program over a device message to build the host output. The constructor
 * copies the raw bytes with bit 7 cleared into a working text, then decodes the whole program up
 * front into entries, ending with the entry that stopped decoding and noting where each label
 * sits. Run walks the entries by index. Execute carries out one rule, which moves a cursor over
 * the working text, tests or searches its bytes, or appends message fields and texts to the
 * output; a success flag, a chain-skip flag and the next index set by skip and go-to rules steer
 * which entry comes next. Append and SetOutput bound the output length and the total bytes built,
 * and Run bounds how many rules are carried out.
 */
#include "ParseRun.h"

#include "COcrData.h"
#include "Calendar.h"
#include "FormatOutput.h"
#include "Log.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char CR = 0x0D;
constexpr char SO = 0x0E;
constexpr char SI = 0x0F;
constexpr char DLE = 0x10;
constexpr char FS = 0x1C;
constexpr char GS = 0x1D;
constexpr char RS = 0x1E;
constexpr char US = 0x1F;

// Payload lengths of the extended rules that read a payload layout.
constexpr uint32_t kMrzPiecePayload = 16;
// Layout: line as int32 at 0, start as int32 at 4, up to 17 text bytes at 8, and the byte count at
// 25.
constexpr uint32_t kLinePiecePayload = 28;
// Layout: row as int32 at 0, start byte at 4, separator byte at 5, form as int32 at 8, a flag at
// 12 for the current-year pivot, and the fixed pivot at 13.
constexpr uint32_t kMrzDatePayload = 20;
constexpr size_t kLineTextBytes = 17;

constexpr int kPassportLineLength = 44;

// A little-endian 32-bit signed value of a payload.
int32_t Int32At(const uint8_t* payload, size_t offset)
{
    // Callers check the payload length first, so offset + 3 lies inside it; bytes FE FF FF FF give
    // -2.
    const uint32_t v = static_cast<uint32_t>(payload[offset]) | static_cast<uint32_t>(payload[offset + 1]) << 8 |
                       static_cast<uint32_t>(payload[offset + 2]) << 16 |
                       static_cast<uint32_t>(payload[offset + 3]) << 24;
    return static_cast<int32_t>(v);
}

// A text of at most `size` bytes ending before its first 0 byte.
std::string_view BoundedText(const uint8_t* bytes, size_t size)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    // memchr looks at no more than size bytes, so a payload without a 0 byte is taken whole.
    const void* zero = std::memchr(text, 0, size);
    return {text, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size};
}

// Cut to `width` characters or filled with '<' to it.
ByteText Fit(std::string_view text, size_t width)
{
    // substr takes up to width bytes and resize fills the rest: "AB" at width 3 gives "AB<", and
    // "ABCD" gives "ABC".
    ByteText out(text.substr(0, width));
    out.resize(width, '<');
    return out;
}

// Name words (stored with spaces) joined by '<'.
ByteText MrzName(const ByteText& name)
{
    ByteText out = name;
    // Two words "AB CD" become "AB<CD".
    std::replace(out.begin(), out.end(), ' ', '<');
    return out;
}

} // namespace

ParseRun::ParseRun(const CData& data, std::span<const uint8_t> program, uint32_t useDle, uint32_t format,
                   uint32_t outputType)
    : m_data(data), m_useDle(useDle), m_format(format), m_outputType(outputType)
{
    m_work = data.GetRaw();
    for (char& c : m_work)
        c = static_cast<char>(c & 0x7F);
    // Labels are found before the first rule runs, so a go-to can jump forward to a label that has
    // not yet been reached.
    DecodeProgram(program);
}

void ParseRun::DecodeProgram(std::span<const uint8_t> program)
{
    size_t position = 0;
    for (;;) {
        Entry entry;
        // DecodeParseRule moves position on. The entry that is not a rule (the end marker or a
        // malformed rule) is still stored, so m_rules always ends in an entry that stops the run.
        entry.status = DecodeParseRule(program, position, entry.rule);
        m_rules.push_back(entry);
        if (entry.status != ParseRuleStatus::kRule)
            break;
        if (entry.rule.type == kLabel)
            m_labels.emplace(std::string(BoundedText(entry.rule.payload, entry.rule.payloadLength)),
                             m_rules.size() - 1);
    }
}

ByteText ParseRun::Run()
{
    size_t index = 0;
    int executed = 0;
    // Counts each rule carried out and each restart taken after a failure; a go-to that loops back
    // ends here at kMaxExecutedRules with no output.
    auto countRule = [&executed]() {
        if (executed >= kMaxExecutedRules) {
            LogPrint(1, "CData::Parse - More than %d rules run, the run ends without output\n", kMaxExecutedRules);
            return false;
        }
        ++executed;
        return true;
    };

    for (;;) {
        const Entry& entry = m_rules[index];
        // A program whose decoding stopped at a rule running past its end gives no output once the
        // run reaches that entry.
        if (entry.status == ParseRuleStatus::kMalformed) {
            LogPrint(1, "CData::Parse - Rule at %zu runs past the program, the run ends without output\n", index);
            return {};
        }
        if (entry.status == ParseRuleStatus::kEnd || entry.rule.type == kEndProcessing) {
            // The standard output: the unformatted format, whatever was built.
            ByteText standard = outputformat::FormatUnformatted(m_data);
            LogPrint(2, "CData::Parse - Ends - \"%s\"", standard.c_str());
            return standard;
        }
        if (!countRule())
            return {};

        // m_next is set before the rule runs so that skip, skip-equals and go-to rules can move
        // it.
        m_next = index + 1;
        const Flow flow = Execute(entry.rule);
        // Bounds are checked before the rule's flow is acted on, so a rule that hit one ends the
        // run with no output even if it asked to end with output.
        if (m_bound == Bound::kOutputLength) {
            LogPrint(1, "CData::Parse - Output longer than %zu bytes, the run ends without output\n",
                     kMaxOutputBytes);
            return {};
        }
        if (m_bound == Bound::kOutputWork) {
            LogPrint(1, "CData::Parse - More than %zu output bytes built, the run ends without output\n",
                     kMaxOutputWork);
            return {};
        }
        if (flow == Flow::kEndWithOutput)
            return std::move(m_output);
        if (flow == Flow::kEndEmpty)
            return {};
        index = m_next;

        if (m_success) {
            if (m_chainSkip) {
                // A line test failed: the rest of its chain and the one rule
                // after it are not run.
                m_chainSkip = false;
                while (!IsLast(index) && TypeAt(index) == kTestLinePiece)
                    ++index;
                if (!IsLast(index))
                    ++index;
            }
            continue;
        }

        // A test or search failed: on to the next "Restart Processing" (an
        // alternative branch), "End Processing" or the end marker.
        while (!IsLast(index) && TypeAt(index) != kRestartProcessing && TypeAt(index) != kEndProcessing)
            ++index;
        // End Processing or the end marker goes back to the loop top, which returns the standard
        // output there.
        if (IsLast(index) || TypeAt(index) == kEndProcessing)
            continue;
        if (!countRule())
            return {};
        // The Restart Processing rule is not carried out through Execute here: Restart clears the
        // output, cursor and flag, and the index then moves past that rule.
        Restart();
        ++index;
    }
}

ParseRun::Flow ParseRun::Execute(const ParseRule& rule)
{
    switch (rule.type) {
    case kMove:
        Move(rule);
        return Flow::kGoOn;
    case kTest:
        Test(rule);
        return Flow::kGoOn;
    case kSearch:
        return Search(rule);
    case kSearchFail:
        return SearchFail(rule);
    case kRestartProcessing:
        Restart();
        return Flow::kGoOn;
    case kEndSuccess:
        return Flow::kEndWithOutput;
    case kInsertCharacter:
        // option holds the count, with 0 meaning one: option 3 with value '<' appends "<<<".
        Append(ByteText(rule.option == 0 ? 1 : static_cast<size_t>(rule.option), static_cast<char>(rule.value)));
        return Flow::kGoOn;
    case kCopy:
        Copy(rule);
        return Flow::kGoOn;
    case kSkipRule:
        SkipRules(rule.value);
        return Flow::kGoOn;
    case kSkipNoFind:
        SkipNoFind(rule);
        return Flow::kGoOn;
    case kInsertOcrField:
        InsertOcrField(rule);
        return Flow::kGoOn;
    case kInsertMsrField:
        return InsertMsrField(rule);
    case kInsertBarcodeField:
        InsertBarcodeField(rule);
        return Flow::kGoOn;
    case kInsertRfidField:
        // Only option 0 appends the RFID header; other options add nothing.
        if (rule.option == 0)
            Append(m_data.GetRfidHeader());
        return Flow::kGoOn;
    case kInsertGeneratedFormat:
        InsertGeneratedFormat(rule);
        return Flow::kGoOn;
    case kInsertMrzPiece:
        InsertMrzPiece(rule);
        return Flow::kGoOn;
    case kTestLinePiece:
        TestLinePiece(rule);
        return Flow::kGoOn;
    case kInsertText:
        Append(rule.Payload());
        return Flow::kGoOn;
    case kLabel:
        return Flow::kGoOn;
    case kGoToLabel:
        GoToLabel(rule);
        return Flow::kGoOn;
    case kInsertMrzDate:
        InsertMrzDate(rule);
        return Flow::kGoOn;
    // Abort rules and unknown rule types end the run with no output.
    case kEndAbort:
    case kAbort:
    default:
        return Flow::kEndEmpty;
    }
}

void ParseRun::Move(const ParseRule& rule)
{
    const size_t size = m_work.size();
    switch (rule.option) {
    case 0:
        // Forward and back moves are clamped: cursor 5, value 10 and a 12-byte text give 12, and
        // going back by 10 from 5 gives 0.
        m_cursor = std::min<size_t>(m_cursor + rule.value, size);
        break;
    case 1:
        m_cursor = m_cursor > rule.value ? m_cursor - rule.value : 0;
        break;
    case 2:
        // Options 2 and 3 land on the last search result or the byte after it, clamped to the
        // text's end.
        m_cursor = std::min(m_searchResult, size);
        break;
    case 3:
        m_cursor = std::min(m_searchResult + 1, size);
        break;
    case 4:
        // To the next CR (stopping at a 0 byte or the end), then past every
        // CR that follows: the start of the next line.
        while (m_cursor < size && At(m_cursor) != CR && At(m_cursor) != 0)
            ++m_cursor;
        while (m_cursor < size && At(m_cursor) == CR)
            ++m_cursor;
        break;
    default:
        break;
    }
}

void ParseRun::Test(const ParseRule& rule)
{
    const uint8_t here = At(m_cursor);
    // Options other than 0, 3, 4 and 5 change nothing.
    switch (rule.option) {
    case 0:
        m_success = here == rule.value;
        break;
    case 3:
        m_success = here != rule.value;
        break;
    case 4:
        // "Skip Equals": the next rule is skipped when the byte equals the
        // value; otherwise nothing happens.
        if (here == rule.value)
            SkipRules(1);
        break;
    case 5:
        m_success = m_data.GetKind() == CData::kKindRfidHkid;
        break;
    default:
        break;
    }
}

ParseRun::Flow ParseRun::Search(const ParseRule& rule)
{
    const size_t size = m_work.size();
    switch (rule.option) {
    case 0:
        // The bytes after the cursor; the cursor's own byte is only checked
        // for ETX.
        m_success = false;
        if (m_cursor >= size || At(m_cursor) == ETX)
            return Flow::kGoOn;
        for (size_t i = m_cursor + 1; i < size; ++i) {
            if (At(i) == rule.value) {
                m_searchResult = i;
                m_success = true;
                break;
            }
            if (At(i) == ETX)
                break;
        }
        return Flow::kGoOn;
    case 1:
        m_success = false;
        // The backward search starts at the byte before the cursor: cursor 3 looks at bytes 2, 1
        // and 0, and cursor 0 finds nothing.
        for (size_t i = std::min(m_cursor, size); i > 0; --i) {
            if (At(i - 1) == rule.value) {
                m_searchResult = i - 1;
                m_success = true;
                break;
            }
        }
        return Flow::kGoOn;
    // An unknown search option ends the run with no output.
    default:
        return Flow::kEndEmpty;
    }
}

ParseRun::Flow ParseRun::SearchFail(const ParseRule& rule)
{
    const size_t size = m_work.size();
    switch (rule.option) {
    case 0:
        // From the cursor up to the byte before the next ETX.
        m_success = false;
        // Success means the ETX came first. Finding the value before it, or a text with no ETX,
        // fails and leaves m_searchResult as it was.
        for (size_t i = m_cursor; i < size; ++i) {
            if (At(i) == ETX) {
                // An ETX at position 0 has no byte before it.
                m_searchResult = i > 0 ? i - 1 : 0;
                m_success = true;
                break;
            }
            if (At(i) == rule.value)
                break;
        }
        return Flow::kGoOn;
    case 1:
        m_success = true;
        // Here the cursor's own byte is included: the rule succeeds when the value is nowhere in
        // bytes 0 to cursor.
        for (size_t i = m_cursor + 1; i > 0; --i) {
            if (At(i - 1) == rule.value) {
                m_success = false;
                break;
            }
        }
        return Flow::kGoOn;
    default:
        return Flow::kEndEmpty;
    }
}

void ParseRun::Copy(const ParseRule& rule)
{
    const size_t size = m_work.size();
    size_t end = m_cursor;
    // There are three ways to set the end: option 3 copies to the end of the line, a positive
    // value gives a byte count, and otherwise the end is the search result plus option.
    if (rule.option == 3) {
        while (end < size && At(end) != CR && At(end) != 0)
            ++end;
    } else if (rule.value > 0) {
        end = std::min<size_t>(m_cursor + rule.value, size);
    } else {
        // Up to the search result + option; a copy that would end before
        // the cursor copies nothing.
        end = std::min<size_t>(m_searchResult + static_cast<size_t>(std::max(rule.option, 0)), size);
        if (end < m_cursor)
            return;
    }
    // Cursor 4, search result 9, value 0 and option 1 copy bytes 4 to 9 and leave the cursor at
    // 10.
    Append(std::string_view(m_work).substr(m_cursor, end - m_cursor));
    m_cursor = end;
}

void ParseRun::SkipNoFind(const ParseRule& rule)
{
    // The value is both the byte looked for and the number of rules skipped when it is absent
    // before the next ETX. When it is found, nothing is skipped and m_searchResult takes the
    // cursor.
    for (size_t i = m_cursor; i < m_work.size(); ++i) {
        if (At(i) == rule.value) {
            m_searchResult = m_cursor;
            return;
        }
        if (At(i) == ETX)
            break;
    }
    SkipRules(rule.value);
    m_success = true;
}

void ParseRun::InsertOcrField(const ParseRule& rule)
{
    const COcrData& ocr = m_data.OcrData();
    const int format = rule.format;
    const char value = static_cast<char>(rule.value);
    switch (rule.option) {
    case 0:
        // Format 1 sends the whole document code, and any other format sends only its first
        // character; an empty code sends nothing.
        Append(format == 1 ? std::string_view(ocr.GetDocumentCode())
                           : std::string_view(ocr.GetDocumentCode()).substr(0, 1));
        break;
    case 1: Append(ocr.FormatIssuingState(format)); break;
    case 2: Append(ocr.FormatSurname(format, value)); break;
    case 3: Append(ocr.FormatGivenNames(format, value)); break;
    case 4: Append(ocr.GetDocumentNumber()); break;
    case 5: Append(ocr.FormatNationality(format)); break;
    case 6: Append(ocr.FormatDateOfBirth(format, value)); break;
    case 7: Append(ocr.FormatSex(format, value)); break;
    case 8: Append(ocr.FormatDateOfExpiry(format, value)); break;
    case 9: Append(ocr.GetOptionalData()); break;
    case 10: Append(ocr.GetOptionalData2()); break;
    case 11: Append(ocr.FormatMiddleNames(format, value)); break;
    case 12: Append(ocr.GetDocumentNumber2()); break;
    default: break;
    }
}

ParseRun::Flow ParseRun::InsertMsrField(const ParseRule& rule)
{
    const CMsrData& msr = m_data.MsrData();
    const int format = rule.format;
    const char value = static_cast<char>(rule.value);
    switch (rule.option) {
    case 0: Append(msr.GetServiceCode()); break;
    case 1: Append(msr.GetPrimaryAccountNumber()); break;
    case 2: Append(COcrData::FormatName(msr.GetSurname(), format, value)); break;
    case 3: Append(COcrData::FormatName(msr.GetFirstNames(), format, value)); break;
    case 4: {
        // A month outside 1..12 ends the run without output.
        const std::optional<ByteText> expiry = msr.FormatExpiry(format, value);
        if (!expiry)
            return Flow::kEndEmpty;
        Append(*expiry);
        break;
    }
    case 5: Append(msr.GetTrack1Discretionary()); break;
    case 6: Append(msr.GetTrack2Discretionary()); break;
    case 7: Append(msr.GetMiddleName()); break;
    case 8: Append(msr.GetTitle()); break;
    default: break;
    }
    return Flow::kGoOn;
}

void ParseRun::InsertBarcodeField(const ParseRule& rule)
{
    const CBarcodeData& barcode = m_data.BarcodeData();
    const int format = rule.format;
    const char value = static_cast<char>(rule.value);
    switch (rule.option) {
    case 0: Append(barcode.GetSequenceNumber()); break;
    case 1: Append(barcode.FormatSurname(format, value)); break;
    case 2: Append(barcode.FormatGivenNames(format, value)); break;
    case 3: Append(barcode.GetSeat()); break;
    case 4: Append(barcode.GetFrom()); break;
    case 5: Append(barcode.GetTo()); break;
    case 6: Append(barcode.FormatFlightDate(format, value)); break;
    case 7: Append(barcode.GetFlightDate()); break;
    case 8: Append(barcode.GetCarrier()); break;
    case 9: Append(barcode.GetFlightNumber()); break;
    case 10: Append(barcode.GetTitle()); break;
    case 11: Append(barcode.GetFullName()); break;
    default: break;
    }
}

void ParseRun::InsertGeneratedFormat(const ParseRule& rule)
{
    switch (rule.option) {
    // Option 0 appends the generated MRZ; options 1 to 3 replace the output built so far.
    case 0:
        Append(GeneratedPassportMrz());
        break;
    case 1:
        SetOutput(ProtocolWrapper());
        break;
    case 2: {
        // Unlike SitaDle, this escapes every byte below 0x20, the first and last ones included.
        ByteText stuffed;
        stuffed.reserve(m_output.size() * 2);
        for (char c : m_output) {
            if (static_cast<unsigned char>(c) < 0x20)
                stuffed += DLE;
            stuffed += c;
        }
        SetOutput(std::move(stuffed));
        break;
    }
    case 3:
        // The message's own host format takes the place of everything built.
        SetOutput(m_data.FormatOutput(m_useDle, m_format, m_outputType));
        break;
    default:
        break;
    }
}

ByteText ParseRun::GeneratedPassportMrz() const
{
    const COcrData& ocr = m_data.OcrData();
    // Every field is cut or filled to its width, so no field can shift the
    // ones after it.
    ByteText line1 = m_data.GetKind() == CData::kKindRfidHkid ? "W<" : "P<";
    line1 += Fit(ocr.GetIssuingState(), 3);
    line1 += MrzName(ocr.GetSurname());
    line1 += "<<";
    line1 += MrzName(ocr.GetGivenNames());
    line1 = Fit(line1, kPassportLineLength);

    auto withCheck = [](const ByteText& field) {
        return field + COcrData::ComputeCheckDigit(field, static_cast<int>(field.size()), false);
    };
    ByteText line2 = withCheck(Fit(ocr.GetDocumentNumber(), 9));
    line2 += Fit(ocr.GetNationality(), 3);
    line2 += withCheck(Fit(ocr.GetDateOfBirth(), 6));
    line2 += Fit(ocr.GetSex(), 1);
    line2 += withCheck(Fit(ocr.GetDateOfExpiry(), 6));
    line2 += withCheck(Fit(ocr.GetOptionalData(), 14));
    line2 += COcrData::ComputeCheckDigit(line2, kPassportLineLength - 1, true);
    return line1 + CR + line2 + CR;
}

ByteText ParseRun::SitaWrapper() const
{
    // Frame bytes by kind: SO and SI for a magnetic stripe, RS and US for a barcode, FS and GS for
    // the rest.
    char lead = FS;
    char close = GS;
    switch (m_data.GetKind()) {
    case CData::kKindMsr:
        lead = SO;
        close = SI;
        break;
    case CData::kKindBarcode:
        lead = RS;
        close = US;
        break;
    default:
        break;
    }
    ByteText text = ByteText {lead, STX} + m_output + ETX + close;
    // With DLE on, SitaDle leaves the lead byte, STX, ETX and the closing byte bare, because they
    // fall in the first and last three bytes.
    return m_useDle != 0 ? outputformat::SitaDle(text) : text;
}

ByteText ParseRun::ProtocolWrapper() const
{
    using namespace outputformat;
    switch (m_format) {
    case kArinc: {
        const ByteText header = ArincKindHeader(m_data);
        // A kind without a header sends an empty frame.
        return ArincWrap(header.empty() ? ByteText() : header + m_output);
    }
    case kUnformatted:
        return STX + m_output + ETX;
    case kRte:
        // The RTE code comes from the message, not from the built output.
        return RteHeader(RteCode(m_data)) + m_output + ETX;
    case kCupps:
        switch (m_data.GetKind()) {
        case CData::kKindMsr:
        case CData::kKindOcr:
        case CData::kKindRfid:
        case CData::kKindRfidHkid:
            return SitaWrapper();
        case CData::kKindBarcode:
            return ByteText {RS, STX} + m_output + ETX + US;
        default:
            return {};
        }
    case kCrSuffix:
        // A CR is added only when the output does not already end in one, so an empty output
        // becomes a lone CR.
        return !m_output.empty() && m_output.back() == CR ? m_output : m_output + CR;
    default:
        return SitaWrapper();
    }
}

void ParseRun::InsertMrzPiece(const ParseRule& rule)
{
    if (rule.payloadLength != kMrzPiecePayload)
        return;
    const COcrData& ocr = m_data.OcrData();
    // The payload holds two 8-byte sets, at 0 for a two-row document and at 8 for three rows: row
    // as int32, then a start byte and a count byte.
    size_t set = 0;
    if (ocr.GetRowCount() == 2)
        set = 0;
    else if (ocr.GetRowCount() == 3)
        set = 8;
    else
        return;
    const int32_t row = Int32At(rule.payload, set);
    const size_t start = rule.payload[set + 4];
    const size_t count = rule.payload[set + 5];
    if (row < 0 || row >= COcrData::kRows)
        return;
    const ByteText text = ocr.GetRow(row);
    // A piece that does not lie wholly inside the row appends nothing: start 40 and count 9 on a
    // 44-character row is dropped.
    if (start + count <= text.size())
        Append(std::string_view(text).substr(start, count));
}

void ParseRun::TestLinePiece(const ParseRule& rule)
{
    bool holds = false;
    if (rule.payloadLength == kLinePiecePayload) {
        const int32_t line = Int32At(rule.payload, 0);
        const int32_t start = Int32At(rule.payload, 4);
        const std::string_view text = BoundedText(rule.payload + 8, kLineTextBytes);
        const size_t count = rule.payload[25];
        // A line or start outside the message never holds, inverted or not.
        if (line >= 0 && line < m_data.GetLineCount() && start >= 0) {
            // The line comes from the message's lines through GetLine, not from an OCR row.
            holds = bytetext::Mid(m_data.GetLine(line), static_cast<size_t>(start), count) == text;
            if (rule.value == 1)
                holds = !holds;
        }
    }
    // A failure sets the chain-skip flag, not the success flag, so Run skips the rest of the test
    // chain and one rule after it instead of seeking a restart. A payload of the wrong length
    // counts as a failure.
    if (!holds)
        m_chainSkip = true;
}

void ParseRun::GoToLabel(const ParseRule& rule)
{
    const auto label = m_labels.find(BoundedText(rule.payload, rule.payloadLength));
    // Execution resumes after the label; an unknown label leaves m_next at the next rule.
    if (label != m_labels.end())
        m_next = label->second + 1;
}

void ParseRun::InsertMrzDate(const ParseRule& rule)
{
    if (rule.payloadLength != kMrzDatePayload)
        return;
    const int32_t row = Int32At(rule.payload, 0);
    const size_t start = rule.payload[4];
    const char separator = static_cast<char>(rule.payload[5]);
    const int32_t form = Int32At(rule.payload, 8);
    const bool pivotNow = rule.payload[12] != 0;
    const int pivotYear = rule.payload[13];
    if (row < 0 || row >= COcrData::kRows)
        return;
    const ByteText text = m_data.OcrData().GetRow(row);
    // A row too short for six characters from start gives "000000".
    const ByteText date = start + 6 <= text.size() ? text.substr(start, 6) : ByteText("000000");
    // Pivot 24 makes "850101" a 1985 date and "150101" a 2015 date.
    const int pivot = pivotNow ? CalendarToday().year % 100 : pivotYear;
    Append(COcrData::FormatDate(date, pivot, form, separator));
}

void ParseRun::Restart()
{
    // A restart clears the output but not the work count, so restarts still use up kMaxOutputWork.
    m_output.clear();
    m_cursor = 0;
    m_success = true;
}

void ParseRun::SkipRules(size_t count)
{
    // Skips stop at the entry IsLast reports, so m_next never passes the end marker.
    for (; count > 0 && !IsLast(m_next); --count)
        ++m_next;
}

bool ParseRun::CountWork(size_t bytes)
{
    if (m_bound != Bound::kNone)
        return false;
    // The check is written as a subtraction so the sum cannot overflow, and m_outputWork stays at
    // or below kMaxOutputWork. Once a bound is hit, every later append is dropped.
    if (bytes > kMaxOutputWork - m_outputWork) {
        m_bound = Bound::kOutputWork;
        return false;
    }
    m_outputWork += bytes;
    return true;
}

void ParseRun::Append(std::string_view text)
{
    if (!CountWork(text.size()))
        return;
    // m_output never exceeds kMaxOutputBytes, so the subtraction cannot wrap.
    if (text.size() > kMaxOutputBytes - m_output.size()) {
        m_bound = Bound::kOutputLength;
        return;
    }
    m_output += text;
}

void ParseRun::SetOutput(ByteText text)
{
    if (!CountWork(text.size()))
        return;
    // The replacement is measured on its own, since it takes the old output's place.
    if (text.size() > kMaxOutputBytes) {
        m_bound = Bound::kOutputLength;
        return;
    }
    m_output = std::move(text);
}

ByteText CData::Parse(const uint8_t* program, size_t length, uint32_t useDle, uint32_t format,
                      uint32_t outputType) const
{
    LogPrint(1, "CData::Parse - Starts ");
    // A bad decode of the flatbed goes nowhere, whatever the program.
    if (m_kind == kKindOcr && GetLine(0) == ByteText(30, '*'))
        return {};
    try {
        // A null program becomes an empty span, whatever length says.
        ParseRun run(*this, std::span<const uint8_t>(program, program != nullptr ? length : 0), useDle, format,
                     outputType);
        return run.Run();
    } catch (const std::exception& e) {
        LogPrint(1, "CData::Parse - Memory Exception occured %s", e.what());
        return {};
    }
}
