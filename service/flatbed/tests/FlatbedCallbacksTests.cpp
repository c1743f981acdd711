// The flatbed's events as a serial reader's byte streams: what reaches the
// data queue (or, in pass-through, the host port) for every kind of event,
// with the chip's data group 1 in every MRZ size and hostile bodies.
#include "FlatbedCallbacks.h"

#include "CData.h"
#include "FakeManagerHost.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using common::testing::CountOf;
using common::testing::ServiceLogText;
using common::testing::SetUpServiceLog;
using namespace std::string_literals;

namespace {

// The framing bytes of the serial reader's streams, as listed in FlatbedCallbacks.h.
const std::string STX = "\x02", ETX = "\x03", CR = "\r", FS = "\x1c", GS = "\x1d", RS = "\x1e", US = "\x1f";
// Lead-in bytes of the chip streams: 0x81 for a data group 1, 0x82 for a Hong Kong identity card.
const std::string kLead81 = "\x81", kLead82 = "\x82";

// The specimens of ICAO Doc 9303: passport (TD3), card (TD1), TD2.
const std::string kTd3[2] = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                             "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
// TD1 has three lines of 30, TD2 two of 36, and the identity card three of 30.
const std::string kTd1[3] = {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
                             "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
const std::string kTd2[2] = {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"};
const std::string kHkid[3] = {"C<A123456<<<2512312<8001012<<<", "<<<<<<<<<<<<CHAN<<TAI<MAN<<<<<",
                              "M<<<<<<<<<<<<<<<<<<<<<<<<<<<<<"};

// Concatenates the parts in order, to spell out an expected stream.
std::string Join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const auto& p : parts)
        out += p;
    return out;
}

// Builds a data group: byte 0x61, the given second byte, 0x5F 0x1F, the given length byte, then
// the MRZ. The second and length bytes are what the header checks compare.
std::string Dg1(uint8_t second, uint8_t length, const std::string& mrz)
{
    return "\x61"s + static_cast<char>(second) + "\x5f\x1f"s + static_cast<char>(length) + mrz;
}

class FlatbedCallbacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Time stands still: no gap between two bytes discards a message.
        platform::SetClock(&m_clock);
        ASSERT_TRUE(SetUpServiceLog(1, 3));
    }
    // Restores the real clock so later tests see time move.
    void TearDown() override { platform::SetClock(nullptr); }

    std::string Log() const { return ServiceLogText(); }
    // Expects exactly one message. On an empty queue it returns a static empty CData, so the
    // caller's checks fail instead of reading through a dangling reference.
    CData& Only()
    {
        EXPECT_EQ(host.queue.size(), 1u);
        static CData none;
        return host.queue.empty() ? none : *host.queue.front();
    }

    platform::testing::TempRoot m_root;
    platform::ManualClock m_clock {1000};
    FakeManagerHost host;
};

} // namespace

TEST_F(FlatbedCallbacks, an_mrz_becomes_the_ocr_message_of_a_serial_reader)
{
    // Each LF becomes CR in the stream, and the message is parsed as a passport MRZ.
    HandleMRZCallback(&host, kTd3[0] + "\n" + kTd3[1] + "\n");
    CData& m = Only();
    EXPECT_EQ(m.GetRaw(), FS + STX + kTd3[0] + CR + kTd3[1] + CR + ETX + GS);
    EXPECT_EQ(m.GetDataKind(), CData::kDataOcrPassport);
    ASSERT_EQ(m.GetLineCount(), 2);
    EXPECT_EQ(m.OcrData().GetSurname(), "ERIKSSON");
    EXPECT_EQ(m.OcrData().GetDocumentNumber(), "L898902C3");
}

TEST_F(FlatbedCallbacks, bytes_after_a_complete_message_start_a_new_one_and_an_unfinished_one_is_dropped)
{
    // The text itself closes one message; what follows it is no message.
    HandleMRZCallback(&host, "AB" + ETX + GS + "x");
    CData& m = Only();
    EXPECT_EQ(m.GetRaw(), FS + STX + "AB" + ETX + GS);
}

