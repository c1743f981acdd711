// The lamp object and the mis-read rule, driven by a recording command
// function through sequences of status words: what each sequence sends to the
// head, and on which pass a mis-read is declared.
#include "CBeacon.h"
#include "SounderPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A step: an operation and, for updates, the status as letters:
//   R Reading, D DocumentInProcess, A DecodeInProgress, M MrzDecoded,
//   B BadDecode; g goodRead, b barcodeRead, p barcodePresent.
// Operations: "U:<letters>" Update, "H" HoldMisread answering true, "H!"
// answering false, "G" SignalGood, "X" SignalBad, "Y" SignalReady, "S"
// SendAll.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    // Values expected at the head, in order, one per command sent.
    std::vector<uint16_t> sent;
    // Only the last case passes 0.
    uint8_t enabled = 1;
};

struct Flags {
    // Value-initialized, so every flag not named by a letter stays 0.
    __DOCUVANESTATUS status{};
    uint8_t goodRead = 0, barcodeRead = 0, barcodePresent = 0;
};

Flags Parse(const std::string& letters)
{
    Flags f;
    for (const char c : letters) {
        switch (c) {
        case 'R': f.status.Reading = 1; break;
        case 'D': f.status.DocumentInProcess = 1; break;
        case 'A': f.status.DecodeInProgress = 1; break;
        case 'M': f.status.MrzDecoded = 1; break;
        case 'B': f.status.BadDecode = 1; break;
        case 'g': f.goodRead = 1; break;
        case 'b': f.barcodeRead = 1; break;
        case 'p': f.barcodePresent = 1; break;
        // An unknown letter fails the test, while the other letters still take effect.
        default: ADD_FAILURE() << "unknown letter " << c;
        }
    }
    return f;
}

// Repeat({"a"}, {"b", "c"}, 2, {"d"}) gives a b c b c d.
std::vector<std::string> Repeat(std::vector<std::string> head, const std::vector<std::string>& pass, int times,
                                const std::vector<std::string>& tail)
{
    for (int i = 0; i < times; ++i)
        head.insert(head.end(), pass.begin(), pass.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// In the decoded case, U:R sends ready, U:RDA busy, and G good. U:RDM is a result, so it sends
// nothing and clears the latch; the final U:R returns to ready. In the mis-read case, the five
// U:R, H pairs raise the hold counter from 1 to 5, and the sixth H answers false.
const Case kCases[] = {
    {"reading_stopped_sends_busy_once", {"U:", "U:", "U:D", "U:"}, {0xF3}},
    {"decoded_document_busy_during_attempts_then_good",
     {"U:R", "H", "U:RDA", "H", "U:RDA", "H", "G", "U:RDM", "H", "U:RDM", "H", "U:R", "H"},
     {0xFC, 0xF3, 0x3F, 0xFC}},
    // Taken away before any result: five held passes, the sixth declares the
    // mis-read; the runner then signals bad, and the next pass is ready.
    {"document_removed_before_a_result_is_a_misread_on_the_sixth_pass",
     Repeat({"U:R", "H", "U:RDA", "H"}, {"U:R", "H"}, 5, {"U:R", "H!", "X", "U:R", "H"}), {0xFC, 0xF3, 0xCF, 0xFC}},
    {"a_decode_attempt_clears_a_pending_misread",
     Repeat({"U:RDA", "H"}, {"U:R", "H"}, 4, {"U:RDA", "H", "U:RDA", "H", "H", "H", "H", "H", "H"}), {0xF3}},
    {"bad_decode_shows_bad_then_ready_and_no_misread",
     {"U:RDA", "H", "U:RDB", "H", "U:RB", "H", "U:R", "H", "H", "H", "H", "H", "H"}, {0xF3, 0xCF, 0xFC}},
    {"a_plain_document_read_good_or_a_barcode_leaves_the_lamps",
     {"U:RDA", "G", "U:RDg", "H", "U:Rg", "H", "U:Rb", "U:Rp", "H"}, {0xF3, 0x3F}},
    {"signal_good_twice_sends_once", {"G", "G"}, {0x3F}},
    {"send_all_after_good_leaves_the_state_good", {"G", "S", "G", "Y", "S", "S"}, {0x3F, 0xFF, 0xFC, 0xFF, 0xFF}},
    {"not_enabled_updates_send_nothing", {"U:", "U:R", "U:RDA", "U:RB"}, {}, 0},
};

class BeaconSequences : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(BeaconSequences, sends_the_states_of_the_sequence)
{
    const Case& c = GetParam();
    struct Sent {
        CCamera* camera;
        uint32_t number;
        uint8_t command, sub;
        uint16_t value;
    };
    std::vector<Sent> sent;
    // A made-up address, only compared and never dereferenced, to check that every command carries
    // the camera given.
    auto* const camera = reinterpret_cast<CCamera*>(0x1000);
    CBeacon beacon(camera,
                   [&sent](CCamera* cam, uint32_t n, uint8_t cmd, uint8_t sub, uint16_t v) {
                       sent.push_back({cam, n, cmd, sub, v});
                       return 0; // refused: the state is kept all the same
                   },
                   c.enabled);
    EXPECT_EQ(beacon.Camera(), camera);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const std::string& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " " + step);
        // rfind at position 0 tests for the "U:" prefix.
        if (step.rfind("U:", 0) == 0) {
            const Flags f = Parse(step.substr(2));
            beacon.Update(f.status, f.goodRead, f.barcodeRead, f.barcodePresent);
        } else if (step == "H" || step == "H!") {
            // "H" expects true and "H!" expects false.
            EXPECT_EQ(beacon.HoldMisread(), step == "H");
        } else if (step == "G") {
            beacon.SignalGood();
        } else if (step == "X") {
            beacon.SignalBad();
        } else if (step == "Y") {
            beacon.SignalReady();
        } else if (step == "S") {
            beacon.SendAll();
        } else {
            ADD_FAILURE() << "unknown step";
        }
    }
    std::vector<uint16_t> states;
    for (const Sent& s : sent) {
        EXPECT_EQ(s.camera, camera);
        // Every command must be property 0, command 3, sub-command 3; only the value varies.
        EXPECT_EQ(s.number, 0u);
        EXPECT_EQ(s.command, 3);
        EXPECT_EQ(s.sub, 3);
        states.push_back(s.value);
    }
    EXPECT_EQ(states, c.sent);
}

