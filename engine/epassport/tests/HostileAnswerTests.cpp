// Card answers and chip files of random bytes (fixed seeds): every parser
// stays inside its buffers (the suite runs under AddressSanitizer) and
// nothing is marked read that does not hold its whole length.
#include "BacContext.h"
#include "RFID.h"
#include "TestHex.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace epassport;

namespace {

// Answers every command with random bytes, mostly ending in an accepted
// status word and often starting with a file tag.
class RandomCard : public CardTransport {
public:
    explicit RandomCard(uint32_t seed) : m_rng(seed) {}

    // Counts every command and answers from the seeded generator, so each seed replays the same
    // card.
    long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer, size_t answerCapacity,
                  size_t* answerLength) override
    {
        ++transmissions;
        const uint8_t ins = commandLength >= 2 ? command[1] : 0;
        size_t n = 0;
        if (ins == 0xB0 && commandLength == 5 && Pick(0, 3) != 0) {
            // Near what was asked: the block, a little less or more, a head
            // with a tag, a length form and a length of any size.
            const size_t le = command[4] == 0 ? 256 : command[4]; // 00: up to 256 bytes
            n = std::min(Pick(0, 4) != 0 ? le : le + Pick(0, 16) - 8, answerCapacity - 2);
            for (size_t i = 0; i < n; ++i)
                answer[i] = static_cast<uint8_t>(Pick(0, 255));
            // Only the block at offset 0 holds a file head, so only there does the answer get a
            // file tag and a length-form byte. The 0x82 form gets a first length byte from 0 to 4,
            // which keeps the lengths both short and long.
            if (n >= 1 && command[2] == 0 && command[3] == 0 && Pick(0, 3) != 0) {
                static const uint8_t tags[] = {0x60, 0x61, 0x75, 0x77, 0x6F};
                answer[0] = tags[Pick(0, 4)];
                if (n >= 2) {
                    static const uint8_t forms[] = {0x10, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85};
                    answer[1] = forms[Pick(0, 7)];
                }
                if (n >= 3 && answer[1] == 0x82)
                    answer[2] = static_cast<uint8_t>(Pick(0, 4));
            }
            n += 2;
        } else if (ins == 0xA4 && Pick(0, 3) != 0) {
            n = 2;
        } else {
            // The fallback answers about one time in eleven with up to 1024 bytes, and otherwise
            // with up to 260, never more than the caller's buffer.
            n = std::min<size_t>(Pick(0, 10) == 0 ? Pick(0, 1024) : Pick(0, 260), answerCapacity);
            for (size_t i = 0; i < n; ++i)
                answer[i] = static_cast<uint8_t>(Pick(0, 255));
        }
        if (n >= 2) {
            // Seven times in ten the status word is 9000 and once in ten it is 6282; the other two
            // times it is random.
            const unsigned kind = Pick(0, 9);
            answer[n - 2] = kind < 7 ? 0x90 : kind == 7 ? 0x62 : static_cast<uint8_t>(Pick(0, 255));
            answer[n - 1] = kind < 7 ? 0x00 : kind == 7 ? 0x82 : static_cast<uint8_t>(Pick(0, 255));
        }
        *answerLength = n;
        // About one transmission in 101 reports a transport error, whatever bytes were written.
        return Pick(0, 100) == 0 ? 0x80100016 : 0;
    }

    // The card reports itself gone about one time in 401, so the reads also end partway through.
    bool CardAvailable() override { return Pick(0, 400) != 0; }

    int transmissions = 0;

private:
    unsigned Pick(unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(m_rng); }

    std::mt19937 m_rng;
};

} // namespace