TEST_F(FlatbedCallbacks, in_pass_through_the_mrz_and_the_chip_go_straight_to_the_host_but_barcodes_do_not)
{
    // In pass-through, the MRZ and chip streams are written straight to the host port and nothing
    // is queued.
    host.passThru = true;
    HandleMRZCallback(&host, "ABC\n");
    const std::string dg1 = Dg1(0x5B, 88, kTd3[0] + kTd3[1]);
    HandleRFIDCallback(&host, dg1, 1);
    const std::vector<uint8_t> bytes = host.HostBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              FS + STX + "ABC" + CR + ETX + GS + kLead81 + STX + kTd3[0] + CR + kTd3[1] + CR + ETX + GS);
    EXPECT_TRUE(host.queue.empty());

    HandleBarcodeCallback(&host, "7QR");
    EXPECT_EQ(Only().GetRaw(), RS + STX + "7QR" + CR + ETX + US);
}

TEST_F(FlatbedCallbacks, a_bad_decode_is_one_line_of_stars_with_an_empty_mrz_record)
{
    // The body is already the 30 stars and CR. The message keeps them as one line, but its MRZ
    // record has no rows, so row 0 reads empty.
    HandleBadDecodeCallback(&host, std::string(30, '*') + CR);
    CData& m = Only();
    EXPECT_EQ(m.GetRaw(), FS + STX + std::string(30, '*') + CR + ETX + GS);
    EXPECT_EQ(m.GetKind(), CData::kKindOcr);
    EXPECT_EQ(m.GetSubkind(), '0');
    ASSERT_EQ(m.GetLineCount(), 1);
    EXPECT_EQ(m.GetLine(0), std::string(30, '*'));
    EXPECT_EQ(m.OcrData().GetRowCount(), 0);
    EXPECT_EQ(m.OcrData().GetRow(0), "");
    EXPECT_EQ(CountOf(Log(), "HandleBadDecodeCallback::Fired"), 1u);
}

TEST_F(FlatbedCallbacks, every_barcode_reaches_the_queue_whole_whatever_bytes_its_text_holds)
{
    const std::string cases[] = {
        "5M1ERIKSSON/ANNA",
        "7QR" + ETX + "text",               // an ETX inside once ended the message early
        "7QR" + ETX + US + "after",         // ... and a US after it completed a broken one
        "7QR" + ETX + FS + STX + "x" + CR,  // ... and an FS made it an OCR message
        "7" + std::string(3000, 'D'),       // a dense 2-D code
        "7",                                // a code without text
    };
    // Whatever the text holds, each body becomes one whole message. Its line code is the body's
    // first byte, the code character, even when the body is that byte alone.
    for (const std::string& body : cases) {
        host.queue.clear();
        HandleBarcodeCallback(&host, body);
        ASSERT_EQ(host.queue.size(), 1u) << body;
        const CData& m = *host.queue.front();
        EXPECT_EQ(m.GetRaw(), RS + STX + body + CR + ETX + US) << body;
        EXPECT_EQ(m.GetDataKind(), CData::kDataBarcode) << body;
        EXPECT_EQ(m.GetLineCode(0), static_cast<uint8_t>(body[0])) << body;
    }
}

TEST_F(FlatbedCallbacks, an_empty_barcode_is_logged_and_ignored)
{
    // An empty body logs the exception and queues nothing.
    HandleBarcodeCallback(&host, "");
    EXPECT_TRUE(host.queue.empty());
    EXPECT_EQ(CountOf(Log(), "HandleBarcodeCallback::ERROR - InputManager:Exception:"), 1u);
}

