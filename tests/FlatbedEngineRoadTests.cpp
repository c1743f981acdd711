// The flatbed road with everything real: the debug-run service starts the
// bridge, which hosts the engine library and the barcode library of its
// program directory; camsim plays the camera and its head, and (as root)
// pcscd with the virtual reader driver carries chipsim, shown as the maker's
// chip reader. What the host end of the port receives is what a serial
// reader sends for the same documents.
//
// The steps of the scene go to camsim's standard input one after the other,
// each once the last one's outcome was seen (host bytes, the engine's log,
// camsim's journal), so that a loaded machine slows the road but does not
// reorder it.
#include "FlatbedRoadFixture.h"

#include "BoardingPassPage.h"
#include "PcscdFixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

using namespace e2e;
using namespace flatbedroad;

namespace {

const std::string kBadDecode = FS + STX + std::string(30, '*') + CR + ETX + GS;

enum class Chip { None, Reads, WrongKey };

class FlatbedEngineRoad : public FlatbedRoad {
protected:
    void SetUp() override
    {
        FlatbedRoad::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AddEngine(BinDirectory(), m_prog));
        // The engine's log shows when it saw a document go.
        SetDword(kEngineKey, "Log", 1);
        ASSERT_TRUE(WriteBoardingPassPages(m_root.Dir()));
        WriteFile(m_root.Dir() + "/flatbed.scene",
                  "head pid=2004\n"
                  "rate 15\n"
                  "noise 2\n"
                  "document passport render=td3 seed=7 mrz=" + kChipLine1 + "|" + kChipLine2 + "\n"
                  "document pass white=pass-white.ppm ir=pass-ir.ppm uv=pass-uv.ppm\n"
                  "at 0 glass\n");
    }

    void TearDown() override
    {
        FlatbedRoad::TearDown();  // the service, and with it the bridge and the engine
        m_camera.Stop();
        m_pcscd.StopDaemon();
    }

    // Settings of the run: the chip's data group 1, the MRZ held for it, the
    // barcode library.
    void Settings(uint32_t dg1ocr, uint32_t barcode)
    {
        SetDword(kFlatbedKey, "DG1", 1);
        SetDword(kFlatbedKey, "DG1OCR", dg1ocr);
        SetDword(kEngineKey, "BarcodeEnabled", barcode);
    }

    // pcscd with chipsim showing the maker's chip reader; before the camera,
    // so that the engine finds the reader when the camera starts.
    void StartChip(Chip chip)
    {
        if (chip == Chip::None)
            return;
        ASSERT_EQ(pcscd_testing::MissingPrograms(), "");
        ASSERT_EQ(m_pcscd.Start(), "");
        const std::vector<std::string> faults =
            chip == Chip::WrongKey ? std::vector<std::string>{"wrong-key"} : std::vector<std::string>{};
        ASSERT_TRUE(m_pcscd.StartChip(faults, {"--usb-pid", "0138"})) << m_pcscd.Log();
    }

    // camsim, the host's end of the port, the service; then waits until the
    // flatbed is counted (the lines are up).
    void StartRoad()
    {
        ASSERT_TRUE(m_camera.Start({BinDirectory() + "/camsim", "--scene", m_root.Dir() + "/flatbed.scene",
                                    "--instance", "14", "--log", Journal()},
                                   m_root.Dir() + "/camsim.out", SIGTERM, true));
        OpenHost();
        StartDebugService();
        ASSERT_TRUE(WaitUntil([&] { return LogHas("DocuvaneInterfaceManager::Rx - DEVICEATTACHED"); }, 90000))
            << Diagnosis();
        ASSERT_TRUE(WaitUntil([&] { return Lines(true); })) << Diagnosis();
    }

    std::string Journal() const { return m_root.Dir() + "/camsim.log"; }
    std::string EngineLog() const { return ReadFile(platform::LogDirectory() + "DOCUVANE.LOG"); }
    size_t Removals() const { return Count(EngineLog(), kRemovedLine); }
    size_t JournalLines(const std::string& line) const { return Count(ReadFile(Journal()), line); }