TEST(HostileAnswers, random_card_answers_never_overrun_or_pass_as_whole_files)
{
    // The invariant under test: a complete record holds exactly its length, never more than the
    // maximum file length, and an incomplete record holds nothing. The face image never exceeds
    // DG2's data.
    auto check = [](const RFID& reader, uint32_t seed) {
        for (int r = 0; r < RFID::kRecordCount; ++r) {
            const GroupRecord& g = reader.groups[r];
            if (g.readComplete == 1) {
                EXPECT_EQ(g.data.size(), static_cast<size_t>(g.length)) << seed << " record " << r;
                EXPECT_LE(g.data.size(), RFID::kMaxFileLength) << seed << " record " << r;
            } else {
                EXPECT_TRUE(g.data.empty()) << seed << " record " << r;
            }
        }
        EXPECT_LE(reader.chipFace.image.size(), reader.groups[2].data.size()) << seed;
    };
    int whole = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        RandomCard card(seed);
        RFID reader;
        reader.dataGroupMask = 0x18FFFF;
        reader.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), 8000));
        reader.ReadCardData(card, ChipMrz{"L898902C<3", "6908061", "9406236"});
        check(reader, seed);

        // Single files, plain, straight at the block reads.
        BacContext bac;
        reader.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), 8000));
        static const uint8_t tags[] = {0x60, 0x61, 0x75, 0x77, 0x6F};
        static const int records[] = {RFID::kEfComRecord, 1, 2, RFID::kEfSodRecord, 15};
        // ReadFile returns 1 only for a whole file, so whole counts the files that passed; the
        // EXPECT_GT below needs at least one.
        for (int i = 0; i < 5; ++i)
            whole += reader.ReadFile(card, bac, records[i], tags[i], 0x01, 0x01, 0);
        check(reader, seed);
    }
    // The random card lets some files through whole.
    EXPECT_GT(whole, 0);
}

TEST(HostileAnswers, random_files_walk_to_their_end)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes(std::uniform_int_distribution<size_t>(0, 300)(rng));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        // Plausible heads reach deeper into the walks.
        static const uint8_t heads[][3] = {{0x60, 0x81, 0x20}, {0x75, 0x82, 0x01}, {0x7F, 0x61, 0x40},
                                           {0x5F, 0x2E, 0x81}, {0x5C, 0x05, 0x61}};
        // Every other string with at least 3 bytes gets one of the plausible heads, so the walks
        // go past their first element.
        if (bytes.size() >= 3 && i % 2 == 0)
            memcpy(bytes.data(), heads[i % 5], 3);
        RFID reader;
        // The same bytes go into both DG2 and EF.COM, and both parsers run on them; only bounds
        // are checked, not results.
        for (int record : {2, RFID::kEfComRecord}) {
            reader.groups[record].data = bytes;
            reader.groups[record].length = static_cast<int32_t>(bytes.size());
        }
        reader.ParseEfCom();
        reader.DecodeDG2();
        EXPECT_LE(reader.chipFace.image.size(), bytes.size());
    }
}

TEST(HostileAnswers, random_protected_answers_are_refused)
{
    std::mt19937 rng(11);
    // Fixed randomness, the key seed from the MRZ and a fixed challenge put the context in the
    // state that follows a mutual authentication command. Every answer below is checked against
    // these keys.
    BacContext bac(epassport::testing::FixedRandom{epassport::testing::Hex("781723860C06C2260B795240CB7049B01C19B33E32804F0B")});
    bac.ComputeKeySeed("L898902C<3", "6908061", "9406236");
    bac.DeriveKeys();
    std::vector<uint8_t> command;
    ASSERT_EQ(bac.BuildMutualAuthenticate(epassport::testing::Hex("4608F91988702212").data(), command), 1);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> answer(std::uniform_int_distribution<size_t>(0, 300)(rng));
        for (uint8_t& b : answer)
            b = static_cast<uint8_t>(rng());
        // Puts the 87 element at the start, and the 8E 08 checksum element with the status word in
        // the last 12 bytes. That way the refusal has to come from the checks on the contents, not
        // from the framing.
        if (answer.size() >= 12 && i % 2 == 0) {
            // A well-formed frame around random contents.
            answer[0] = 0x87;
            answer[1] = static_cast<uint8_t>(answer.size() - 13);
            answer[2] = 0x01;
            answer[answer.size() - 12] = 0x8E;
            answer[answer.size() - 11] = 0x08;
        }
        size_t n = answer.size();
        EXPECT_NE(bac.UnwrapResponse(answer.data(), n, bac.Ssc()), 1) << i;
        // A refused answer must leave the length passed in unchanged.
        EXPECT_EQ(n, answer.size());
    }
}