TEST_F(FlatbedCallbacks, a_data_group_1_goes_as_one_line_unless_it_is_a_passport_and_a_foreign_header_is_logged)
{
    // The line logged when the header's second byte is 0x5B rather than 0x5D.
    const std::string k5b = "Failed Validating ICAO header - Expected: 0x5d - Received: 0x5b - Continuing";
    struct Case {
        const char* name;
        std::string body;
        int group;
        std::string fed;        // what the framing sees, lead-in first
        uint8_t kind;
        std::vector<std::string> lines;
        std::vector<std::string> logged;  // the mismatch lines
    };
    // Only the 88-byte passport MRZ is split into two CR-ended lines. The visa of the same size,
    // the 89-byte one, TD1, TD2 and the unknown size each go as one line. Group 20 gets the 0x82
    // lead-in and three lines only with a 0x61 header; with 0x60 it is handled like group 1. In
    // the last case, the inner ETX ends a line but not the message.
    const Case cases[] = {
        {"passport, genuine header", Dg1(0x5B, 88, kTd3[0] + kTd3[1]), 1,
         Join({kLead81, STX, kTd3[0], CR, kTd3[1], CR, ETX, GS}), CData::kKindRfid, {kTd3[0], kTd3[1]}, {k5b}},
        {"passport, 5D header", Dg1(0x5D, 88, kTd3[0] + kTd3[1]), 1,
         Join({kLead81, STX, kTd3[0], CR, kTd3[1], CR, ETX, GS}), CData::kKindRfid, {kTd3[0], kTd3[1]}, {}},
        {"visa of passport size", Dg1(0x5B, 88, "V" + kTd3[0].substr(1) + kTd3[1]), 1,
         Join({kLead81, STX, "V", kTd3[0].substr(1), kTd3[1], ETX, GS}), CData::kKindRfid,
         {"V" + kTd3[0].substr(1) + kTd3[1]}, {k5b}},
        {"card (TD1)", Dg1(0x5D, 90, kTd1[0] + kTd1[1] + kTd1[2]), 1,
         Join({kLead81, STX, kTd1[0], kTd1[1], kTd1[2], ETX, GS}), CData::kKindRfid, {kTd1[0] + kTd1[1] + kTd1[2]},
         {}},
        {"TD2", Dg1(0x4B, 72, kTd2[0] + kTd2[1]), 1, Join({kLead81, STX, kTd2[0], kTd2[1], ETX, GS}),
         CData::kKindRfid, {kTd2[0] + kTd2[1]},
         {"Failed Validating ICAO header - Expected: 0x5d - Received: 0x4b - Continuing"}},
        {"length byte wrong", Dg1(0x5B, 0x50, kTd3[0] + kTd3[1]), 1,
         Join({kLead81, STX, kTd3[0], CR, kTd3[1], CR, ETX, GS}), CData::kKindRfid, {kTd3[0], kTd3[1]},
         {k5b, "Failed Validating ICAO data length - Expected: 0x5a - Received: 0x50 - Continuing"}},
        {"passport one byte longer", Dg1(0x5D, 89, kTd3[0] + kTd3[1] + "<"), 1,
         Join({kLead81, STX, kTd3[0], kTd3[1], "<", ETX, GS}), CData::kKindRfid, {kTd3[0] + kTd3[1] + "<"}, {}},
        {"no known size", Dg1(0x5D, 10, "ABCDEFGHIJ"), 1, Join({kLead81, STX, "ABCDEFGHIJ", ETX, GS}),
         CData::kKindRfid, {"ABCDEFGHIJ"}, {}},
        {"Hong Kong identity card", Dg1(0x5D, 0x5A, kHkid[0] + kHkid[1] + kHkid[2]), 20,
         Join({kLead82, STX, kHkid[0], CR, kHkid[1], CR, kHkid[2], CR, ETX, GS}), CData::kKindRfidHkid,
         {kHkid[0], kHkid[1], kHkid[2]}, {}},
        {"card group with a foreign header", "\x60\x5D\x5F\x1F\x5A"s + kHkid[0] + kHkid[1] + kHkid[2], 20,
         Join({kLead81, STX, kHkid[0], kHkid[1], kHkid[2], ETX, GS}), CData::kKindRfid,
         {kHkid[0] + kHkid[1] + kHkid[2]}, {"Expected: 0x61 - Received: 0x60"}},
        // Only the closing ETX ends the message, however near the end
        // another one stands.
        {"ETX and GS inside the data", Dg1(0x5D, 88, kTd3[0] + kTd3[1].substr(0, 41) + ETX + GS + "0"), 1,
         Join({kLead81, STX, kTd3[0], CR, kTd3[1].substr(0, 41), ETX, GS, "0", CR, ETX, GS}), CData::kKindRfid,
         {kTd3[0], kTd3[1].substr(0, 41), GS + "0"}, {}},
    };
    for (const Case& c : cases) {
        host.queue.clear();
        // Only the log written by this case is searched, so each case's mismatch lines are counted
        // alone.
        const size_t logBefore = Log().size();
        HandleRFIDCallback(&host, c.body, c.group);
        const std::string logged = Log().substr(logBefore);
        EXPECT_EQ(CountOf(logged, "Failed Validating"), c.logged.size()) << c.name;
        for (const std::string& line : c.logged)
            EXPECT_EQ(CountOf(logged, line), 1u) << c.name << ": " << line;
        ASSERT_EQ(host.queue.size(), 1u) << c.name;
        const CData& m = *host.queue.front();
        // The host sees the lead-in as FS.
        EXPECT_EQ(m.GetRaw(), FS + c.fed.substr(1)) << c.name;
        EXPECT_EQ(m.GetSita(), c.fed) << c.name;
        EXPECT_EQ(m.GetKind(), c.kind) << c.name;
        EXPECT_EQ(m.GetDataKind(), CData::kDataRfid) << c.name;
        // The stored header is the body's first five bytes, whatever their values.
        EXPECT_EQ(m.GetRfidHeader(), c.body.substr(0, 5)) << c.name;
        ASSERT_EQ(m.GetLineCount(), static_cast<int>(c.lines.size())) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(m.GetLine(static_cast<int>(i)), c.lines[i]) << c.name << " line " << i;
    }
}