    std::string Diagnosis() const
    {
        return "\n--- service log\n" + LogText() + "\n--- camsim\n" + ReadFile(Journal()) +
               ReadFile(m_root.Dir() + "/camsim.out") + "\n--- engine log (end)\n" +
               EngineLog().substr(EngineLog().size() > 6000 ? EngineLog().size() - 6000 : 0);
    }

    // The Q reply's product modes, e.g. "OCR/GLR/RFD".
    std::string Modes()
    {
        const std::string reply = Ask(STX + ESC + "Q" + ETX);
        const size_t at = reply.find("#PM");
        if (at == std::string::npos || reply.back() != ETX[0])
            return "no modes in " + reply;
        return reply.substr(at + 3, reply.size() - at - 4);
    }

    // A step of the scene, once camsim has delivered its first picture
    // (documents are laid down still: one sliding in shows a cut zone).
    void Step(const std::string& step)
    {
        const std::string line = step == "remove" ? step : step + " still";
        ASSERT_TRUE(m_camera.Say(line));
        const std::string first = "first frame of " + step + " at ";
        const size_t seen = m_steps[step];
        ASSERT_TRUE(WaitUntil([&] { return JournalLines(first) > seen; }, 60000)) << Diagnosis();
        m_steps[step] = seen + 1;
    }

    // Takes the document away and waits until the engine saw it go.
    void RemoveDocument()
    {
        const size_t before = Removals();
        Step("remove");
        ASSERT_TRUE(WaitUntil([&] { return Removals() > before; }, 60000)) << Diagnosis();
    }

    // Reads `expected.size()` bytes from the host's end (a generous bound).
    std::string Receive(const std::string& expected) { return m_host.Read(expected.size(), 90000); }

    // The passport with a chip that opens, the zone held for it: the chip's
    // data group 1 in the zone's place. The engine looks for the card 500 ms
    // after the chip reader's escape and reader list; when it sees the card
    // only after the zone's 760 ms hold, the zone goes first and the chip's
    // data group 1 after it. Either way the chip's data is the last.
    void ReceiveChipPassport()
    {
        ++m_chipReads;
        EXPECT_EQ(Receive(kChipPassport), kChipPassport) << Diagnosis();
        ASSERT_TRUE(WaitUntil([&] { return Count(LogText(), kDataGroupLine) >= m_chipReads; }, 60000))
            << Diagnosis();
        const size_t zones = Count(LogText(), kZoneLine);
        if (zones > m_zonesSent) {
            std::cout << "[   NOTE     ] the chip was seen after the zone's hold: the zone went first\n";
            const std::string log = LogText();
            EXPECT_LT(log.rfind(kZoneLine), log.rfind(kDataGroupLine)) << log;
            EXPECT_EQ(Receive(kChipPassport), kChipPassport) << Diagnosis();
            m_zonesSent = zones;
        }
        EXPECT_EQ(Count(LogText(), kDataGroupLine), m_chipReads);
    }

    // The chip part needs pcscd, whose private run directory needs root.
    static bool ChipSkipped(std::string& why)
    {
        why = pcscd_testing::SkipReason();
        return !why.empty();
    }

    Child m_camera;
    pcscd_testing::PcscdFixture m_pcscd{m_root.Dir(), BinDirectory()};
    std::map<std::string, size_t> m_steps;
    size_t m_chipReads = 0;  // the chip's data groups 1 received so far
    size_t m_zonesSent = 0;  // the OCR'd zones sent so far
};

} // namespace

