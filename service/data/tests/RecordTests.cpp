/*
 * Checks the record parsers against fixed inputs. CMsrData splits magnetic-stripe track 1 and
 * track 2 text into name, account, expiry and service fields. CData takes a framed reader message
 * byte by byte and fills its MSR record. CBarcodeData parses a boarding-pass barcode message into
 * passenger and flight fields. Raw and PassWith build the barcode inputs, and Read gathers all
 * nine CMsrData getters into one Msr so that ExpectMsr can compare each table case whole. Tests
 * that depend on time pin the platform clock or the calendar's today and reset it afterwards.
 */
#include "CBarcodeData.h"
#include "CData.h"
#include "CMsrData.h"
#include "Calendar.h"
#include "Clock.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// A format-B track 1: the account, then the name as SURNAME/FIRST MIDDLE.TITLE, then four expiry
// digits (2512), three service-code digits (101) and the rest (123) as discretionary data, as the
// first case below expects.
const std::string kTrack1 = "B4111111111111111^DOE/JOHN A.MR^2512101123";

// The IATA sample boarding pass, as a PDF417 barcode message of the reader.
const std::string kPass = "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100";
// Wraps the pass in the reader's lead and trail bytes with the code character between. The
// short-frame cases further down show that truncated frames make Parse return 0.
std::string Raw(const std::string& pass, char code = '6') { return "\x1e\x02"s + code + pass + "\r\x03\x1f"; }

// The pass with `field` written over its bytes from `offset`.
std::string PassWith(size_t offset, const std::string& field)
{
    // replace writes exactly field.size() bytes over the same count, so the pass keeps its length
    // and every later field keeps its offset. The tests use offset 2 for the name, 30 for the
    // route and 44 for the flight date.
    std::string pass = kPass;
    pass.replace(offset, field.size(), field);
    return pass;
}

// One row of expected or observed CMsrData fields. A value-initialised Msr ({}) has every field
// empty, which the rejection cases use.
struct Msr {
    std::string title, surname, account, disc1, disc2, expiry, middle, first, service;
};

Msr Read(const CMsrData& msr)
{
    // The braced order must match Msr's member order (title, surname, account, disc1, disc2,
    // expiry, middle, first, service), or values land in the wrong fields.
    return {msr.GetTitle(),          msr.GetSurname(),    msr.GetPrimaryAccountNumber(),
            msr.GetTrack1Discretionary(), msr.GetTrack2Discretionary(), msr.GetExpiryDate(),
            msr.GetMiddleName(),     msr.GetFirstNames(), msr.GetServiceCode()};
}

void ExpectMsr(const Msr& got, const Msr& want)
{
    // Each field is compared on its own, not as one struct, so a failure names the one field that
    // differs. The callers' SCOPED_TRACE adds the case name.
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.surname, want.surname);
    EXPECT_EQ(got.account, want.account);
    EXPECT_EQ(got.disc1, want.disc1);
    EXPECT_EQ(got.disc2, want.disc2);
    EXPECT_EQ(got.expiry, want.expiry);
    EXPECT_EQ(got.middle, want.middle);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.service, want.service);
}

} // namespace