TEST_F(FlatbedCallbacks, a_passport_group_fills_the_mrz_record_as_the_serial_read_does)
{
    // The chip's group and the optical read of the same passport give the same raw text, subkind
    // and parsed fields.
    HandleRFIDCallback(&host, Dg1(0x5B, 88, kTd3[0] + kTd3[1]), 1);
    HandleMRZCallback(&host, kTd3[0] + "\n" + kTd3[1] + "\n");
    ASSERT_EQ(host.queue.size(), 2u);
    const CData& chip = *host.queue[0];
    const CData& ocr = *host.queue[1];
    EXPECT_EQ(chip.GetRaw(), ocr.GetRaw());
    EXPECT_EQ(chip.GetSubkind(), '0');
    EXPECT_EQ(chip.OcrData().GetSurname(), ocr.OcrData().GetSurname());
    EXPECT_EQ(chip.OcrData().GetDocumentNumber(), "L898902C3");
}

TEST_F(FlatbedCallbacks, other_groups_short_groups_and_a_missing_service_make_no_message)
{
    const std::string passport = Dg1(0x5B, 88, kTd3[0] + kTd3[1]);
    // Groups 2 and 15 are dropped silently. The four-byte group 1 and the empty group 20 each log
    // an exception, which makes two.
    HandleRFIDCallback(&host, passport, 2);
    HandleRFIDCallback(&host, passport, 15);
    HandleRFIDCallback(&host, "\x61\x5B\x5F\x1F", 1);
    HandleRFIDCallback(&host, "", 20);
    EXPECT_TRUE(host.queue.empty());
    EXPECT_EQ(CountOf(Log(), "HandleRFIDCallback::ERROR - InputManager:Exception:"), 2u);

    // Without a host, each handler only logs its own "unable to process" line.
    HandleMRZCallback(nullptr, "X");
    HandleBadDecodeCallback(nullptr, "X");
    HandleBarcodeCallback(nullptr, "X");
    HandleRFIDCallback(nullptr, passport, 1);
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "HandleMRZCallback::ERROR - Flatbed unable to process\n"), 1u);
    EXPECT_EQ(CountOf(log, "HandleBadDecodeCallback::ERROR - Flatbed unable to process BadDecodeCallback\n"), 1u);
    EXPECT_EQ(CountOf(log, "HandleBarcodeCallback::ERROR - Flatbed unable to process barcode\n"), 1u);
    EXPECT_EQ(CountOf(log, "HandleRFIDCallback::ERROR - Flatbed unable to process\n"), 1u);
}
