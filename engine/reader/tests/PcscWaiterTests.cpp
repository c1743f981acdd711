// The RFID waiter with the PC/SC chip reader, through a resource manager of
// the test's own (pcscd with the virtual reader driver) and chipsim. Needs
// root (skipped without it); runs beside the machine's own pcscd.
#include "CReaderEngine.h"
#include "Clock.h"
#include "EngineLogRoot.h"
#include "PcscRfidReader.h"

#include "ChipFiles.h"
#include "PcscdFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Delivered {
    std::mutex lock;
    std::vector<std::pair<unsigned, std::string>> files; // bit, bytes
};

void OnData(void* context, uint8_t* data, int count, unsigned bit)
{
    auto* d = static_cast<Delivered*>(context);
    std::lock_guard<std::mutex> lock(d->lock);
    d->files.emplace_back(bit, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(count)));
}

struct PcscWaiter : EngineLogRoot {
    std::unique_ptr<pcscd_testing::PcscdFixture> daemon;
    std::shared_ptr<CReaderEngine> engine;
    std::thread waiter;
    Delivered delivered;

    void SetUp() override
    {
        EngineLogRoot::SetUp();
        const std::string skip = pcscd_testing::SkipReason();
        if (!skip.empty())
            GTEST_SKIP() << skip;
        const std::string missing = pcscd_testing::MissingPrograms();
        ASSERT_TRUE(missing.empty()) << "missing " << missing << " (./dev setup installs pcscd and vsmartcard-vpcd)";
        daemon = std::make_unique<pcscd_testing::PcscdFixture>(root.Dir(), platform::testing::BinDirectory());
        const std::string failure = daemon->Start();
        ASSERT_TRUE(failure.empty()) << failure;
        engine = CreateEngineWithChipReader();
        engine->ResetDocumentState(-1);
        engine->callbacks.rfidData.Set(OnData, &delivered);
        engine->rfidDataGroups = 3;
        engine->SetChipMrz({chipsim::kSpecimenDocumentNumber, chipsim::kSpecimenDateOfBirth,
                            chipsim::kSpecimenDateOfExpiry});
    }
    // The waiter alone, on a thread of the test's.
    void StartWaiter()
    {
        waiter = std::thread([e = engine] { e->RfidThreadProc(); });
    }
    void TearDown() override
    {
        if (engine)
            engine->Terminate();
        if (waiter.joinable())
            waiter.join();
        engine.reset();
        daemon.reset();
        EngineLogRoot::TearDown();
    }
    bool ReadOnce()
    {
        engine->readFinished = 0;
        engine->WakeRfidWaiter();
        return e2e::WaitUntil([&] { return engine->readFinished != 0; });
    }
    std::vector<std::pair<unsigned, std::string>> Files()
    {
        std::lock_guard<std::mutex> lock(delivered.lock);
        return delivered.files;
    }
    // The specimen chip's DG1 and DG2, in that order, and nothing else.
    void ExpectSpecimenFiles()
    {
        const auto files = Files();
        ASSERT_EQ(files.size(), 2u) << Log();
        EXPECT_EQ(files[0].first, 1u);
        EXPECT_EQ(files[0].second, std::string("\x61\x5B\x5F\x1F\x58") + chipsim::kSpecimenMrzLine1
                                       + chipsim::kSpecimenMrzLine2);
        EXPECT_EQ(files[1].first, 2u);
        EXPECT_EQ(static_cast<uint8_t>(files[1].second[0]), 0x75);
    }
};

} // namespace

TEST_F(PcscWaiter, failed_read_then_a_good_chip_reads_dg1_and_dg2_without_a_disconnect_between)
{
    // The reader's escape, as the camera enables it for the types with the
    // reader built in; the virtual driver has no control channel.
    SmartCardEscape escape;
    escape.Enable(1);
    SetReaderEscape(&escape);
    struct Unset {
        ~Unset() { SetReaderEscape(nullptr); }
    } unset;
    StartWaiter();

    // The first chip refuses the keys: the waiter keeps its connection.
    ASSERT_TRUE(daemon->StartChip({"wrong-key"}));
    ASSERT_TRUE(ReadOnce());
    EXPECT_TRUE(Files().empty());
    EXPECT_NE(Log().find("Can't Read Card t"), std::string::npos) << Log();
    daemon->StopChip();

    ASSERT_TRUE(daemon->StartChip());
    ASSERT_TRUE(ReadOnce());
    ExpectSpecimenFiles();
    EXPECT_NE(Log().find("RFID:: Disconnect() successful 0"), std::string::npos) << Log();
    EXPECT_NE(Log().find("SmartCard::Control Failed Fails 8010001f"), std::string::npos) << Log();
    engine->Terminate();
    escape.Enable(0);
}

namespace {

// A data-group callback that holds the waiter until the test lets it go.
struct HeldCallback {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    static void On(void* context, uint8_t*, int, unsigned)
    {
        auto* self = static_cast<HeldCallback*>(context);
        self->inside = true;
        while (!self->release)
            std::this_thread::yield();
    }
};

} // namespace

TEST_F(PcscWaiter, initialising_again_after_a_callback_held_the_waiter_past_its_bound_reads_the_next_chip)
{
    ASSERT_TRUE(daemon->StartChip());
    // Outlives the test: a waiter left held by a failed assertion is let go
    // when the test ends and reads it after.
    static HeldCallback held;
    held.inside = false;
    held.release = false;
    struct Release {
        ~Release() { held.release = true; }
    } releaseAtEnd;
    engine->callbacks.rfidData.Set(HeldCallback::On, &held);
    ASSERT_EQ(engine->Initialise(0), 1);
    engine->WakeRfidWaiter();
    ASSERT_TRUE(e2e::WaitUntil([&] { return held.inside.load(); }));
    // The host stops the engine while its callback holds the waiter: five
    // seconds pass on the engine's clock, and the waiter is left running.
    {
        platform::ManualClock clock(platform::NowMs());
        platform::SetClock(&clock);
        EXPECT_EQ(engine->Terminate(), 1);
        platform::SetClock(nullptr);
    }
    ASSERT_NE(Log().find("RD::Terminate::RFID Thread left running"), std::string::npos) << Log();

    // The host initialises again, a new document comes (the held read is
    // not its read), and the callback returns: the waiter let go finishes
    // its read and leaves, and the chip is read for the new document.
    ASSERT_EQ(engine->Initialise(0), 1);
    engine->callbacks.rfidData.Set(OnData, &delivered);
    engine->ResetDocumentState(-1);
    held.release = true;
    ASSERT_TRUE(ReadOnce()) << "no waiter after the second initialise";
    ExpectSpecimenFiles();
}
