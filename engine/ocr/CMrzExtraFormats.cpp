/*
 * Fills the three extra MRZ format tables, using one filler object per table, and hands them out
 * as one static set built on first use. Each Field call gives a line counted from 1, then first
 * and last positions (both inclusive), then the check-digit position or kMrzNoCheck.
 */
#include "CMrzExtraFormats.h"

#include "MrzTableFiller.h"

using F = MrzTableFiller;

void fillMrzExtraFormats1(MrzFormatTable& table)
{
    F fill(table);

    MrzFormatRecord& c = fill.Add(0, 0, 30);
    F::Fixed(c, MrzDocumentCode, "C");
    F::Field(c, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::Field(c, 1, MrzDocumentNumber, 2, 10, 11, kBlank);
    F::Field(c, 1, MrzDateOfExpiry, 13, 18, 19);
    F::Field(c, 1, MrzDateOfBirth, 21, 26, 27);

    // Each of these one-line formats is a document number filling the whole line: positions 0 to 8
    // of a 9-character line, 0 to 17 of an 18-character line, and 0 to 7 of an 8-character line.
    F::Field(fill.Add(1, 1, 9), 1, MrzDocumentNumber, 0, 8);
    F::Field(fill.Add(2, 2, 18), 1, MrzDocumentNumber, 0, 17);
    F::Field(fill.Add(3, 3, 8), 1, MrzDocumentNumber, 0, 7);
}

void fillMrzExtraFormats2(MrzFormatTable& table)
{
    F fill(table);
    MrzFormatRecord& r10 = fill.Add(2, 0, 6, 10);
    F::Field(r10, 1, MrzOptionalData, 0, 5);
    // Positions 0 to 9 cover all of a 10-character second line; in the 11-character layout below,
    // position 10 stays outside the number.
    F::Field(r10, 2, MrzDocumentNumber, 0, 9, kMrzNoCheck, kBlank);

    MrzFormatRecord& r11 = fill.Add(2, 1, 6, 11);
    F::Field(r11, 1, MrzOptionalData, 0, 5);
    F::Field(r11, 2, MrzDocumentNumber, 0, 9, kMrzNoCheck, kBlank);
}

void fillMrzExtraFormats3(MrzFormatTable& table)
{
    F fill(table);

    MrzFormatRecord& cr = fill.Add(6, 0, 30, 30, 30);
    F::Fixed(cr, MrzDocumentCode, "CR");
    F::Field(cr, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::Field(cr, 1, MrzDocumentNumber, 2, 10, 11, kBlank);
    F::Field(cr, 1, MrzExtraCheckedField, 12, 13, 14);
    F::Field(cr, 1, MrzDateOfExpiry, 15, 20, 21);
    F::Field(cr, 1, MrzSex, 22, 22);
    F::Field(cr, 1, MrzDateOfBirth, 23, 28, 29);
    F::Field(cr, 2, MrzOptionalData, 18, 18);
    F::Field(cr, 2, MrzOptionalData2, 19, 27, 28);
    F::Names(cr, 3, 0, 29);
    F::CompositeText(cr, 1, 2, 11);
    F::CompositeText(cr, 1, 12, 14);
    F::CompositeText(cr, 1, 15, 21);
    F::CompositeText(cr, 1, 23, 29);
    F::CompositeText(cr, 2, 19, 28);
    F::CompositeCheck(cr, 2, 29);

    MrzFormatRecord& chn = fill.Add(7, 1, 30, 30, 30);
    F::Fixed(chn, MrzDocumentCode, "C<");
    F::Fixed(chn, MrzIssuingState, "CHN");
    F::Field(chn, 1, MrzDocumentCode, 0, 1, kMrzNoCheck, kBlank);
    F::Field(chn, 1, MrzIssuingState, 2, 4);
    F::Field(chn, 2, MrzDateOfBirth, 0, 5, 6);
    F::Field(chn, 2, MrzSex, 7, 7);
    F::Field(chn, 2, MrzDateOfExpiry, 8, 13, 14);
    F::Field(chn, 2, MrzDocumentNumber, 15, 25, 26);
    F::Field(chn, 1, MrzOptionalData, 5, 20, kMrzNoCheck, kBlank);
    F::Names(chn, 3, 0, 29);
}

const MrzFormatTables& mrzExtraFormatTables()
{
    // Built on first use, so an engine made during another unit's static
    // initialisation finds the tables filled.
    static MrzFormatTables tables;
    // A function-local static is initialised once even with concurrent callers, so the lambda
    // fills each table exactly once. tables[0] to [2] hold the one-, two- and three-line formats.
    static const bool filled = [] {
        fillMrzExtraFormats1(tables.tables[0]);
        fillMrzExtraFormats2(tables.tables[1]);
        fillMrzExtraFormats3(tables.tables[2]);
        return true;
    }();
    (void)filled;
    return tables;
}

CMrzExtraFormats::CMrzExtraFormats()
{
    // Called only so that building this object fills the tables; the returned set is not needed
    // here.
    mrzExtraFormatTables();
}

const MrzFormatTables& CMrzExtraFormats::Tables() const
{
    return mrzExtraFormatTables();
}
