// Basic Access Control and secure messaging against the worked example of
// ICAO 9303 Part 11 Appendix D, and the primitives and refusals around it.
#include "BacContext.h"
#include "BacCrypto.h"
#include "BerLength.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <memory>

using namespace epassport;
using epassport::testing::FixedRandom;
using epassport::testing::Hex;
using epassport::testing::ToHex;

namespace {

// The chip's challenge. FixedRandom is fed RND.IFD followed by K.IFD, 24 bytes in all, which
// BuildMutualAuthenticate consumes.
const char* kRndIcc = "4608F91988702212";
const char* kRndIfd = "781723860C06C226";
const char* kKIfd = "0B795240CB7049B01C19B33E32804F0B";
// The chip's answer to EXTERNAL AUTHENTICATE: E_ICC, M_ICC, 9000.
const char* kAuthAnswer = "46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F"
                          "2F2D235D074D7449"
                          "9000";

// Runs the whole BAC exchange of the example and returns a context holding the session keys and
// SSC, ready for protected commands.
std::unique_ptr<BacContext> Authenticated()
{
    auto bac = std::make_unique<BacContext>(FixedRandom{Hex(std::string(kRndIfd) + kKIfd)});
    bac->ComputeKeySeed("L898902C<3", "6908061", "9406236");
    EXPECT_EQ(bac->DeriveKeys(), 1);
    std::vector<uint8_t> command;
    EXPECT_EQ(bac->BuildMutualAuthenticate(Hex(kRndIcc).data(), command), 1);
    std::vector<uint8_t> answer = Hex(kAuthAnswer);
    size_t n = answer.size();
    // A null SSC unwraps the authentication answer without a counter. On success n shrinks from 42
    // to the 32 decrypted bytes, and the 9000 status and MAC are dropped.
    EXPECT_EQ(bac->UnwrapResponse(answer.data(), n, nullptr), 1);
    EXPECT_EQ(bac->DeriveSessionKeys(answer.data(), n), 1);
    return bac;
}

} // namespace

TEST(BacContext, appendix_d_keys_from_mrz_information)
{
    BacContext bac;
    EXPECT_EQ(bac.ComputeKeySeed("L898902C<3", "6908061", "9406236"), 1);
    EXPECT_EQ(ToHex(bac.KeySeed(), 16), "239AB9CB282DAF66231DC5A4DF6BFBAE");
    EXPECT_EQ(bac.DeriveKeys(), 1);
    EXPECT_EQ(ToHex(bac.KeyEnc(), 16), "AB94FDECF2674FDFB9B391F85D7F76F2");
    EXPECT_EQ(ToHex(bac.KeyMac(), 16), "7962D9ECE03D1ACD4C76089DCE131543");
}

TEST(BacContext, appendix_d_mutual_authentication_and_session_keys)
{
    BacContext bac(FixedRandom{Hex(std::string(kRndIfd) + kKIfd)});
    bac.ComputeKeySeed("L898902C<3", "6908061", "9406236");
    bac.DeriveKeys();
    std::vector<uint8_t> command;
    ASSERT_EQ(bac.BuildMutualAuthenticate(Hex(kRndIcc).data(), command), 1);
    // Lc 0x28 is 40 bytes: a 32-byte cryptogram and an 8-byte MAC. Le repeats 0x28.
    EXPECT_EQ(ToHex(command), "0082000028"
                              "72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2"
                              "5F1448EEA8AD90A7"
                              "28");
    std::vector<uint8_t> answer = Hex(kAuthAnswer);
    size_t n = answer.size();
    ASSERT_EQ(bac.UnwrapResponse(answer.data(), n, nullptr), 1);
    ASSERT_EQ(n, 32u);
    // The decrypted answer is RND.ICC, then RND.IFD, then the chip's 16-byte key share, in that
    // order.
    EXPECT_EQ(ToHex(answer.data(), 32), std::string(kRndIcc) + kRndIfd + "0B4F80323EB3191CB04970CB4052790B");
    ASSERT_EQ(bac.DeriveSessionKeys(answer.data(), n), 1);
    EXPECT_EQ(ToHex(bac.KeyEnc(), 16), "979EC13B1CBFE9DCD01AB0FED307EAE5");
    EXPECT_EQ(ToHex(bac.KeyMac(), 16), "F1CB1F1FB5ADF208806B89DC579DC1F8");
    // The SSC joins the last four bytes of RND.ICC (88702212) and the last four of RND.IFD
    // (0C06C226).
    EXPECT_EQ(ToHex(bac.Ssc(), 8), "887022120C06C226");
}

