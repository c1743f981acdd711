/*
 * Fills a format table one record at a time. Add appends a record and keeps an end mark (id -1) in
 * the slot after it. The static helpers append fixed texts, field descriptors and composite
 * segments to a given record, each raising that record's own count. Lines are converted from
 * 1-based to 0-based, and inclusive first/last pairs become a start and a length.
 */
#include "MrzTableFiller.h"

#include <cstring>

MrzTableFiller::MrzTableFiller(MrzFormatTable& table) : m_table(table)
{
    // Zeroing the whole table starts every record's counts at 0, so the helpers append from each
    // array's first slot.
    std::memset(&m_table, 0, sizeof(m_table));
    m_table.records[0].id = -1;
}

MrzFormatRecord& MrzTableFiller::Add(int32_t id, int32_t layoutRecord, int32_t length1,
                                     int32_t length2, int32_t length3)
{
    MrzFormatRecord& record = m_table.records[m_count];
    record.id = id;
    record.index = m_count;
    record.layoutRecord = layoutRecord;
    record.lineLengths[0] = length1;
    record.lineLengths[1] = length2;
    record.lineLengths[2] = length3;
    ++m_count;
    // The end mark moves behind the newest record, so readers stop at id -1.
    m_table.records[m_count].id = -1;
    return record;
}

void MrzTableFiller::Fixed(MrzFormatRecord& record, int32_t fieldType, const char* text)
{
    MrzFixedText& fixed = record.fixedTexts[record.fixedTextCount++];
    fixed.fieldType = fieldType;
    fixed.length = static_cast<int32_t>(std::strlen(text));
    std::memcpy(fixed.text, text, fixed.length);
}

void MrzTableFiller::Field(MrzFormatRecord& record, int line, int32_t fieldType, int first, int last,
                           int32_t checkPosition, bool blank)
{
    MrzFieldDescriptor& field = record.fields[record.fieldCount++];
    field.line = line - 1;
    field.fieldType = fieldType;
    field.start = first;
    // Inclusive bounds: first 5, last 13 give length 9.
    field.length = last - first + 1;
    field.checkPosition = checkPosition;
    field.filler = blank ? 1 : 0;
}

void MrzTableFiller::Names(MrzFormatRecord& record, int line, int first, int last)
{
    Field(record, line, MrzSurname, first, last, kMrzNoCheck, kBlank);
    Field(record, line, MrzGivenNames, first, last, kMrzNoCheck, kBlank);
}

void MrzTableFiller::CompositeText(MrzFormatRecord& record, int line, int first, int last)
{
    MrzCompositeSegment& segment = record.compositeSegments[record.compositeSegmentCount++];
    segment.line = line - 1;
    segment.start = first;
    segment.length = last - first + 1;
    // A check position of -1 marks a text segment, while CompositeCheck stores the check digit's
    // own position.
    segment.checkPosition = -1;
}

void MrzTableFiller::CompositeCheck(MrzFormatRecord& record, int line, int position)
{
    MrzCompositeSegment& segment = record.compositeSegments[record.compositeSegmentCount++];
    segment.line = line - 1;
    segment.start = position;
    segment.length = 1;
    segment.checkPosition = position;
}
