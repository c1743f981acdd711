// One device message. A producer (a HID manager thread or the flatbed bridge
// manager) feeds it the reader's bytes one at a time; when a message is
// complete the object has split it into lines, decided its kind and filled its
// records, and the producer hands it to the service's data queue.
//
// Two framings are recognised side by side on the same byte stream:
//  - SITA: lead-in (SO, FS, RS, 0x81 or 0x82), STX, lines separated by CR,
//    ETX, closing byte (SI, GS or US);
//  - ARINC: STX, a body with every control byte escaped by DLE, ETX and the
//    CRC-16/ARC of STX + body + ETX, high byte first (Crc16.h).
// A gap of more than 250 ms between two bytes discards what was collected.
//
// One message holds at most 64 lines and at most 64 KiB in each of its raw
// bytes, its SITA bytes, its lines and its ARINC body; what comes beyond is
// dropped (the framers still run, so the message can still complete).
#pragma once

#include "ByteText.h"
#include "CBarcodeData.h"
#include "CMsrData.h"
#include "COcrData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CData {
public:
    static constexpr int kMaxLines = 64;
    static constexpr size_t kMaxMessageBytes = 64 * 1024;
    static constexpr uint32_t kByteGapMs = 250;

    // Kind codes, from the SITA lead-in byte.
    enum : uint8_t {
        kKindNone = 0,
        kKindMsr = 10,      // SO
        kKindBarcode = 11,  // RS
        kKindOcr = 12,      // FS
        kKindRfid = 13,     // 0x81: data group 1
        kKindRfidHkid = 14, // 0x82: data group 1 of a Hong Kong identity card
    };

    // Data kinds: the index n of the settings section "Settings\n".
    enum : int {
        kDataMsrCard = 0,
        kDataMsrAtb = 1,
        kDataOcrPassport = 2,
        kDataOcrTicket = 3,
        kDataOcrAtb = 4,
        kDataBarcode = 5,
        kDataRfid = 6,
    };

    // Framing results.
    enum : int32_t { kFramingNone = 0, kFramingArinc = 1, kFramingSita = 2 };

    // The ETX guard is taken when it is 1 or more (the flatbed passes the
    // length of an RFID data group minus 6), else it is -1.
    explicit CData(const std::string& sourceName = std::string(), int etxGuard = -1);
    virtual ~CData() = default;
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;

    // Feeds one byte; non-zero when it completed the message, which is then
    // fully built (lines, kind, records).
    int AddByte(uint8_t byte);

    // Data kind 0..6 from the kind and subkind codes.
    int GetDataKind() const;

    // The barcode treatment selected by the AuxPort setting; returns 1.
    int ApplyAuxPort(uint32_t auxPort);

    // Every complete line followed by one CR.
    ByteText GetLinesText() const;

    // The bytes for the host by the settings UseDLE, Format (0 ARINC, 1 SITA,
    // 2 unformatted, 3 RTE, 4 CUPPS, 5 CR suffix) and the data kind's
    // OutputType (0 serial port, 1 keyboard pipe, other: nothing); the
    // message is not changed (FormatOutput.cpp).
    ByteText FormatOutput(uint32_t useDle, uint32_t format, uint32_t outputType) const;

    // The customer airline's format, or "NOT VALID" (FormatOutput.cpp).
    ByteText FormatAurelan() const;

    // Runs the data kind's parse-rule program (the ParseString value; any
    // bytes) over the message with the settings UseDLE, Format and
    // OutputType the caller read for it: the bytes for the host, which may be
    // empty. The message is not changed (ParseRun.cpp).
    ByteText Parse(const uint8_t* program, size_t length, uint32_t useDle, uint32_t format,
                   uint32_t outputType) const;

    // Empties the message and its framer states; the next byte deadline is
    // 250 ms from now. The ETX guard keeps its count.
    void Reset();

    // Fills the records from the lines and the raw bytes, by kind code.
    void BuildRecords();

    uint8_t GetKind() const { return m_kind; }
    uint8_t GetSubkind() const { return m_subkind; }
    const std::string& GetSourceName() const { return m_sourceName; }
    const ByteText& GetRaw() const { return m_raw; }
    const ByteText& GetSita() const { return m_sita; }
    int32_t GetLineCount() const { return m_lineCount; }
    // A complete line; empty for an index outside 0..line count - 1.
    ByteText GetLine(int index) const;
    // The code byte of line 0..63 (0 outside that range).
    uint8_t GetLineCode(int index) const;
    int32_t GetFramingResult() const { return m_framingResult; }
    int16_t GetEtxGuard() const { return m_etxGuard; }

    // The first five bytes of an RFID data group as the flatbed path found them.
    const ByteText& GetRfidHeader() const { return m_rfidHeader; }
    void SetRfidHeader(const ByteText& header) { m_rfidHeader = header; }

    COcrData& OcrData() { return m_ocr; }
    const COcrData& OcrData() const { return m_ocr; }
    CMsrData& MsrData() { return m_msr; }
    const CMsrData& MsrData() const { return m_msr; }
    CBarcodeData& BarcodeData() { return m_barcode; }
    const CBarcodeData& BarcodeData() const { return m_barcode; }

private:
    // Which framers run and whether the raw bytes are collected. The readers'
    // profile switches are fixed on.
    static constexpr bool kArincSwitch = true;
    static constexpr bool kSitaSwitch = true;
    static constexpr bool kRawSwitch = true;

    int ArincFramer(uint8_t byte);
    int SitaFramer(uint8_t byte);
    void ParseArincFrame(const ByteText& body);

    // The current line is the line at the line count; once 64 lines are
    // complete, further line bytes, codes and completions are dropped.
    void AppendToLine(uint8_t byte);
    void SetLineCode(uint8_t code);
    void CompleteLine();
    void CompleteLine(const char* text);

    // Appends one byte to a store unless the store is full.
    void AppendCapped(ByteText& store, uint8_t byte);
    void NoteOverflow();

    uint8_t m_kind = kKindNone;
    uint8_t m_subkind = 0;
    std::string m_sourceName;
    ByteText m_raw;
    ByteText m_sita;
    std::array<ByteText, kMaxLines> m_lines;
    int32_t m_lineCount = 0;
    std::array<uint8_t, kMaxLines> m_lineCodes {};
    size_t m_lineBytes = 0;
    int32_t m_framingResult = kFramingNone;
    COcrData m_ocr;
    CMsrData m_msr;
    CBarcodeData m_barcode;
    int16_t m_etxGuard = -1;
    ByteText m_rfidHeader;
    int32_t m_arincState = 0;
    int32_t m_sitaState = 0;
    ByteText m_arincBody;
    uint16_t m_arincCrc = 0;
    uint32_t m_byteDeadline = 0;
    bool m_overflowLogged = false;
};
