// The chip reader through a real resource manager: pcscd with the virtual
// reader driver, and chipsim as the card. Needs root (skipped without it);
// runs beside the machine's own pcscd.
#include "ChipFiles.h"
#include "ChipLogLines.h"
#include "PcscdFixture.h"
#include "RFID.h"
#include "SmartCard.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace epassport;
using epassport::testing::ChipLogLines;
using pcscd_testing::PcscdFixture;

namespace {

const ChipMrz kSpecimen{chipsim::kSpecimenDocumentNumber, chipsim::kSpecimenDateOfBirth,
                        chipsim::kSpecimenDateOfExpiry};

class PcscReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty reason skips the test, for instance when it does not run as root. Programs
        // that are missing fail it, so a machine that is not set up does not pass silently.
        const std::string skip = pcscd_testing::SkipReason();
        if (!skip.empty())
            GTEST_SKIP() << skip;
        const std::string missing = pcscd_testing::MissingPrograms();
        ASSERT_TRUE(missing.empty()) << "missing " << missing << " (./dev setup installs pcscd and vsmartcard-vpcd)";
        daemon = std::make_unique<PcscdFixture>(root.Dir(), platform::testing::BinDirectory());
        const std::string failure = daemon->Start();
        ASSERT_TRUE(failure.empty()) << failure;
        reader.SetLogHook(log.Hook());
    }

    // Initialise, find the card, connect.
    bool Reach()
    {
        if (reader.Initialise() != 1)
            return false;
        // An argument of -1 looks at every reader, and the result is the index of the reader
        // holding a card, or negative if there is none.
        const int card = reader.CardAvailable(-1);
        return card >= 0 && reader.Connect(card) == 1;
    }

    // The end of pcscd's output, for failure messages.
    std::string DaemonTail() const
    {
        const std::string text = daemon->Log();
        // Only the last 3000 characters are kept, so failure messages stay short.
        return "\npcscd: ..." + text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }

    platform::testing::TempRoot root;
    std::unique_ptr<PcscdFixture> daemon;
    ChipLogLines log;
    RFID reader;
};

bool Empty(const RFID& r)
{
    return std::all_of(std::begin(r.groups), std::end(r.groups), [](const GroupRecord& g) { return g.data.empty(); })
        && r.chipFace.image.empty();
}

// The header 61 5B 5F 1F 58 has 0x5B = 91 value bytes, so DG1 is 93 bytes, as the other tests
// expect.
std::string SpecimenDg1()
{
    return std::string("\x61\x5B\x5F\x1F\x58") + chipsim::kSpecimenMrzLine1 + chipsim::kSpecimenMrzLine2;
}

} // namespace

TEST_F(PcscReader, reads_and_ends_every_fault_cleanly)
{
    struct Case {
        const char* fault;
        int result;
        bool dg1;
        bool dg2;
        const char* line;
    };
    const Case cases[] = {
        {"", 1, true, true, "ReadCard exits..."},
        {"wrong-key", 0, false, false, "Can't Read EFCOM"},
        {"card-removed", 1, true, false, "ReadCard exits..."},
        {"slow-block", 0, false, false, "RFID Thread Terminated..."},
    };
    // Each case starts a chip with its fault and reads DG1 and DG2. A failed read must leave no
    // record and no face image, and no case may leave the thread running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(daemon->StartChip(*c.fault ? std::vector<std::string>{c.fault} : std::vector<std::string>{}));
        ASSERT_TRUE(Reach()) << log.All();
        reader.dataGroupMask = 3;
        EXPECT_EQ(reader.Read(kSpecimen), c.result) << log.All() << DaemonTail();
        EXPECT_TRUE(log.Has(c.line)) << log.All();
        EXPECT_FALSE(reader.ReadStillRunning());
        const GroupRecord& dg1 = reader.groups[1];
        const GroupRecord& dg2 = reader.groups[2];
        if (c.dg1) {
            EXPECT_EQ(std::string(dg1.data.begin(), dg1.data.end()), SpecimenDg1());
        } else {
            EXPECT_TRUE(dg1.data.empty());
        }
        if (c.dg2) {
            EXPECT_EQ(dg2.readComplete, 1);
            EXPECT_EQ(reader.chipFace.image, chipsim::FaceJpeg());
        } else {
            EXPECT_TRUE(dg2.data.empty());
        }
        if (c.result == 0) {
            EXPECT_TRUE(Empty(reader));
        }
        // Only the clean read is disconnected here; stopping the chip ends the others'
        // connections.
        if (c.result == 1 && *c.fault == '\0') {
            EXPECT_EQ(reader.Disconnect(), 1) << log.All();
        }
        // Stopping the chip and clearing the log keeps one case's lines from matching the next
        // case's checks.
        daemon->StopChip();
        log.Clear();
    }
}

