// The chip read replays the worked example of ICAO 9303 Part 11 Appendix D
// byte for byte through a scripted card, with the example's random numbers.
#include "RFID.h"
#include "ScriptedTransport.h"

#include "Clock.h"

#include <gtest/gtest.h>

using namespace epassport;
using epassport::testing::FixedRandom;
using epassport::testing::Hex;
using epassport::testing::ScriptedTransport;
using epassport::testing::ScriptStep;

namespace {

const ChipMrz kSpecimen{"L898902C<3", "6908061", "9406236"};

std::vector<ScriptStep> AppendixDScript()
{
    return {
        {"00A4040C07A0000002471001", "9000"},
        {"0084000008", "4608F919887022129000"},
        {"0082000028"
         "72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2"
         "5F1448EEA8AD90A7"
         "28",
         "46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F2F2D235D074D74499000"},
        {"0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800", "990290008E08FA855A5D4C50A8ED9000"},
        {"0CB000000D9701048E08ED6705417E96BA5500", "8709019FF0EC34F9922651990290008E08AD55CC17140B2DED9000"},
        // EF.COM whole (22 bytes) from offset 0, computed with an independent
        // implementation from the example's session keys.
        {"0CB000000D9701168E0881D0DC41F112C00A00",
         "87190129DB515DFABD81FA28DAAB76505C1CE2774BB47FEF3BB9E9990290008E08A59350E1BBBA1D999000"},
    };
}

struct ExchangeFixture : ::testing::Test {
    RFID reader;
    std::vector<std::string> log;

    void SetUp() override
    {
        reader.SetRandomSource(FixedRandom{Hex("781723860C06C2260B795240CB7049B01C19B33E32804F0B")});
        reader.SetLogHook([this](ChipLogKind, const std::string& line) { log.push_back(line); });
        reader.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), 8000));
        reader.dataGroupMask = 0;
    }
};

} // namespace

TEST_F(ExchangeFixture, appendix_d_exchange_is_reproduced_byte_for_byte)
{
    ScriptedTransport card(AppendixDScript());
    EXPECT_EQ(reader.ReadCardData(card, kSpecimen), 1);
    EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
    EXPECT_EQ(card.StepsUsed(), 6u);
    const GroupRecord& com = reader.groups[RFID::kEfComRecord];
    EXPECT_EQ(com.readComplete, 1);
    EXPECT_EQ(com.data, Hex("60145F0104303130365F36063034303030305C026175"));
    EXPECT_EQ(reader.groups[1].presentInEfCom, 1);
    EXPECT_EQ(reader.groups[2].presentInEfCom, 1);
    EXPECT_EQ(reader.groups[3].presentInEfCom, 0);
    EXPECT_EQ(reader.ReadDeadline(), 0u);
}

TEST_F(ExchangeFixture, log_carries_no_key_material_or_mrz)
{
    ScriptedTransport card(AppendixDScript());
    reader.dataGroupMask = 2; // DG2 is listed but its answers are not scripted
    reader.ReadCardData(card, kSpecimen);
    ASSERT_FALSE(log.empty());
    for (const std::string& line : log) {
        for (const char* secret : {"L898902C", "690806", "940623", "4608F9", "781723", "0B7952", "979EC1",
                                   "F1CB1F", "AB94FD", "7962D9", "239AB9"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

TEST_F(ExchangeFixture, authentication_failures_end_the_read_plain_or_under_the_document_keys)
{
    const std::string ea = AppendixDScript()[2].command;
    struct Case {
        const char* name;
        std::vector<ScriptStep> bac; // GET CHALLENGE and what follows
        bool secure;                 // the next command is protected
    };
    const Case cases[] = {
        {"challenge refused", {{"0084000008", "6D00"}}, false},
        {"challenge 9000 without data", {{"0084000008", "9000"}}, false},
        {"challenge too short", {{"0084000008", "46089000"}}, false},
        {"authenticate refused", {{"0084000008", "4608F919887022129000"}, {ea, "6300"}}, false},
        // An answer that the chip's status word accepts but that does not
        // verify: secure messaging stays on, so nothing is read plain.
        {"authenticate MAC wrong",
         {{"0084000008", "4608F919887022129000"},
          {ea, "46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F2F2D235D074D74489000"}},
         true},
        {"authenticate answer short",
         {{"0084000008", "4608F919887022129000"},
          {ea, "46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F9000"}},
         true},
    };
    for (const Case& c : cases) {
        std::vector<ScriptStep> steps = {{"00A4040C07A0000002471001", "9000"}};
        steps.insert(steps.end(), c.bac.begin(), c.bac.end());
        // The chip refuses the SELECT of EF.COM, plain or protected: the read
        // ends cleanly.
        steps.push_back({c.secure ? "" : "00A4020C02011E", c.secure ? "6988" : "6982"});
        RFID r;
        r.SetRandomSource(FixedRandom{Hex("781723860C06C2260B795240CB7049B01C19B33E32804F0B")});
        ScriptedTransport card(steps);
        EXPECT_EQ(r.ReadCardData(card, kSpecimen), 0) << c.name;
        EXPECT_TRUE(card.mismatches.empty()) << c.name << ": " << card.mismatches.front();
        EXPECT_EQ(card.StepsUsed(), steps.size()) << c.name;
        if (c.secure)
            EXPECT_EQ(card.sentCommands.back().substr(0, 10), "0CA4020C15") << c.name;
    }
}

TEST_F(ExchangeFixture, plain_chip_is_read_with_open_ended_read_binary)
{
    // A chip without access control: EF.COM of 22 bytes, read plain; each
    // READ BINARY asks for up to 256 bytes.
    ScriptedTransport card({
        {"00A4040C07A0000002471001", "9000"},
        {"0084000008", "6D00"},
        {"00A4020C02011E", "9000"},
        {"00B0000000", "60145F0104303130365F36063034303030305C0261756282"},
        {"00B0000000", "60145F0104303130365F36063034303030305C0261756282"},
    });
    EXPECT_EQ(reader.ReadCardData(card, kSpecimen), 1);
    EXPECT_TRUE(card.mismatches.empty()) << card.mismatches.front();
    EXPECT_EQ(reader.groups[RFID::kEfComRecord].readComplete, 1);
}

TEST_F(ExchangeFixture, select_failing_in_both_forms_ends_the_read)
{
    ScriptedTransport card({
        {"00A4040C07A0000002471001", "", 0x80100069},
        {"00A4040007A000000247100100", "", 0x80100069},
    });
    EXPECT_EQ(reader.ReadCardData(card, kSpecimen), 0);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("GEC::\"Select FileIndex\" Failed. The card has been removed"), std::string::npos)
        << log.back();
}