TEST(BacContext, appendix_d_protected_select_and_read_binary)
{
    auto bac = Authenticated();
    const uint8_t fid[2] = {0x01, 0x1E};
    std::vector<uint8_t> command;
    ASSERT_EQ(bac->WrapCommand(0x0C, 0xA4, 0x02, 0x0C, 0x00, fid, 2, bac->Ssc(), command), 1);
    // Lc 0x15 = 21: the 87 object is 2 + 9 bytes (padding indicator 01 plus one encrypted block)
    // and the 8E object is 2 + 8. The trailing 00 is Le.
    EXPECT_EQ(ToHex(command), "0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800");
    std::vector<uint8_t> answer = Hex("990290008E08FA855A5D4C50A8ED9000");
    size_t n = answer.size();
    // The answer carries only the 99 status and 8E MAC objects, so no data is left and n becomes
    // 0.
    ASSERT_EQ(bac->UnwrapResponse(answer.data(), n, bac->Ssc()), 1);
    EXPECT_EQ(n, 0u);

    ASSERT_EQ(bac->WrapCommand(0x0C, 0xB0, 0x00, 0x00, 0x04, nullptr, 0, bac->Ssc(), command), 1);
    // Lc 0x0D = 13: the 97 object 970104 carrying Le 04 (3 bytes) plus the 10-byte 8E object.
    EXPECT_EQ(ToHex(command), "0CB000000D9701048E08ED6705417E96BA5500");
    answer = Hex("8709019FF0EC34F9922651990290008E08AD55CC17140B2DED9000");
    n = answer.size();
    ASSERT_EQ(bac->UnwrapResponse(answer.data(), n, bac->Ssc()), 1);
    // The one decrypted block loses its padding, leaving the 4 bytes asked for.
    EXPECT_EQ(ToHex(answer.data(), n), "60145F01");
    // Four increments, one each for the two wraps and the two unwraps, take the SSC from ...C226
    // to ...C22A.
    EXPECT_EQ(ToHex(bac->Ssc(), 8), "887022120C06C22A");
}

TEST(BacContext, refuses_authentication_answers_that_do_not_belong_to_the_exchange)
{
    struct Case {
        const char* name;
        std::string answer;
        int unwrap;
    };
    std::string badMac = kAuthAnswer;
    // Characters 64 to 79 hold M_ICC, so position 70 changes one hex digit of the MAC and nothing
    // else.
    badMac[70] = badMac[70] == '0' ? '1' : '0';
    // A MAC that fails gives 0, while an answer of the wrong size gives -2: "9000" alone, or 41
    // bytes after the first is dropped.
    const Case cases[] = {
        {"bad MAC", badMac, 0},
        {"no data, 9000", "9000", -2},
        {"one byte short", std::string(kAuthAnswer).substr(2), -2},
    };
    for (const Case& c : cases) {
        BacContext bac(FixedRandom{Hex(std::string(kRndIfd) + kKIfd)});
        bac.ComputeKeySeed("L898902C<3", "6908061", "9406236");
        bac.DeriveKeys();
        std::vector<uint8_t> command;
        ASSERT_EQ(bac.BuildMutualAuthenticate(Hex(kRndIcc).data(), command), 1);
        std::vector<uint8_t> answer = Hex(c.answer);
        const std::vector<uint8_t> before = answer;
        size_t n = answer.size();
        EXPECT_EQ(bac.UnwrapResponse(answer.data(), n, nullptr), c.unwrap) << c.name;
        // A refused answer leaves the caller's buffer byte for byte as it was.
        EXPECT_EQ(answer, before) << c.name;
    }
}

