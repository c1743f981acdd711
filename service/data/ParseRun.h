// One run of a parse-rule program over one message: the executor behind
// CData::Parse (defined in ParseRun.cpp). Nothing is kept between messages.
//
// The state of a run:
//  - the working copy: the message's raw bytes with bit 7 of every byte
//    cleared; a read at or past its end gives 0;
//  - the cursor, always within 0..size of the working copy;
//  - the search result, set by the search rules; it starts at the cursor (0)
//    and never leaves the working copy;
//  - the success flag (starts at 1), the test-chain skip flag (set by a
//    failing line test) and the output.
//
// The program is decoded once, rule by rule from its start, up to its end
// marker (or its end, or an extended rule that does not fit): every skip,
// test chain, label search and jump moves within that list of decoded rules,
// so none of them can pass the end marker or land inside another rule's
// payload.
//
// Outside input cannot hold the service's thread: one run executes at most
// kMaxExecutedRules rules, its output never grows beyond kMaxOutputBytes, and
// the rules together put at most kMaxOutputWork bytes into the output (a loop
// that rewraps or DLE-stuffs a large output again and again would otherwise
// copy gigabytes); a run that reaches a bound ends with empty output and one
// log line.
#pragma once

#include "ByteText.h"
#include "CData.h"
#include "ParseRule.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class ParseRun {
public:
    static constexpr int kMaxExecutedRules = 10000;
    static constexpr size_t kMaxOutputBytes = 4 * CData::kMaxMessageBytes;
    static constexpr size_t kMaxOutputWork = 32 * kMaxOutputBytes;

    // Rule types.
    enum : uint8_t {
        kEndMarker = 0,
        kEndProcessing = 1,
        kMove = 2,
        kTest = 3,
        kSearch = 4,
        kSearchFail = 5,
        kRestartProcessing = 6,
        kEndSuccess = 7,
        kInsertCharacter = 8,
        kCopy = 9,
        kEndAbort = 10,
        kSkipRule = 11,
        kSkipNoFind = 12,
        kInsertOcrField = 13,
        kInsertMsrField = 14,
        kInsertBarcodeField = 15,
        kInsertRfidField = 16,
        kInsertGeneratedFormat = 17,
        kInsertMrzPiece = 0x8E,
        kTestLinePiece = 0x8F,
        kInsertText = 0x90,
        kLabel = 0x91,
        kGoToLabel = 0x92,
        kInsertMrzDate = 0x93,
        kAbort = 0xFF,
    };

    // The three settings are those the host output path read for the
    // message; the program must outlive the run.
    ParseRun(const CData& data, std::span<const uint8_t> program, uint32_t useDle, uint32_t format,
             uint32_t outputType);
    ParseRun(const ParseRun&) = delete;
    ParseRun& operator=(const ParseRun&) = delete;

    // Runs the program once: the bytes for the host, empty when the run ended
    // without output. Only running out of memory throws (std::bad_alloc).
    ByteText Run();

private:
    enum class Flow { kGoOn, kEndWithOutput, kEndEmpty };
    enum class Bound { kNone, kOutputLength, kOutputWork };

    struct Entry {
        ParseRuleStatus status = ParseRuleStatus::kEnd;
        ParseRule rule;
    };

    void DecodeProgram(std::span<const uint8_t> program);
    bool IsLast(size_t index) const { return m_rules[index].status != ParseRuleStatus::kRule; }
    uint8_t TypeAt(size_t index) const { return m_rules[index].rule.type; }

    Flow Execute(const ParseRule& rule);
    void Move(const ParseRule& rule);
    void Test(const ParseRule& rule);
    Flow Search(const ParseRule& rule);
    Flow SearchFail(const ParseRule& rule);
    void Copy(const ParseRule& rule);
    void SkipNoFind(const ParseRule& rule);
    void InsertOcrField(const ParseRule& rule);
    Flow InsertMsrField(const ParseRule& rule);
    void InsertBarcodeField(const ParseRule& rule);
    void InsertGeneratedFormat(const ParseRule& rule);
    void InsertMrzPiece(const ParseRule& rule);
    void TestLinePiece(const ParseRule& rule);
    void GoToLabel(const ParseRule& rule);
    void InsertMrzDate(const ParseRule& rule);
    void Restart();

    // The TD3 passport MRZ generated from the MRZ record: two lines of 44
    // characters, each followed by CR.
    ByteText GeneratedPassportMrz() const;
    // The output wrapped in the frame of the Format setting.
    ByteText ProtocolWrapper() const;
    // The SITA lead-in, STX, the output, ETX and the closing byte by kind,
    // with the DLE rule of the SITA format when UseDLE is on.
    ByteText SitaWrapper() const;

    // The next `count` rules are not run (never past the last entry).
    void SkipRules(size_t count);

    uint8_t At(size_t index) const { return index < m_work.size() ? static_cast<uint8_t>(m_work[index]) : 0; }
    // Both keep to the output bounds: past one, the output stays as it is
    // and the run is marked to end.
    void Append(std::string_view text);
    void SetOutput(ByteText text);
    bool CountWork(size_t bytes);

    const CData& m_data;
    const uint32_t m_useDle;
    const uint32_t m_format;
    const uint32_t m_outputType;

    // The decoded program; the last entry is the end marker or a malformed
    // rule, never a rule.
    std::vector<Entry> m_rules;
    // Label name (payload up to its first 0 byte) to the index of the first
    // label rule of that name.
    std::map<std::string, size_t, std::less<>> m_labels;

    ByteText m_work;
    size_t m_cursor = 0;
    size_t m_searchResult = 0;
    bool m_success = true;
    bool m_chainSkip = false;
    Bound m_bound = Bound::kNone;
    size_t m_outputWork = 0; // bytes put into the output so far
    ByteText m_output;
    size_t m_next = 0; // the rule to run after the current one
};