INSTANTIATE_TEST_SUITE_P(Table, BeaconSequences, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Beacon, send_all_does_not_become_the_current_state)
{
    int calls = 0;
    CBeacon beacon(nullptr, [&](CCamera*, uint32_t, uint8_t, uint8_t, uint16_t) { return ++calls; }, 1);
    EXPECT_EQ(beacon.CurrentState(), 0); // so the first state always goes out
    beacon.SignalGood();
    // SendAll sends 0xFF but leaves kGood current, so calls reaches 2 and a further SignalGood
    // would send nothing.
    beacon.SendAll();
    EXPECT_EQ(beacon.CurrentState(), CBeacon::kGood);
    EXPECT_EQ(calls, 2);
}

TEST(MisreadTest, declares_a_misread_on_the_sixth_pass_and_only_without_a_result)
{
    struct Run {
        const char* name;
        std::vector<std::string> passes;
        int falseAt; // the pass answering false, -1 for none
    };
    // In removed_without_result, passes 2 to 6 count 1 to 5 and pass 7 is false. In
    // present_without_attempt, D alone counts from pass 0, so pass 5 is false. Without R, stopped
    // never latches.
    const Run runs[] = {
        {"stopped", {"", "D", "", "", "", "", "", "", ""}, -1},
        {"removed_without_result", Repeat({"RDA", "RDA"}, {"R"}, 7, {}), 7},
        {"present_without_attempt", {"RD", "RD", "RD", "RD", "RD", "RD", "R"}, 5},
        {"decoded", Repeat({"RDA", "RDM"}, {"R"}, 8, {}), -1},
        {"plain_document_read_good", Repeat({"RDA", "RDg"}, {"Rg"}, 8, {}), -1},
        {"bad_decode", Repeat({"RDA", "RDB"}, {"RB"}, 4, {"R", "R", "R", "R", "R", "R", "R"}), -1},
        {"latch_cleared_after_a_misread", Repeat({"RDA"}, {"R"}, 12, {}), 6},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        // A fresh latch per run keeps runs apart, unlike the process-wide overload.
        MisreadLatch latch;
        int falseAt = -1;
        for (size_t i = 0; i < run.passes.size(); ++i) {
            const Flags f = Parse(run.passes[i]);
            if (!misreadTest(latch, f.status, f.goodRead)) {
                EXPECT_EQ(falseAt, -1) << "a second mis-read at pass " << i;
                falseAt = static_cast<int>(i);
            }
        }
        EXPECT_EQ(falseAt, run.falseAt);
        // Every run ends cleared, by a result, a bad decode or the declared mis-read, or was never
        // latched.
        EXPECT_EQ(latch.documentSeen, 0);
    }
}

TEST(DirectLamps, head_states_and_register_values)
{
    // Off is 0xFF for either colour.
    EXPECT_EQ(DirectLampState(false, true), 0x3F);
    EXPECT_EQ(DirectLampState(true, true), 0xCF);
    EXPECT_EQ(DirectLampState(false, false), 0xFF);
    EXPECT_EQ(DirectLampState(true, false), 0xFF);
    EXPECT_EQ(DirectLampRegister(false, true), 0x030201u);
    EXPECT_EQ(DirectLampRegister(false, false), 0x030200u);
    EXPECT_EQ(DirectLampRegister(true, true), 0x030301u);
    EXPECT_EQ(DirectLampRegister(true, false), 0x030300u);
}

TEST(SounderPatterns, service_sounder_turns_good_and_bad_into_six_and_five)
{
    EXPECT_EQ(SounderPatternSent(kSoundGoodRead, 1), 6);
    EXPECT_EQ(SounderPatternSent(kSoundBadRead, 1), 5);
    // Pattern 7 is neither good nor bad, so it passes through unchanged.
    EXPECT_EQ(SounderPatternSent(7, 1), 7);
    EXPECT_EQ(SounderPatternSent(kSoundGoodRead, 0), 1);
    EXPECT_EQ(SounderPatternSent(kSoundBadRead, 0), 2);
}