TEST(BacContext, session_keys_need_the_exchanged_random_numbers_in_r)
{
    BacContext bac(FixedRandom{Hex(std::string(kRndIfd) + kKIfd)});
    bac.ComputeKeySeed("L898902C<3", "6908061", "9406236");
    bac.DeriveKeys();
    std::vector<uint8_t> command;
    ASSERT_EQ(bac.BuildMutualAuthenticate(Hex(kRndIcc).data(), command), 1);
    const std::vector<uint8_t> good = Hex(std::string(kRndIcc) + kRndIfd + "0B4F80323EB3191CB04970CB4052790B");
    // Offsets 0 and 7 are the ends of RND.ICC in R, and 8 and 15 the ends of RND.IFD. A one-bit
    // change at any of them is refused.
    for (size_t at : {0u, 7u, 8u, 15u}) {
        std::vector<uint8_t> r = good;
        r[at] ^= 0x01;
        EXPECT_EQ(bac.DeriveSessionKeys(r.data(), r.size()), 0) << at;
    }
    // 31 bytes are refused and exactly 32 accepted, against the same context.
    EXPECT_EQ(bac.DeriveSessionKeys(good.data(), 31), 0);
    EXPECT_EQ(bac.DeriveSessionKeys(good.data(), 32), 1);
}

TEST(BacContext, mutual_authenticate_refused_without_mrz_or_random_bytes)
{
    std::vector<uint8_t> command;
    BacContext empty(FixedRandom{Hex(std::string(kRndIfd) + kKIfd)});
    // Empty MRZ fields leave no key seed, so DeriveKeys gives 0 and the authenticate command is
    // refused with -2.
    empty.ComputeKeySeed("", "", "");
    EXPECT_EQ(empty.DeriveKeys(), 0);
    EXPECT_EQ(empty.BuildMutualAuthenticate(Hex(kRndIcc).data(), command), -2);

    // Only the 8 bytes of RND.IFD are available, not the 24 needed, so BuildMutualAuthenticate
    // gives -1.
    BacContext noRandom(FixedRandom{Hex(kRndIfd)});
    noRandom.ComputeKeySeed("L898902C<3", "6908061", "9406236");
    noRandom.DeriveKeys();
    EXPECT_EQ(noRandom.BuildMutualAuthenticate(Hex(kRndIcc).data(), command), -1);

    // More than 43 characters do not fit the MRZ information.
    BacContext tooLong;
    // 40 + 7 + 7 = 54 characters.
    tooLong.ComputeKeySeed(std::string(40, 'A'), "6908061", "9406236");
    EXPECT_FALSE(tooLong.HasMrzInformation());
}

TEST(BacContext, refuses_malformed_protected_answers)
{
    // Each malformed answer, whether structural or a one-bit MAC change, gives 0 rather than -2.
    const char* cases[] = {
        "9000",                                                  // no data objects at all
        "990290008E07FA855A5D4C50A89000",                        // MAC object of 7 bytes
        "8702019F990290008E08AD55CC17140B2DED9000",              // cryptogram not whole blocks
        "870F019FF0EC34F9922651990290008E08AD55CC17140B2DED9000", // cryptogram length beyond the answer
        "8709019FF0EC34F9922651990290008E08AD55CC17140B2DEE9000", // MAC off by one bit
    };
    for (const char* c : cases) {
        // A fresh context per case keeps one case's SSC changes out of the next.
        auto bac = Authenticated();
        // Bring the SSC to where the READ BINARY answer of the example lies.
        for (int i = 0; i < 3; ++i)
            IncrementSsc(bac->Ssc());
        std::vector<uint8_t> answer = Hex(c);
        size_t n = answer.size();
        EXPECT_EQ(bac->UnwrapResponse(answer.data(), n, bac->Ssc()), 0) << c;
    }
}

TEST(BacContext, plain_commands_carry_their_data_length_and_no_le)
{
    BacContext bac;
    const uint8_t fid[2] = {0x01, 0x1E};
    std::vector<uint8_t> command;
    ASSERT_EQ(bac.WrapCommand(0x00, 0xA4, 0x02, 0x0C, 0x00, fid, 2, bac.Ssc(), command), 1);
    // With CLA 00 the data goes out as is, with Lc 02 and no Le byte.
    EXPECT_EQ(ToHex(command), "00A4020C02011E");
    // Whatever block size is asked for, a plain READ BINARY ends in 00.
    for (const uint8_t le : {0x04, 0x34, 0xE0}) {
        // The le argument is not carried: header plus a 00 Le byte, the short form that allows up
        // to 256 bytes.
        ASSERT_EQ(bac.WrapCommand(0x00, 0xB0, 0x00, 0x00, le, nullptr, 0, bac.Ssc(), command), 1);
        EXPECT_EQ(ToHex(command), "00B0000000") << int(le);
    }
}

