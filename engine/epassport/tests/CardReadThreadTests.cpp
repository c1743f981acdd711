// The card-read thread of RFID::Read without a resource manager: the time
// limit on the injected clock, a thread that cannot be stopped, and records
// that become the reader's only after a read that succeeded.
#include "ChipCard.h"
#include "ChipFiles.h"
#include "ChipLogLines.h"
#include "RFID.h"
#include "SimTransport.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace epassport;
using epassport::testing::ChipLogLines;
using epassport::testing::SimTransport;

namespace {

const ChipMrz kSpecimen{chipsim::kSpecimenDocumentNumber, chipsim::kSpecimenDateOfBirth,
                        chipsim::kSpecimenDateOfExpiry};

// The simulated chip behind a gate: the first command waits until the test
// opens it (or runs `onFirst` and goes on when no gate is wanted).
class GatedTransport : public CardTransport {
public:
    GatedTransport(chipsim::ChipCard& card, bool gated) : m_sim(card), m_gated(gated) {}

    long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer, size_t answerCapacity,
                  size_t* answerLength) override
    {
        if (m_first) {
            m_first = false;
            if (onFirst)
                onFirst();
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_gated || m_open; });
        }
        return m_sim.Transmit(command, commandLength, answer, answerCapacity, answerLength);
    }
    bool CardAvailable() override { return m_sim.CardAvailable(); }

    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

    std::function<void()> onFirst;

private:
    SimTransport m_sim;
    bool m_gated;
    bool m_first = true;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

bool NoRecordData(const RFID& r)
{
    return std::all_of(std::begin(r.groups), std::end(r.groups), [](const GroupRecord& g) { return g.data.empty(); });
}

bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

class ClockScope {
public:
    explicit ClockScope(platform::Clock& clock) { platform::SetClock(&clock); }
    ~ClockScope() { platform::SetClock(nullptr); }
};

} // namespace

TEST(CardReadThread, first_block_not_begun_within_8_s_gives_up_and_a_stuck_thread_blocks_the_reader)
{
    chipsim::ChipCard card;
    auto gate = std::make_shared<GatedTransport>(card, true);
    ChipLogLines log;
    RFID reader;
    reader.SetLogHook(log.Hook());
    int escapes = 0;
    reader.SetEscape([&escapes](uint8_t) { ++escapes; });
    reader.dataGroupMask = 3;

    platform::ManualClock clock(5000);
    {
        ClockScope scope(clock);
        EXPECT_EQ(reader.Read(kSpecimen, gate), 0);
        // Given up when the 8 s had passed, after at most the 1.5 s the
        // thread is waited for.
        EXPECT_GE(clock.NowMs(), 5000u + RFID::kReadLimitMs);
        EXPECT_LE(clock.NowMs(), 5000u + RFID::kReadLimitMs + RFID::kGiveUpJoinMs + 100);
        EXPECT_TRUE(log.Has("RFID Thread still active..."));
        EXPECT_FALSE(log.Has("ReadCard exits..."));
        EXPECT_TRUE(NoRecordData(reader));
        ASSERT_TRUE(reader.ReadStillRunning());

        chipsim::ChipCard other;
        EXPECT_EQ(reader.Read(kSpecimen, std::make_shared<GatedTransport>(other, false)), 0);
        EXPECT_TRUE(log.Has("RFID::Last read didn't complete"));
        // No resource-manager call while the thread may hold the context
        // and the reader, not even the escape.
        EXPECT_EQ(reader.Initialise(), 0);
        EXPECT_FALSE(log.Has("RFID::EstablishContext"));
        EXPECT_EQ(escapes, 0);
        EXPECT_EQ(reader.Disconnect(), 0);
    }

    // The chip answers at last: the thread sees the cleared deadline at its
    // first block and ends, freeing its own records.
    gate->Open();
    EXPECT_TRUE(WaitFor([&] { return !reader.ReadStillRunning(); }));
    EXPECT_TRUE(log.Has("RFID::Aborting read"));
    EXPECT_TRUE(NoRecordData(reader));

    chipsim::ChipCard fresh;
    EXPECT_EQ(reader.Read(kSpecimen, std::make_shared<GatedTransport>(fresh, false)), 1);
    EXPECT_EQ(reader.groups[1].data.size(), 93u);
}

TEST(CardReadThread, records_become_the_readers_only_after_a_read_that_succeeded)
{
    ChipLogLines log;
    RFID reader;
    reader.SetLogHook(log.Hook());
    reader.dataGroupMask = 3;
    chipsim::ChipCard good;
    ASSERT_EQ(reader.Read(kSpecimen, std::make_shared<GatedTransport>(good, false)), 1);
    EXPECT_TRUE(log.Has("ReadCard exits..."));
    EXPECT_EQ(reader.groups[2].readComplete, 1);
    EXPECT_EQ(reader.chipFace.image, chipsim::FaceJpeg());

    chipsim::ChipFaults wrongKey;
    wrongKey.wrongKey = true;
    chipsim::ChipCard refusing(wrongKey);
    EXPECT_EQ(reader.Read(kSpecimen, std::make_shared<GatedTransport>(refusing, false)), 0);
    // Nothing of the earlier document stays behind the failed read.
    EXPECT_TRUE(NoRecordData(reader));
    EXPECT_TRUE(reader.chipFace.image.empty());
    EXPECT_FALSE(log.Has("RFID Thread Terminated..."));
}

TEST(CardReadThread, keys_are_copied_when_the_read_begins)
{
    RFID reader;
    reader.dataGroupMask = 1;
    ChipMrz mrz = kSpecimen;
    chipsim::ChipCard card;
    auto transport = std::make_shared<GatedTransport>(card, false);
    // The engine's runner writes the next document's MRZ while the thread reads.
    transport->onFirst = [&mrz] { mrz = ChipMrz{"X00000000", "0000000", "0000000"}; };
    EXPECT_EQ(reader.Read(mrz, transport), 1);
    EXPECT_EQ(reader.groups[1].data.size(), 93u);
}
