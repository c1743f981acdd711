/*
 * Lazily built module state holds the built-in tables, the table set in use, a copy of the current
 * format and the current rows. validateMrzLines records the rows, lists the formats of the table
 * for that line count whose line lengths match, picks one by its fixed texts, copies it into the
 * current format and verifies that copy. The getters then read texts and check results from the
 * copy, so they answer empty or 0 until a validation has chosen a format. setMrzFormatTable swaps
 * or extends the tables and clears the current format.
 */
#include "MrzFormats.h"

#include <algorithm>
#include <cstring>

namespace {

// current is a copy of a table record, so verifying it and cutting names in it never alter the
// tables; candidates holds at most 99 indexes because a table holds at most 99 formats.
struct MrzFormatState {
    MrzFormatTables builtin;
    const MrzFormatTables* inUse;
    MrzFormatRecord current;
    MrzRows rows;
    int rowCount;
    int candidates[kMrzMaxFormats];
    int candidateCount;
};

// The module's state, built on first use: the built-in tables are filled and
// in use, and there is no current format.
MrzFormatState& state()
{
    static MrzFormatState s;
    // The lambda runs once, on the first call, so the built-in set is filled before inUse points
    // at it and current starts with no format.
    static const bool ready = [] {
        initBuiltinMrzFormats(s.builtin);
        s.inUse = &s.builtin;
        s.current.id = -1;
        return true;
    }();
    (void)ready;
    return s;
}

int clampInt(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// The first descriptor of the type among the record's own, or null.
MrzFieldDescriptor* findField(MrzFormatRecord& record, int type)
{
    // A count outside 0..20 is clamped, so a bad record cannot send the loop past its descriptor
    // array.
    const int count = clampInt(record.fieldCount, 0, kMrzMaxFields);
    for (int f = 0; f < count; ++f)
        if (record.fields[f].fieldType == type)
            return &record.fields[f];
    return nullptr;
}

const MrzFieldDescriptor* findField(const MrzFormatRecord& record, int type)
{
    // Reuses the mutable search, which writes nothing to the record.
    return findField(const_cast<MrzFormatRecord&>(record), type);
}

bool fixedTextsHold(const MrzFormatTable& table, const MrzFormatRecord& record, const MrzRows& rows,
                    int n)
{
    // The layout record supplies where each fixed text sits; an index outside 0..98 rules the
    // candidate out.
    const int layoutIndex = record.layoutRecord;
    if (layoutIndex < 0 || layoutIndex >= kMrzMaxFormats)
        return false;
    const MrzFormatRecord& layout = table.records[layoutIndex];
    const int count = clampInt(record.fixedTextCount, 0, kMrzMaxFixedTexts);
    for (int i = 0; i < count; ++i) {
        const MrzFixedText& entry = record.fixedTexts[i];
        if (entry.fieldType == -1)
            continue;
        // The entry gives the text, but the field whose position is compared comes from the layout
        // record's entry of the same index.
        const MrzFieldDescriptor* field = findField(layout, layout.fixedTexts[i].fieldType);
        if (field == nullptr)
            return false;
        // At most 40 characters are compared, the size of the text buffer.
        const int length = clampInt(entry.length, 0, static_cast<int>(sizeof(entry.text)));
        for (int k = 0; k < length; ++k)
            if (mrzRowChar(rows, n, field->line, field->start + k) != entry.text[k])
                return false;
    }
    return true;
}

// On an equal number of fixed texts: whether the later candidate names, at
// some entry, the same field type as the earlier with a longer text.
bool hasLongerFixedText(const MrzFormatRecord& later, const MrzFormatRecord& earlier)
{
    // Called only on equal clamped counts, so both records have this many entries.
    const int count = clampInt(later.fixedTextCount, 0, kMrzMaxFixedTexts);
    for (int i = 0; i < count; ++i)
        if (later.fixedTexts[i].fieldType == earlier.fixedTexts[i].fieldType &&
            later.fixedTexts[i].length > earlier.fixedTexts[i].length)
            return true;
    return false;
}

// The name rule: the surname ends before its first "<<"; the given names are
// what follows that "<<" (all of it when there is none), except in the format
// with id 14, whose given names have a field of their own.
void applyNameRule(const MrzFormatRecord& format, MrzFieldDescriptor& field, int length)
{
    char* text = field.text;
    // Example surname "SMITH<<JOHN<<<": n is 14 and cut is 5, so the surname becomes "SMITH"; for
    // given names rest is 7, "JOHN<<<" moves to the front and the 7 bytes behind it are zeroed.
    const int n = static_cast<int>(strnlen(text, length));
    int cut = -1;
    for (int k = 0; k + 1 < n; ++k)
        if (text[k] == '<' && text[k + 1] == '<') {
            cut = k;
            break;
        }
    if (cut < 0)
        return;
    if (field.fieldType == MrzSurname) {
        std::memset(text + cut, 0, n - cut);
    } else if (format.id != 14) {
        const int rest = n - cut - 2;
        std::memmove(text, text + cut + 2, rest);
        std::memset(text + rest, 0, n - rest);
    }
}

std::u16string widen(const std::string& text)
{
    std::u16string wide;
    wide.reserve(text.size());
    // Each byte becomes the code unit of the same value.
    for (unsigned char c : text)
        wide.push_back(static_cast<char16_t>(c));
    return wide;
}

} // namespace

int countMrzFormats(const MrzFormatTable& table)
{
    int count = 0;
    // Counting stops at 99 even without an end mark, the last usable slot of the 100.
    while (count < kMrzMaxFormats && table.records[count].id != -1)
        ++count;
    return count;
}

int appendMrzFormatTables(MrzFormatTables& target, const MrzFormatTables& given)
{
    int result = 1;
    for (int t = 0; t < 3; ++t) {
        MrzFormatTable& table = target.tables[t];
        const int j = countMrzFormats(table);
        const int k = countMrzFormats(given.tables[t]);
        // A table that would overflow is left untouched while the others are still appended.
        if (j + k > kMrzMaxFormats) {
            result = 0;
            continue;
        }
        for (int l = 0; l < k; ++l) {
            // Example: 5 formats in the target and 3 given fill places 5, 6 and 7, each id raised
            // by its place, and the end mark goes to slot 8; j+k is at most 99, so that slot
            // always exists.
            MrzFormatRecord& copy = table.records[j + l];
            copy = given.tables[t].records[l];
            copy.index = j + l;
            copy.layoutRecord = j + l;
            copy.id += j + l;
        }
        table.records[j + k].id = -1;
    }
    return result;
}

int setMrzFormatTable(const MrzFormatTables* tables, int useAsIs)
{
    MrzFormatState& s = state();
    s.current.id = -1;
    // Forgetting the current format first means no getter reads a record from the previous table
    // set.
    if (tables == nullptr) {
        s.inUse = &s.builtin;
        return 1;
    }
    if (useAsIs != 0) {
        s.inUse = tables;
        return 0;
    }
    s.inUse = &s.builtin;
    return appendMrzFormatTables(s.builtin, *tables);
}

const MrzFormatTables& mrzFormatTablesInUse()
{
    return *state().inUse;
}

void setMrzRowPointers(const char (*rows)[kMrzRowBytes], int n)
{
    MrzFormatState& s = state();
    // Clearing first leaves rows beyond n without pointers or lengths.
    s.rows = MrzRows{};
    s.rowCount = clampInt(n, 0, 3);
    for (int i = 0; i < s.rowCount; ++i) {
        s.rows.row[i] = rows[i];
        s.rows.length[i] = static_cast<int>(strnlen(rows[i], kMrzRowBytes));
    }
}

int listMrzFormatsByLength(const MrzFormatTable& table, const MrzRows& rows, int n, int* candidates)
{
    int found = 0;
    const int count = countMrzFormats(table);
    for (int r = 0; r < count; ++r) {
        bool same = true;
        // Only the first n lengths count, since a table of n lines holds n rows.
        for (int line = 0; line < n; ++line)
            if (table.records[r].lineLengths[line] != rows.length[line])
                same = false;
        if (same)
            candidates[found++] = r;
    }
    return found;
}

int chooseMrzFormat(const MrzFormatTable& table, const MrzRows& rows, int n, const int* candidates,
                    int count)
{
    int best = -1;
    int bestFixed = -1;
    for (int c = 0; c < count; ++c) {
        const int index = candidates[c];
        if (index < 0 || index >= kMrzMaxFormats)
            continue;
        const MrzFormatRecord& record = table.records[index];
        if (!fixedTextsHold(table, record, rows, n))
            continue;
        const int fixed = clampInt(record.fixedTextCount, 0, kMrzMaxFixedTexts);
        // More fixed texts win; on equal counts a later candidate wins only with a longer text of
        // the same field type, else the earlier stays.
        if (best < 0 || fixed > bestFixed ||
            (fixed == bestFixed && hasLongerFixedText(record, table.records[best]))) {
            best = index;
            bestFixed = fixed;
        }
    }
    // The winner's layout record is returned rather than the candidate itself.
    return best < 0 ? -1 : table.records[best].layoutRecord;
}

const MrzFormatRecord* mrzFormatOfRows(const char (*rows)[kMrzRowBytes], int n)
{
    MrzFormatState& s = state();
    if (s.inUse == nullptr || rows == nullptr || n < 1 || n > 3)
        return nullptr;
    setMrzRowPointers(rows, n);
    const MrzFormatTable& table = s.inUse->tables[n - 1];
    s.candidateCount = listMrzFormatsByLength(table, s.rows, n, s.candidates);
    if (s.candidateCount == 0)
        return nullptr;
    // A single candidate is taken as it is, without its fixed texts being compared.
    const int chosen = s.candidateCount == 1
                           ? s.candidates[0]
                           : chooseMrzFormat(table, s.rows, n, s.candidates, s.candidateCount);
    if (chosen < 0 || chosen >= kMrzMaxFormats)
        return nullptr;
    return &table.records[chosen];
}

bool validateMrzLines(const char (*rows)[kMrzRowBytes], int n)
{
    MrzFormatState& s = state();
    s.current.id = -1;
    const MrzFormatRecord* chosen = mrzFormatOfRows(rows, n);
    if (chosen == nullptr)
        return false;
    // Verification writes check results into this copy, which the getters then read.
    s.current = *chosen;
    return verifyMrzFormat(mrzWeights(), s.rows, n, s.current);
}

bool mrzCompositeCheckAt(const MrzFormatRecord& format, int line, int position)
{
    // A negative segment count makes the loop run zero times.
    const int segments = std::min(format.compositeSegmentCount, kMrzMaxCompositeSegments);
    for (int s = 0; s < segments; ++s) {
        const MrzCompositeSegment& g = format.compositeSegments[s];
        if (g.checkPosition != kMrzNoCheck && g.line == line && g.checkPosition == position)
            return true;
    }
    return false;
}

bool hasMrzFormat(const char (*rows)[kMrzRowBytes], int n)
{
    if (rows == nullptr || n < 1 || n > 3)
        return false;
    // Only the lengths are filled, which is all the listing reads; the module's current rows stay
    // as they were.
    MrzRows lengths{};
    for (int i = 0; i < n; ++i)
        lengths.length[i] = static_cast<int>(strnlen(rows[i], kMrzRowBytes));
    int candidates[kMrzMaxFormats];
    return listMrzFormatsByLength(mrzFormatTablesInUse().tables[n - 1], lengths, n, candidates) > 0;
}

bool mrzLengthsChecked(const int32_t* lengths, int n)
{
    const MrzFormatState& s = state();
    if (s.inUse == nullptr || lengths == nullptr || n < 1 || n > 3)
        return false;
    const MrzFormatTable& table = s.inUse->tables[n - 1];
    const int count = countMrzFormats(table);
    bool any = false;
    for (int f = 0; f < count; ++f) {
        const MrzFormatRecord& record = table.records[f];
        bool same = true;
        for (int line = 0; line < n; ++line)
            same = same && record.lineLengths[line] == lengths[line];
        if (!same)
            continue;
        // A record without descriptors borrows those of its layout record; when that index is
        // unusable the answer is false.
        if (record.fieldCount <= 0 && (record.layoutRecord < 0 || record.layoutRecord >= count))
            return false;
        const MrzFormatRecord& fields = record.fieldCount > 0 ? record : table.records[record.layoutRecord];
        // The composite check alone already counts as a check.
        bool checked = fields.compositeSegmentCount > 0;
        for (int k = 0; k < clampInt(fields.fieldCount, 0, kMrzMaxFields); ++k)
            checked = checked || fields.fields[k].checkPosition != kMrzNoCheck;
        if (!checked)
            return false;
        any = true;
    }
    return any;
}

const MrzFormatRecord& currentMrzFormat()
{
    return state().current;
}

std::string getMrzFieldText(int type, int withCheck, int blank)
{
    MrzFormatState& s = state();
    if (s.current.id == -1)
        return {};
    MrzFieldDescriptor* field = findField(s.current, type);
    if (field == nullptr)
        return {};
    // The text and its check character within the 80-byte buffer.
    const int length = clampInt(field->length, 0, kMrzRowBytes - 1);
    if (type == MrzSurname || type == MrzGivenNames)
        applyNameRule(s.current, *field, length);
    // strnlen stops at the zeros the name rule leaves, so cut names come out short.
    std::string text(field->text, strnlen(field->text, length));
    if (withCheck == 1)
        text.push_back(field->text[length]);
    // The blank shows only for fields whose descriptor allows it.
    if (blank == 1 && field->filler == 1)
        for (char& c : text)
            if (c == '<')
                c = ' ';
    return text;
}

std::u16string getMrzFieldTextW(int type, int withCheck, int blank)
{
    return widen(getMrzFieldText(type, withCheck, blank));
}

std::string getMrzFieldWithCheck(int type)
{
    // Only these three types are returned, each with its check character.
    if (type != MrzDocumentNumber && type != MrzDateOfBirth && type != MrzDateOfExpiry)
        return {};
    return getMrzFieldText(type, 1, 0);
}

std::u16string getMrzFieldWithCheckW(int type)
{
    return widen(getMrzFieldWithCheck(type));
}

int getMrzFieldCheck(int type)
{
    const MrzFormatRecord& current = state().current;
    if (current.id == -1)
        return 0;
    // Type 20 names the composite, which is not among the descriptors.
    if (type == MrzCompositeCheck)
        return current.composite.checkResult;
    const MrzFieldDescriptor* field = findField(current, type);
    return field == nullptr ? 0 : field->checkResult;
}