TEST(BacCrypto, padding_method_2)
{
    struct Case {
        const char* data;
        const char* padded;
    };
    // Byte 80 is added and then zeros up to the next multiple of 8, so an input of exactly 8 bytes
    // gains a whole block.
    const Case cases[] = {
        {"", "8000000000000000"},
        {"01020304050607", "0102030405060780"},
        {"0102030405060708", "01020304050607088000000000000000"},
        {"011E", "011E800000000000"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = Hex(c.data);
        uint8_t out[32];
        const size_t n = padIso9797(out, data.data(), data.size());
        EXPECT_EQ(ToHex(out, n), c.padded) << c.data;
        EXPECT_EQ(unpadIso9797(out, n), static_cast<long>(data.size())) << c.data;
    }
    // All zeros, a block ending in 08, and a 17-byte run are each refused with -1.
    for (const char* bad : {"0000000000000000", "0102030405060708", "8000000000000000000000000000000000"}) {
        const std::vector<uint8_t> data = Hex(bad);
        EXPECT_EQ(unpadIso9797(data.data(), data.size()), -1) << bad;
    }
}

TEST(BacCrypto, mrz_digit_fixes_apply_to_letters_read_for_digits)
{
    EXPECT_EQ(fixMrzDigits("69O8S6I"), "6908561");
    EXPECT_EQ(fixMrzDigits("CDOITS<X9"), "000115<X9");
    // The document number is hashed as it is.
    BacContext a;
    BacContext b;
    a.ComputeKeySeed("L898902C<3", "69O8O6I", "94O6236");
    b.ComputeKeySeed("L898902C<3", "6908061", "9406236");
    // Equal seeds show that letters in the date fields are fixed before hashing.
    EXPECT_EQ(ToHex(a.KeySeed(), 16), ToHex(b.KeySeed(), 16));
}

TEST(BacCrypto, des_parity_and_counter_carry)
{
    uint8_t key[4] = {0x00, 0x01, 0xFE, 0xAB};
    // Each byte is set to odd parity in its low bit: 00 becomes 01, while 01, FE (seven ones) and
    // AB (five ones) already qualify.
    adjustDesParity(key, 4);
    EXPECT_EQ(ToHex(key, 4), "0101FEAB");
    uint8_t ssc[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // The counter is big-endian: FF bytes carry into the byte above, and all-FF wraps to zero.
    IncrementSsc(ssc);
    EXPECT_EQ(ToHex(ssc, 8), "0000000100000000");
    uint8_t top[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    IncrementSsc(top);
    EXPECT_EQ(ToHex(top, 8), "0000000000000000");
}

TEST(BerLength, forms_and_refusals)
{
    struct Case {
        const char* bytes;
        long length;
        size_t count;
    };
    // Accepted forms are short, 81, 82, 83 and 84 with 0x10000. Refused are 80, 85, FF, the
    // truncated 81 and 8201, 84FFFFFFFF, and empty input.
    const Case cases[] = {
        {"00", 0, 1},          {"7F", 0x7F, 1},       {"8190", 0x90, 2},
        {"820123", 0x123, 3},  {"83010000", 0x10000, 4}, {"8400010000", 0x10000, 5},
        {"80", -1, 0},         {"85000000000001", -1, 0}, {"FF", -1, 0},
        {"81", -1, 0},         {"8201", -1, 0},       {"84FFFFFFFF", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = Hex(c.bytes);
        // count starts at 99 so that the test sees berLength write 0 on each refusal.
        size_t count = 99;
        EXPECT_EQ(berLength(b.data(), b.size(), count), c.length) << c.bytes;
        EXPECT_EQ(count, c.count) << c.bytes;
    }
}