TEST_F(PcscReader, stalled_chip_blocks_reads_until_it_goes_then_a_new_chip_is_read)
{
    ASSERT_TRUE(daemon->StartChip({"stall"}));
    ASSERT_TRUE(Reach()) << log.All();
    reader.dataGroupMask = 3;
    // The stalled chip holds the thread past the time limit, so Read gives 0 with nothing kept,
    // and the thread is left running.
    EXPECT_EQ(reader.Read(kSpecimen), 0);
    EXPECT_TRUE(log.Has("RFID Thread still active...")) << log.All();
    EXPECT_TRUE(Empty(reader));
    ASSERT_TRUE(reader.ReadStillRunning());

    // The thread sits in the resource manager: nothing may use the context.
    EXPECT_EQ(reader.Read(kSpecimen), 0);
    EXPECT_TRUE(log.Has("RFID::Last read didn't complete"));
    EXPECT_EQ(reader.Initialise(), 0);
    EXPECT_EQ(reader.Disconnect(), 0);

    // The card goes: the transmission fails and the thread ends by itself.
    daemon->StopChip();
    EXPECT_TRUE(e2e::WaitUntil([this] { return !reader.ReadStillRunning(); }));
    ASSERT_TRUE(daemon->StartChip());
    // The stalled read's handle was never released: Connect does it.
    ASSERT_TRUE(Reach()) << log.All();
    EXPECT_EQ(reader.Read(kSpecimen), 1) << log.All();
    EXPECT_EQ(std::string(reader.groups[1].data.begin(), reader.groups[1].data.end()), SpecimenDg1());
    EXPECT_EQ(reader.chipFace.image, chipsim::FaceJpeg());
    EXPECT_EQ(reader.Disconnect(), 1);
}

TEST_F(PcscReader, connect_after_a_failed_read_without_disconnect_succeeds)
{
    ASSERT_TRUE(daemon->StartChip({"wrong-key"}));
    ASSERT_TRUE(Reach());
    EXPECT_EQ(reader.Read(kSpecimen), 0);
    // No Disconnect, as the waiter does after a failed read.
    ASSERT_TRUE(Reach()) << log.All();
    // The reader connected again is reader 0.
    EXPECT_EQ(reader.ConnectedReader(), 0);
    EXPECT_EQ(reader.Disconnect(), 1);
}

TEST_F(PcscReader, read_after_a_resource_manager_restart_succeeds)
{
    ASSERT_TRUE(daemon->StartChip());
    ASSERT_TRUE(Reach());
    ASSERT_EQ(reader.Read(kSpecimen), 1);
    ASSERT_EQ(reader.Disconnect(), 1);

    daemon->StopDaemon();
    ASSERT_EQ(daemon->Start(), "");
    ASSERT_TRUE(daemon->StartChip());
    // The old context went with the old daemon: a new one is made.
    ASSERT_TRUE(Reach()) << log.All();
    EXPECT_EQ(reader.Read(kSpecimen), 1) << log.All();
    EXPECT_EQ(reader.chipFace.image, chipsim::FaceJpeg());
}

TEST_F(PcscReader, reader_added_by_a_restart_with_a_new_configuration_is_found)
{
    daemon->StopDaemon();
    ASSERT_EQ(daemon->Start("Other Reader"), "");
    ASSERT_EQ(reader.Initialise(), 1);
    // Each configured reader shows up as two slots, named with " 00 00" and " 00 01" after the
    // reader's name.
    EXPECT_EQ(reader.ReaderNames(), (std::vector<std::string>{"Other Reader 00 00", "Other Reader 00 01"}));

    daemon->StopDaemon();
    ASSERT_EQ(daemon->Start(), "");
    ASSERT_EQ(reader.Initialise(), 1) << log.All();
    EXPECT_EQ(reader.ReaderNames(), (std::vector<std::string>{pcscd_testing::kReaderName,
                                                              pcscd_testing::kSecondReaderName}));
    ASSERT_TRUE(daemon->StartChip());
    // After the daemon is restarted with its default configuration, the card is found in the first
    // reader, and the presence line is logged.
    const int card = reader.CardAvailable(-1);
    EXPECT_EQ(card, 0);
    EXPECT_TRUE(log.Has(" Scard Present ")) << log.All();
}

TEST_F(PcscReader, reader_names_of_100_characters_or_more_are_passed_over)
{
    // 94 characters and the slot's " 00 00": 100 in all.
    const std::string longName = "Tarsel ePassport Reader" + std::string(71, 'x');
    daemon->StopDaemon();
    ASSERT_EQ(daemon->Start(longName), "");
    ASSERT_EQ(reader.Initialise(), 1);
    // Names of 100 characters or more are dropped entirely, so no reader is listed and
    // CardAvailable gives -1.
    EXPECT_TRUE(reader.ReaderNames().empty()) << log.All();
    EXPECT_EQ(reader.CardAvailable(-1), -1);

    // One character less fits its slot whole.
    daemon->StopDaemon();
    ASSERT_EQ(daemon->Start(longName.substr(0, 93)), "");
    ASSERT_EQ(reader.Initialise(), 1);
    ASSERT_EQ(reader.ReaderNames().size(), 2u) << log.All();
    EXPECT_EQ(reader.ReaderNames()[0], longName.substr(0, 93) + " 00 00");
}

TEST_F(PcscReader, escape_on_the_virtual_driver_is_refused_as_unsupported)
{
    SmartCard escape;
    escape.SetLogHook(log.Hook());
    // While the escape is disabled, Control sends nothing and logs nothing.
    escape.Control(1);
    EXPECT_TRUE(log.lines.empty()) << "a disabled escape is not sent: " << log.All();
    escape.Enable(1);
    escape.Control(1);
    // Once enabled, Control connects and sends the escape. The driver refuses it with 8010001f,
    // the unsupported code that ScardErrorText has no text for.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"\n SmartCard::Read Connect Success 0\n ",
                                                   "SmartCard::Control Failed Fails 8010001f"}));
    // Disables the escape again at the end of the test.
    escape.Enable(0);
}