TEST_F(FlatbedEngineRoad, passport_chip_and_boarding_pass_reach_the_host_as_a_serial_reader_sends_them)
{
    std::string why;
    const bool chip = !ChipSkipped(why);
    if (!chip)
        std::cout << "[ SKIPPED PART ] the chip part (" << why << "): the OCR'd zone is checked\n";
    Settings(1, 1);
    StartChip(chip ? Chip::Reads : Chip::None);
    ASSERT_FALSE(HasFatalFailure());
    StartRoad();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Modes(), chip ? "OCR/GLR/RFD" : "OCR/GLR");

    // The passport, placed, lying still, taken away, laid down again.
    for (int placement = 0; placement < 2; ++placement) {
        Step("place passport");
        if (chip) {
            ReceiveChipPassport();
        } else {
            EXPECT_EQ(Receive(kChipPassport), kChipPassport) << Diagnosis();
            EXPECT_TRUE(WaitUntil([&] { return Count(LogText(), kZoneLine) == placement + 1u; })) << LogText();
        }
        RemoveDocument();
    }
    EXPECT_EQ(Count(LogText(), kDataGroupLine), chip ? 2u : 0u);

    // The boarding pass: its PDF417 under the head's lights.
    Step("place pass");
    EXPECT_EQ(Receive(BoardingPassMessage()), BoardingPassMessage()) << Diagnosis();
    Step("remove");

    // The camera goes: the flatbed is no longer counted.
    ASSERT_TRUE(m_camera.Say("unplug"));
    EXPECT_TRUE(WaitUntil([&] { return Lines(false); }, 60000)) << Diagnosis();
    EXPECT_TRUE(LogHas("DocuvaneInterfaceManager::Rx - DEVICEREMOVED")) << Diagnosis();
    // Nothing else came before the reply.
    EXPECT_EQ(Ask(STX + ESC + "Q" + ETX), STX + ESC + "E" + ETX);
    EXPECT_EQ(m_service.Stop(), 0);
}

namespace {

struct FurtherRun {
    const char* name;
    Chip chip;
    uint32_t dg1ocr, barcode;
    std::string passport;       // what the host gets for the passport
    size_t dataGroups;          // how often the service logs data group 1
    size_t zones;               // and the OCR'd zone
    std::string pass;           // what it gets for the boarding pass
    const char* modes;          // the Q reply's product modes
};

void PrintTo(const FurtherRun& run, std::ostream* os)
{
    *os << run.name;
}

class FlatbedEngineRoadRuns : public FlatbedEngineRoad, public ::testing::WithParamInterface<FurtherRun> {};

} // namespace

TEST_P(FlatbedEngineRoadRuns, what_the_host_gets_follows_the_chip_and_the_settings)
{
    const FurtherRun& run = GetParam();
    std::string why;
    if (run.chip != Chip::None && ChipSkipped(why))
        GTEST_SKIP() << why;
    Settings(run.dg1ocr, run.barcode);
    StartChip(run.chip);
    ASSERT_FALSE(HasFatalFailure());
    StartRoad();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Modes(), run.modes);

    Step("place passport");
    EXPECT_EQ(Receive(run.passport), run.passport) << Diagnosis();
    RemoveDocument();
    const std::string log = LogText();
    EXPECT_EQ(Count(log, kDataGroupLine), run.dataGroups) << log;
    EXPECT_EQ(Count(log, kZoneLine), run.zones) << log;

    Step("place pass");
    EXPECT_EQ(Receive(run.pass), run.pass) << Diagnosis();
    EXPECT_EQ(Count(LogText(), "FBBOMT_BARCODEDATARECEIVED"), run.barcode != 0 ? 1u : 0u);
    Step("remove");
    EXPECT_EQ(m_service.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlatbedEngineRoadRuns,
    ::testing::Values(
        // No chip reader: the held zone goes once its short hold (760 ms) is over.
        FurtherRun{"no_chip_reader_the_zone_after_the_short_hold", Chip::None, 1, 1, kChipPassport, 0, 1,
                   BoardingPassMessage(), "OCR/GLR"},
        // The zone is not held: it goes at once, the chip's data group 1 after it.
        FurtherRun{"zone_not_held_the_zone_then_the_chip", Chip::Reads, 0, 1, kChipPassport + kChipPassport, 1, 1,
                   BoardingPassMessage(), "OCR/GLR/RFD"},
        // A chip that does not open gives nothing: the zone at the long deadline (3000 ms).
        FurtherRun{"chip_with_another_key_the_zone_at_the_long_deadline", Chip::WrongKey, 1, 1, kChipPassport, 0, 1,
                   BoardingPassMessage(), "OCR/GLR/RFD"},
        // No barcode library: the pass is a document without a zone.
        FurtherRun{"barcode_off_no_barcode_message", Chip::None, 1, 0, kChipPassport, 0, 1, kBadDecode, "OCR"}),
    [](const ::testing::TestParamInfo<FurtherRun>& info) { return std::string(info.param.name); });
