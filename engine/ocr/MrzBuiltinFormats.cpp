// The built-in format tables. Each record is written as the layout tables list
// it: lines from 1, positions from 0, last positions inclusive; a record
// without fields of its own is served by the descriptors of its layout record.
#include "MrzFormats.h"
#include "MrzTableFiller.h"

using F = MrzTableFiller;

void fillMrzFormatTable1(MrzFormatTable& table)
{
    F fill(table);

    // #0: issuing state "IRL"
    MrzFormatRecord& irl = fill.Add(0, 0, 30);
    F::Fixed(irl, MrzIssuingState, "IRL");
    F::Field(irl, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::Field(irl, 1, MrzIssuingState, 14, 16);
    F::CompositeText(irl, 1, 0, 28);
    F::CompositeCheck(irl, 1, 29);

    // #1: issuing state "FRA" (no issuing-state descriptor of its own)
    MrzFormatRecord& fra = fill.Add(0, 1, 30);
    F::Fixed(fra, MrzIssuingState, "FRA");
    F::Field(fra, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::CompositeText(fra, 1, 0, 28);
    F::CompositeCheck(fra, 1, 29);

    // #2: no fixed text
    MrzFormatRecord& plain = fill.Add(0, 2, 30);
    F::Field(plain, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::CompositeText(plain, 1, 0, 28);
    F::CompositeCheck(plain, 1, 29);
}

// The second line of the two-line documents from the document number to the
// date of expiry; the optional data differs by format.
static void addTwoLineFields(MrzFormatRecord& r, int nameLast)
{
    F::Field(r, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::Field(r, 1, MrzIssuingState, 2, 4, kMrzNoCheck, kBlank);
    F::Names(r, 1, 5, nameLast);
    F::Field(r, 2, MrzDocumentNumber, 0, 8, 9, kBlank);
    F::Field(r, 2, MrzNationality, 10, 12, kMrzNoCheck, kBlank);
    F::Field(r, 2, MrzDateOfBirth, 13, 18, 19);
    F::Field(r, 2, MrzSex, 20, 20);
    F::Field(r, 2, MrzDateOfExpiry, 21, 26, 27);
}

void fillMrzFormatTable2(MrzFormatTable& table)
{
    F fill(table);

    // #0: 36/36, document code "A"
    MrzFormatRecord& a36 = fill.Add(1, 0, 36, 36);
    F::Fixed(a36, MrzDocumentCode, "A");
    addTwoLineFields(a36, 35);
    F::Field(a36, 2, MrzOptionalData, 28, 33);
    F::CompositeText(a36, 2, 0, 9);
    F::CompositeText(a36, 2, 13, 19);
    F::CompositeText(a36, 2, 21, 34);
    F::CompositeCheck(a36, 2, 35);

    // #1, #2: 36/36 "C" and "I", fields of #0
    F::Fixed(fill.Add(2, 0, 36, 36), MrzDocumentCode, "C");
    F::Fixed(fill.Add(3, 0, 36, 36), MrzDocumentCode, "I");

    // #3: 44/44, document code "P"
    MrzFormatRecord& p44 = fill.Add(4, 3, 44, 44);
    F::Fixed(p44, MrzDocumentCode, "P");
    addTwoLineFields(p44, 43);
    F::Field(p44, 2, MrzOptionalData, 28, 41, 42);
    F::CompositeText(p44, 2, 0, 9);
    F::CompositeText(p44, 2, 13, 19);
    F::CompositeText(p44, 2, 21, 42);
    F::CompositeCheck(p44, 2, 43);

    // #4: 34/34, no fixed text
    MrzFormatRecord& r34 = fill.Add(5, 0, 34, 34);
    addTwoLineFields(r34, 33);
    F::Field(r34, 2, MrzOptionalData, 28, 31, 32);

    // #5: 44/44, document code "V"
    MrzFormatRecord& v44 = fill.Add(11, 5, 44, 44);
    F::Fixed(v44, MrzDocumentCode, "V");
    addTwoLineFields(v44, 43);
    F::Field(v44, 2, MrzOptionalData, 28, 43);

    // #6: 36/36, document code "V"
    MrzFormatRecord& v36 = fill.Add(11, 6, 36, 36);
    F::Fixed(v36, MrzDocumentCode, "V");
    addTwoLineFields(v36, 35);
    F::Field(v36, 2, MrzOptionalData, 28, 35);

    // #7: 44/44 "T", fields of #3
    F::Fixed(fill.Add(13, 3, 44, 44), MrzDocumentCode, "T");

    // #8: 36/36, document code "ID" and issuing state "FRA"
    MrzFormatRecord& id = fill.Add(14, 8, 36, 36);
    F::Fixed(id, MrzDocumentCode, "ID");
    F::Fixed(id, MrzIssuingState, "FRA");
    F::Field(id, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::Field(id, 1, MrzIssuingState, 2, 4, kMrzNoCheck, kBlank);
    F::Field(id, 1, MrzSurname, 5, 29, kMrzNoCheck, kBlank);
    F::Field(id, 2, MrzDocumentNumber, 0, 11, kMrzNoCheck, kBlank);
    F::Field(id, 2, MrzGivenNames, 13, 26, kMrzNoCheck, kBlank);
    F::Field(id, 2, MrzDateOfBirth, 27, 32, 33);
    F::Field(id, 2, MrzSex, 34, 34);
    F::CompositeText(id, 1, 0, 35);
    F::CompositeText(id, 2, 0, 34);
    F::CompositeCheck(id, 2, 35);

    // #9 to #12: 44/44 "A", "W", "D", "Q", fields of #3
    F::Fixed(fill.Add(15, 3, 44, 44), MrzDocumentCode, "A");
    F::Fixed(fill.Add(16, 3, 44, 44), MrzDocumentCode, "W");
    F::Fixed(fill.Add(17, 3, 44, 44), MrzDocumentCode, "D");
    F::Fixed(fill.Add(18, 3, 44, 44), MrzDocumentCode, "Q");
}

void fillMrzFormatTable3(MrzFormatTable& table)
{
    F fill(table);

    // #0: 30/30/30, document code "A"
    MrzFormatRecord& a = fill.Add(6, 0, 30, 30, 30);
    F::Fixed(a, MrzDocumentCode, "A");
    F::Field(a, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::Field(a, 1, MrzIssuingState, 2, 4, kMrzNoCheck, kBlank);
    F::Field(a, 1, MrzDocumentNumber, 5, 13, 14, kBlank);
    F::Field(a, 1, MrzOptionalData, 15, 29);
    F::Field(a, 2, MrzDateOfBirth, 0, 5, 6);
    F::Field(a, 2, MrzSex, 7, 7);
    F::Field(a, 2, MrzDateOfExpiry, 8, 13, 14);
    F::Field(a, 2, MrzNationality, 15, 17, kMrzNoCheck, kBlank);
    F::Field(a, 2, MrzOptionalData2, 18, 28);
    F::Names(a, 3, 0, 29);
    F::CompositeText(a, 1, 5, 29);
    F::CompositeText(a, 2, 0, 6);
    F::CompositeText(a, 2, 8, 14);
    F::CompositeText(a, 2, 18, 28);
    F::CompositeCheck(a, 2, 29);

    // #1, #2: "C" and "I", fields of #0; #3: no fixed text, fields of #0
    F::Fixed(fill.Add(7, 0, 30, 30, 30), MrzDocumentCode, "C");
    F::Fixed(fill.Add(8, 0, 30, 30, 30), MrzDocumentCode, "I");
    fill.Add(9, 0, 30, 30, 30);

    // #4: 9/30/30, no fixed text
    MrzFormatRecord& r9 = fill.Add(10, 0, 9, 30, 30);
    F::Field(r9, 1, MrzOptionalData, 0, 8, kMrzNoCheck, kBlank);
    F::Field(r9, 2, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::Field(r9, 2, MrzIssuingState, 2, 4, kMrzNoCheck, kBlank);
    F::Field(r9, 2, MrzDocumentNumber, 5, 13, kMrzNoCheck, kBlank);
    F::Field(r9, 2, MrzDateOfBirth, 19, 24);
    F::Names(r9, 3, 0, 29);
}

void initBuiltinMrzFormats(MrzFormatTables& tables)
{
    fillMrzFormatTable1(tables.tables[0]);
    fillMrzFormatTable2(tables.tables[1]);
    fillMrzFormatTable3(tables.tables[2]);
}
