// The MRZ format record: one machine-readable-zone layout the engine knows (its
// line lengths, the fixed texts that identify the document, every field with
// its check digit, and the composite check), kept in three tables by line
// count. The layout is word for word the one the format tables are written in;
// descriptor words 6..26 and the composite result are results, zero in tables.
#pragma once

#include <cstdint>

// Field types of a descriptor.
enum MrzFieldType : int32_t {
    MrzDocumentCode = 0,
    MrzIssuingState = 1,
    MrzDocumentNumber = 2,
    MrzOptionalData = 3,
    MrzDateOfBirth = 4,
    MrzSex = 5,
    MrzDateOfExpiry = 6,
    MrzNationality = 7,
    MrzGivenNames = 8,
    MrzSurname = 9,
    MrzOptionalData2 = 10,
    MrzCompositeCheck = 20, // names the composite check in getMrzFieldCheck
    MrzExtraCheckedField = 255,
};

constexpr int kMrzRowBytes = 80;          // a text row: 80 bytes, zero-terminated when shorter
constexpr int kMrzFormatsPerTable = 100;  // slots; a record with id -1 ends a table
constexpr int kMrzMaxFormats = 99;        // so a table holds at most 99 formats
constexpr int kMrzMaxFixedTexts = 20;
constexpr int kMrzMaxFields = 20;
constexpr int kMrzMaxCompositeSegments = 20;
constexpr int32_t kMrzNoCheck = -1;       // check position of a field without check digit
constexpr uint8_t kMrzNoCheckChar = 0xFF; // stored after the text of such a field

struct MrzFixedText {
    int32_t fieldType; // -1: the text is not checked
    char text[40];
    int32_t length;
};

struct MrzFieldDescriptor {
    int32_t line;          // 0-based
    int32_t fieldType;     // MrzFieldType
    int32_t start;
    int32_t length;
    int32_t checkPosition; // -1: none
    int32_t filler;        // 1: '<' may be shown as a blank
    int32_t checkResult;   // 1 correct or no check digit, 0 wrong
    // The field text (length bytes), then its check character or 0xFF.
    char text[kMrzRowBytes];
};

struct MrzCompositeSegment {
    int32_t line;
    int32_t reserved;
    int32_t start;
    int32_t length;
    int32_t checkPosition; // -1: a text segment; else the composite check character's position
};

struct MrzFormatRecord {
    int32_t id; // -1 ends the table
    int32_t index;
    MrzFixedText fixedTexts[kMrzMaxFixedTexts];
    int32_t layoutRecord; // the record in the same table whose descriptors serve this one
    int32_t fixedTextCount;
    int32_t lineLengths[3];
    int32_t fieldCount;
    MrzFieldDescriptor fields[kMrzMaxFields];
    int32_t compositeSegmentCount;
    MrzCompositeSegment compositeSegments[kMrzMaxCompositeSegments];
    // Laid out like a descriptor: length, check result and text of the composite.
    MrzFieldDescriptor composite;
    int32_t compositeCheckChar; // the first byte
};

static_assert(sizeof(MrzFixedText) == 12 * 4);
static_assert(sizeof(MrzFieldDescriptor) == 27 * 4);
static_assert(sizeof(MrzCompositeSegment) == 5 * 4);
static_assert(sizeof(MrzFormatRecord) == 917 * 4);

// One table: up to 99 formats and the end mark.
struct MrzFormatTable {
    MrzFormatRecord records[kMrzFormatsPerTable];
};

// A table set: the tables of one, two and three lines (tables[0] to tables[2]).
struct MrzFormatTables {
    MrzFormatTable tables[3];
};

// The number of formats of a table, up to its end mark (at most 99).
int countMrzFormats(const MrzFormatTable& table);
