// The simulated chip answers the worked example of ICAO 9303 Part 11
// Appendix D byte for byte with its own cryptography, refuses what a chip
// refuses, and carries the specimen's files.
#include "ChipCard.h"
#include "ChipFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace chipsim;

namespace {

// Reads two hex digits at a time, so "0A4" gives only {0x0A} and an empty string gives no bytes.
// std::stoul throws on a pair that is not hex, which fails the test.
Bytes Hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// RND.ICC, then K.ICC of the example.
ChipCard::Random ExampleRandom()
{
    // The buffer and the read position both sit behind shared pointers, so every copy of the
    // returned callable draws from the same cursor: the first request takes the first n bytes, and
    // the next one continues after them.
    auto bytes = std::make_shared<Bytes>(Hex("4608F919887022120B4F80323EB3191CB04970CB4052790B"));
    auto pos = std::make_shared<size_t>(0);
    return [bytes, pos](uint8_t* out, size_t n) {
        // A request beyond the 24 bytes fails the test and returns before copying, leaving out
        // untouched.
        ASSERT_LE(*pos + n, bytes->size());
        memcpy(out, bytes->data() + *pos, n);
        *pos += n;
    };
}

const char* kSelectApp = "00A4040C07A0000002471001";
const char* kExternalAuthenticate = "0082000028"
                                    "72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2"
                                    "5F1448EEA8AD90A728";

// The weights repeat 7, 3, 1 over the characters; digits count as themselves, A to Z as 10 to 35,
// and anything else, such as '<', as 0. For "123": 1·7 + 2·3 + 3·1 = 16, so the check digit is 6.
int CheckDigit(const std::string& s)
{
    static const int weights[3] = {7, 3, 1};
    int sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0;
        sum += v * weights[i % 3];
    }
    return sum % 10;
}

} // namespace

TEST(ChipCard, answers_the_appendix_d_exchange_byte_for_byte)
{
    // Default faults and the fixed random stream make every answer reproducible, so each step is
    // compared whole.
    ChipCard card({}, ExampleRandom());
    card.PowerOn();
    struct Step {
        const char* command;
        const char* answer;
    };
    const Step steps[] = {
        {kSelectApp, "9000"},
        {"0084000008", "4608F919887022129000"},
        {kExternalAuthenticate,
         "46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F2F2D235D074D74499000"},
        {"0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800", "990290008E08FA855A5D4C50A8ED9000"},
        {"0CB000000D9701048E08ED6705417E96BA5500", "8709019FF0EC34F9922651990290008E08AD55CC17140B2DED9000"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(card.Process(Hex(s.command)), Hex(s.answer)) << s.command;
    // Exactly one successful authentication is counted for the whole exchange.
    EXPECT_EQ(card.Authentications(), 1);
}

TEST(ChipCard, refuses_what_a_chip_refuses)
{
    struct Case {
        const char* name;
        ChipFaults faults;
        std::vector<std::pair<std::string, std::string>> steps; // command, answer
    };
    ChipFaults wrongKey;
    wrongKey.wrongKey = true;
    // The fixed random stream gives the same challenge answer in every case.
    const std::string challenge = "4608F919887022129000";
    const Case cases[] = {
        {"challenge before the application", {}, {{"0084000008", "6985"}}},
        {"file before access control", {}, {{kSelectApp, "9000"}, {"00A4020C02011E", "6982"}}},
        {"wrong document keys", wrongKey,
         {{kSelectApp, "9000"}, {"0084000008", challenge}, {kExternalAuthenticate, "6300"}}},
        {"authenticate without challenge", {}, {{kSelectApp, "9000"}, {kExternalAuthenticate, "6985"}}},
        {"protected command with a wrong MAC", {},
         {{kSelectApp, "9000"},
          {"0084000008", challenge},
          {kExternalAuthenticate, ""},
          {"0CA4020C158709016375432908C044F68E08BF8B92D635FF24F900", "6988"},
          // The session is gone: the right command is refused too.
          {"0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800", "6988"}}},
        {"plain command inside the session", {},
         {{kSelectApp, "9000"}, {"0084000008", challenge}, {kExternalAuthenticate, ""}, {"00A4020C02011E", "6987"}}},
        {"malformed length", {}, {{"00A4040C08A0000002471001", "6700"}}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh card, so a session or selection from one case never reaches the
        // next.
        ChipCard card(c.faults, ExampleRandom());
        card.PowerOn();
        for (const auto& [command, answer] : c.steps) {
            const Bytes got = card.Process(Hex(command));
            // An empty answer marks a step that only moves the card into the next state; its reply
            // is not compared.
            if (!answer.empty()) {
                EXPECT_EQ(got, Hex(answer)) << c.name << ": " << command;
            }
        }
    }
}

TEST(ChipCard, carries_the_specimen_files)
{
    ChipCard card;
    const auto& files = card.Files();
    // Counting first means a missing file fails here instead of at() throwing.
    ASSERT_EQ(files.count(0x011E), 1u);
    EXPECT_EQ(files.at(0x011E), Hex("60145F0104303130375F36063034303030305C026175"));

    const std::string line1 = kSpecimenMrzLine1;
    const std::string line2 = kSpecimenMrzLine2;
    ASSERT_EQ(line1.size(), 44u);
    ASSERT_EQ(line2.size(), 44u);
    // Each of the four fields of line2 is checked against the digit that follows it, and position
    // 43 against characters 0–9, 13–19 and 21–42 together. This checks the constants themselves
    // before the file built from them is compared.
    EXPECT_EQ(CheckDigit(line2.substr(0, 9)), line2[9] - '0');
    EXPECT_EQ(CheckDigit(line2.substr(13, 6)), line2[19] - '0');
    EXPECT_EQ(CheckDigit(line2.substr(21, 6)), line2[27] - '0');
    EXPECT_EQ(CheckDigit(line2.substr(28, 14)), line2[42] - '0');
    EXPECT_EQ(CheckDigit(line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22)), line2[43] - '0');
    // The expected file is the five given bytes followed by both lines as ASCII.
    Bytes dg1 = Hex("615B5F1F58");
    dg1.insert(dg1.end(), line1.begin(), line1.end());
    dg1.insert(dg1.end(), line2.begin(), line2.end());
    EXPECT_EQ(files.at(0x0101), dg1);

    const Bytes& dg2 = files.at(0x0102);
    ASSERT_GT(dg2.size(), 448u); // several blocks of 224
    EXPECT_EQ(dg2[0], 0x75);
    EXPECT_EQ(files.at(0x011D)[0], 0x77);
    EXPECT_EQ(files.count(0x0103), 0u);

    ChipFaults large;
    large.largeFile = true;
    // With largeFile set, the same file grows past 0x8000 bytes.
    ChipCard big(large);
    EXPECT_GT(big.Files().at(0x0102).size(), 0x8000u);
}