// When both tracks parse, track 2's account, expiry and service code replace track 1's, while the
// names and track 1's discretionary data stay. In the third case 4000000000000002, 2001 and 999
// give way to 4111111111111111, 2512 and 101, and XYZ remains.
TEST(CMsrData, test_card_tracks_parse_and_track_2_wins)
{
    struct Case {
        const char* name;
        std::string track1, track2;
        Msr want;
    } cases[] = {
        {"track 1 alone", kTrack1, "",
         {"MR", "DOE", "4111111111111111", "123", "", "2512", "A", "JOHN", "101"}},
        {"track 2 alone", "", ";4111111111111111=25121011234?",
         {"", "", "4111111111111111", "", "1234?", "2512", "", "", "101"}},
        {"track 2 overrides", "B4000000000000002^DOE/JOHN^2001999XYZ", ";4111111111111111=25121011234?",
         {"", "DOE", "4111111111111111", "XYZ", "1234?", "2512", "", "JOHN", "101"}},
        {"track 1 not in format B", "%B4111111111111111^DOE/JOHN^2512101", "", {}},
        {"names trimmed, title without middle name", "B4111^ DOE /JANE .MRS ^2512101", "",
         {"MRS", "DOE", "4111", "", "", "2512", "", "JANE", "101"}},
        {"dot first is no title", "B4111^DOE/.MR^2512101", "", {"", "DOE", "4111", "", "", "2512", "", ".MR", "101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh CMsrData for each case keeps fields from one case out of the next.
        CMsrData msr;
        msr.Parse(c.track1, c.track2);
        ExpectMsr(Read(msr), c.want);
    }
}

// Malformed tracks must leave fields empty rather than read past the text. Track 1 needs two
// carets to yield anything, and a name without a slash becomes the surname alone. Two expiry
// characters give a two-character expiry and no service code. Track 2 text without an '=',
// including the reader's status messages, leaves track 1's result untouched.
TEST(CMsrData, tracks_without_their_separators_read_nothing_out_of_range)
{
    // What kTrack1 alone yields; every case whose track 2 is not card data expects exactly this.
    const Msr card {"MR", "DOE", "4111111111111111", "123", "", "2512", "A", "JOHN", "101"};
    struct Case {
        const char* name;
        std::string track1, track2;
        Msr want;
    } cases[] = {
        {"no caret", "B4111111111111111", "", {}},
        {"one caret", "B4111111111111111^DOE/JOHN", "", {}},
        {"carets only", "B^^", "", {}},
        {"no slash in the name", "B4111^DOEJOHN^2512101", "", {"", "DOEJOHN", "4111", "", "", "2512", "", "", "101"}},
        {"short after the name", "B4111^DOE/J^25", "", {"", "DOE", "4111", "", "", "25", "", "J", ""}},
        {"no data received on track 2", kTrack1, "No Data Received", card},
        {"not in polled mode on track 2", kTrack1, "Not in Polled mode", card},
        {"no equals sign", kTrack1, ";4111111111111111", card},
        {"sentinel only", kTrack1, ";", card},
        {"equals sign at the end", "", "4111=", {"", "", "4111", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMsrData msr;
        msr.Parse(c.track1, c.track2);
        ExpectMsr(Read(msr), c.want);
    }
}

TEST(CMsrData, credit_card_message_fills_the_record_and_no_data_track_leaves_it)
{
    platform::ManualClock clock(1000);
    // The manual clock is installed only while bytes are fed and removed before any ASSERT can
    // return early, so no later test runs with it.
    platform::SetClock(&clock);
    CData data;
    const std::string bytes = "\x0e\x02" "C\x11" + kTrack1 + "\rR\x03\x0f";
    int done = 0;
    for (char c : bytes)
        done = data.AddByte(static_cast<uint8_t>(c));
    platform::SetClock(nullptr);
    ASSERT_EQ(done, 1);
    EXPECT_EQ(data.GetLine(1), "No Data Received");
    EXPECT_EQ(data.MsrData().GetPrimaryAccountNumber(), "4111111111111111");
    EXPECT_EQ(data.MsrData().GetExpiryDate(), "2512");
    EXPECT_EQ(data.MsrData().GetSurname(), "DOE");
}

// The expiry YYMM becomes the last day of its month, and February follows leap years: 2402 gives
// 29, 2502 gives 28, and 0002 with form 4 gives 29022000, since 00 reads as 2000. Form 11 gives
// the year alone, with 91 read as 1991. A month outside 1 to 12, or non-digits, gives nullopt.
TEST(CMsrData, expiry_is_the_last_day_of_its_month)
{
    struct Case {
        std::string expiry;
        int form;
        char separator;
        std::optional<std::string> want;
    } cases[] = {
        {"2402", 0, 0, "240229"},      {"2502", 0, 0, "250228"},    {"0002", 4, 0, "29022000"},
        {"2504", 1, '/', "30/04/25"},  {"2512", 3, '-', "31-DEC-25"}, {"9112", 11, 0, "1991"},
        {"2513", 0, 0, std::nullopt},  {"2500", 0, 0, std::nullopt}, {"25AB", 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        CMsrData msr;
        // The track 2 text puts the four characters under test in the expiry position, followed by
        // service code 101.
        msr.Parse("", ";4111=" + c.expiry + "101");
        EXPECT_EQ(msr.FormatExpiry(c.form, c.separator), c.want) << c.expiry;
    }
    // An expiry shorter than four characters, or a record never parsed, gives an empty string
    // rather than nullopt.
    CMsrData shortDate;
    shortDate.Parse("", "4111=25");
    EXPECT_EQ(shortDate.FormatExpiry(0, 0), std::optional<std::string>(""));
    CMsrData none;
    EXPECT_EQ(none.FormatExpiry(0, 0), std::optional<std::string>(""));
}

TEST(CBarcodeData, iata_sample_pass_parses_into_its_first_leg)
{
    CBarcodeData pass;
    // Flight 0834 loses its leading zero, seat 001A becomes 1A and sequence 0025 becomes 25, while
    // the flight date stays the raw day of year 326. FormatGivenNames(2, '/') adds the separator
    // after LUC.
    ASSERT_EQ(pass.Parse(Raw(kPass)), 1);
    EXPECT_EQ(pass.GetFullName(), "DESMARAIS/LUC");
    EXPECT_EQ(pass.GetSurname(), "DESMARAIS");
    EXPECT_EQ(pass.GetGivenNames(), "LUC");
    EXPECT_EQ(pass.GetTitle(), "");
    EXPECT_EQ(pass.GetFrom(), "YUL");
    EXPECT_EQ(pass.GetTo(), "FRA");
    EXPECT_EQ(pass.GetCarrier(), "AC");
    EXPECT_EQ(pass.GetFlightNumber(), "834");
    EXPECT_EQ(pass.GetFlightDate(), "326");
    EXPECT_EQ(pass.GetSeat(), "1A");
    EXPECT_EQ(pass.GetSequenceNumber(), "25");
    EXPECT_EQ(pass.FormatSurname(0, '<'), "DESMARAIS");
    EXPECT_EQ(pass.FormatGivenNames(2, '/'), "LUC/");

    // Lower case is raised, and a carrier loses trailing zeros too.
    CBarcodeData lower;
    // The 27-byte replacement covers the same span from offset 30 as the original
    // route-to-sequence text, so the fields after it do not move.
    ASSERT_EQ(lower.Parse(Raw(PassWith(30, "yulfrab600834 326j001a0025 "))), 1);
    EXPECT_EQ(lower.GetFrom(), "YUL");
    EXPECT_EQ(lower.GetCarrier(), "B6");
    EXPECT_EQ(lower.GetSeat(), "1A");
}

// A slash splits surname from given names, and a trailing MR, MRS or MISS comes off the given
// names with or without a space. Without a slash, a space splits the name, and a lone word becomes
// the given names. A slash with nothing after it keeps the whole DOE/ as given names.
TEST(CBarcodeData, names_split_and_titles_come_off_the_given_names)
{
    struct Case {
        std::string name; // the 20-character name field, space-filled
        std::string surname, given, title;
    } cases[] = {
        {"DOE/JOHNMR", "DOE", "JOHN", "MR"},
        {"DOE/JANEMRS", "DOE", "JANE", "MRS"},
        {"DOE/JANEMISS", "DOE", "JANE", "MISS"},
        {"HASSAN/AMR", "HASSAN", "A", "MR"},
        {"DOE/JOHN MR", "DOE", "JOHN", "MR"},
        {"DOE JOHN", "DOE", "JOHN", ""},
        {"MADONNA", "", "MADONNA", ""},
        {"DOE/", "", "DOE/", ""},
        {"DOE/MR", "DOE", "", "MR"},
    };
    for (const Case& c : cases) {
        CBarcodeData pass;
        // Padding to 20 characters keeps the fields from offset 22 on at their places.
        ASSERT_EQ(pass.Parse(Raw(PassWith(2, c.name + std::string(20 - c.name.size(), ' ')))), 1) << c.name;
        EXPECT_EQ(pass.GetSurname(), c.surname) << c.name;
        EXPECT_EQ(pass.GetGivenNames(), c.given) << c.name;
        EXPECT_EQ(pass.GetTitle(), c.title) << c.name;
    }
}

// Parse returns 0 for a message shorter than 60 bytes (59 fails, 60 passes), for a wrong format
// code or leg count, for a name whose second character is '1', for a name of one or no characters,
// and for empty or partial frames.
TEST(CBarcodeData, other_layouts_and_short_data_fill_nothing)
{
    const std::string raws[] = {
        Raw(kPass).substr(0, 59),                 // 59 bytes
        Raw(PassWith(0, "X")),                    // format code
        Raw(PassWith(1, "A")),                    // number of legs
        Raw(PassWith(2, "D1" + std::string(18, ' '))), // second name character
        Raw(PassWith(2, "D" + std::string(19, ' '))),  // a name of one character
        Raw(PassWith(2, std::string(20, ' '))),        // no name
        "", "\x1e", "\x1e\x02", "\x1e\x02" "6M1",
    };
    for (const std::string& raw : raws) {
        CBarcodeData pass;
        // Parsing the good pass first shows that a failed Parse empties the fields left by an
        // earlier success.
        pass.Parse(Raw(kPass));
        EXPECT_EQ(pass.Parse(raw), 0);
        EXPECT_EQ(pass.GetFullName(), "");
        EXPECT_EQ(pass.GetFlightNumber(), "");
        EXPECT_EQ(pass.GetSurname(), "");
        EXPECT_EQ(pass.GetGivenNames(), "");
    }
    CBarcodeData pass;
    EXPECT_EQ(pass.Parse(Raw(kPass).substr(0, 60)), 1);
}

// The flight date is a day of today's year. Day 326 is 22 November in 2026 but 21 November in leap
// 2024, and day 60 is 1 March or 29 February. Day 366 of 2026 rolls into 1 January 2027.
TEST(CBarcodeData, flight_date_is_a_day_of_the_current_year)
{
    struct Case {
        int year;
        std::string day;
        int form;
        char separator;
        std::string want;
    } cases[] = {
        {2026, "326", 4, 0, "22112026"}, {2024, "326", 4, 0, "21112024"}, {2026, "326", 3, '-', "22-NOV-26"},
        {2026, "1", 6, '-', "2026-01-01"}, {2026, "366", 4, 0, "01012027"}, {2026, "60", 1, '/', "01/03/26"},
        {2024, "60", 1, '/', "29/02/24"},
    };
    for (const Case& c : cases) {
        CalendarSetToday(CalendarDate {c.year, 6, 15});
        CBarcodeData pass;
        // Days are zero-padded to the three-digit field, e.g. "1" becomes "001".
        ASSERT_EQ(pass.Parse(Raw(PassWith(44, std::string(3 - c.day.size(), '0') + c.day))), 1);
        EXPECT_EQ(pass.FormatFlightDate(c.form, c.separator), c.want) << c.year << " " << c.day;
    }
    CalendarSetToday(std::nullopt);

    CBarcodeData none;
    EXPECT_EQ(none.FormatFlightDate(4, 0), "");
    CBarcodeData zero; // "000" trims to nothing
    ASSERT_EQ(zero.Parse(Raw(PassWith(44, "000"))), 1);
    EXPECT_EQ(zero.FormatFlightDate(4, 0), "");
    CBarcodeData letters;
    // A day holding a non-digit gives an empty result rather than a date.
    ASSERT_EQ(letters.Parse(Raw(PassWith(44, "3X6"))), 1);
    EXPECT_EQ(letters.FormatFlightDate(4, 0), "");
}
