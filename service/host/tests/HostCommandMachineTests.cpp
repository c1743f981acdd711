#include "HostCommandMachine.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace hosttest;

namespace {

std::string Info(const std::string& wrapper)
{
    return hostlink::FrameReply(kInfo, wrapper.empty() ? 0 : static_cast<uint8_t>(wrapper[0]));
}

struct Case {
    const char* name;
    std::vector<std::string> passes; // the host's bytes, one entry per pass of the handler
    std::string reply;               // everything written back
    bool polled;                     // polled mode afterwards
    uint32_t state;                  // host input state afterwards
};

} // namespace

TEST(HostCommandMachine, every_row_of_the_state_table)
{
    const std::string B = STX + ESC + "B" + ETX;
    const Case cases[] = {
        {"query in STX", {STX + ESC + "Q" + ETX}, Info(""), false, 1},
        {"query in SO and SI", {SO + STX + ESC + "Q" + ETX + SI}, Info(SO), false, 1},
        {"query in FS and GS", {FS + STX + ESC + "Q" + ETX + GS}, Info(FS), false, 1},
        {"query in RS and US", {RS + STX + ESC + "Q" + ETX + US}, Info(RS), false, 1},
        {"M; prefixes are skipped", {STX + ESC + "M;M;Q" + ETX}, Info(""), false, 1},
        {"B in FS changes nothing", {FS + STX + ESC + "B" + ETX + GS}, "", false, 1},
        {"R in RS has no effect", {RS + STX + ESC + "R" + ETX + US}, "", false, 1},
        {"B switches polled mode on", {B}, "", true, 1},
        {"B in SO switches polled mode on", {SO + STX + ESC + "B" + ETX + SI}, "", true, 1},
        {"U switches it off", {B, STX + ESC + "U" + ETX}, "", false, 1},
        {"I without polled mode", {STX + ESC + "I" + ETX}, STX + ESC + "E" + ETX, false, 1},
        {"I in SO without polled mode", {SO + STX + ESC + "I" + ETX + SI}, SO + STX + ESC + "E" + ETX + SI, false, 1},
        {"I in polled mode with nothing held", {B, STX + ESC + "I" + ETX}, STX + ESC + "R" + ETX, true, 1},
        {"E without polled mode", {STX + ESC + "E" + ETX}, STX + ESC + "E" + ETX, false, 1},
        {"E in polled mode with nothing held", {B, STX + ESC + "E" + ETX}, STX + ESC + "E" + ETX, true, 1},
        {"R", {STX + ESC + "R" + ETX}, STX + ESC + "E" + ETX, false, 1},
        {"R in SO", {SO + STX + ESC + "R" + ETX + SI}, SO + STX + ESC + "E" + ETX + SI, false, 1},
        // Interrupted frames fall back to idle.
        {"wrapper then other", {SO + "x"}, "", false, 1},
        {"STX then other", {STX + "x"}, "", false, 1},
        {"ESC then unknown letter", {STX + ESC + "X" + ETX}, "", false, 1},
        {"M then other", {STX + ESC + "MQ" + ETX}, "", false, 1},
        {"letter then other", {STX + ESC + "Q" + "x"}, "", false, 1},
        {"SO frame closed by GS", {SO + STX + ESC + "Q" + ETX + GS}, "", false, 1},
        {"FS frame closed by SI", {FS + STX + ESC + "Q" + ETX + SI}, "", false, 1},
        {"interrupted frame then a whole one", {STX + ESC + "x" + STX + ESC + "Q" + ETX}, Info(""), false, 1},
        {"states in between", {SO}, "", false, 0},
        {"after STX", {FS + STX}, "", false, 2},
        {"after ESC", {STX + ESC}, "", false, 3},
        {"after M", {STX + ESC + "M"}, "", false, 4},
        {"after the letter", {STX + ESC + "Q"}, "", false, 5},
        {"after ETX", {RS + STX + ESC + "Q" + ETX}, "", false, 6},
        {"after SYN", {SYN + "M"}, "", false, 7},
        // A command whose bytes arrive over several passes is still performed.
        {"STX command split across passes", {STX + ESC, "Q" + ETX}, Info(""), false, 1},
        {"SO command split in three", {SO + STX, ESC + "B", ETX + SI}, "", true, 1},
        {"FS query split before its closer", {FS + STX + ESC + "Q" + ETX, GS}, Info(FS), false, 1},
        {"byte by byte", {SO, STX, ESC, "M", ";", "I", ETX, SI}, SO + STX + ESC + "E" + ETX + SI, false, 1},
    };
    for (const Case& c : cases) {
        HostCommandMachine machine;
        RecordingPort port;
        for (const auto& pass : c.passes)
            FeedAll(machine, pass, port);
        EXPECT_EQ(port.All(), c.reply) << c.name;
        EXPECT_EQ(machine.PolledMode(), c.polled) << c.name;
        EXPECT_EQ(machine.State(), c.state) << c.name;
    }
}

TEST(HostCommandMachine, imager_style_option_commands)
{
    struct ImagerCase {
        const char* name;
        std::vector<std::string> commands;
        std::string reply;
        uint8_t option;
        uint8_t terminator;
    };
    const std::string M = SYN + "M" + CR;
    const ImagerCase cases[] = {
        {"set 0", {M + "TRL_BO0."}, "TRL_BO0" + ACK + ".", '0', '.'},
        {"set then query with another terminator",
         {M + "TRL_BO0.", M + "TRL_BO?!"},
         "TRL_BO0" + ACK + "." + "TRL_BO0" + ACK + "!",
         '0',
         '.'},
        {"VQR set 1 with !", {M + "VQR_BO1!"}, "VQR_BO1" + ACK + "!", '1', '!'},
        {"query before any set", {M + "VQR_BO?."}, "VQR_BO1" + ACK + ".", '1', '.'},
        {"unknown command of ten", {M + "ABCDEFG."}, "ABCDEFG" + NAK + ".", '1', '.'},
        {"unknown option value", {M + "TRL_BO2."}, "TRL_BO2" + NAK + ".", '1', '.'},
        {"wrong prefix", {SYN + "X" + CR + "TRL_BO0."}, "TRL_BO0" + NAK + ".", '1', '.'},
        {"too short: no reply", {M + "TRL_BO."}, "", '1', '.'},
        {"too long: dropped", {M + "TRL_BO00."}, "", '1', '.'},
        {"dropped text starts over", {M + "TRL_BO00", M + "TRL_BO0!"}, "TRL_BO0" + ACK + "!", '0', '!'},
    };
    for (const auto& c : cases) {
        HostCommandMachine machine;
        RecordingPort port;
        for (const auto& command : c.commands)
            FeedAll(machine, command, port);
        EXPECT_EQ(port.All(), c.reply) << c.name;
        EXPECT_EQ(machine.OptionValue(), c.option) << c.name;
        EXPECT_EQ(machine.OptionTerminator(), c.terminator) << c.name;
        EXPECT_EQ(machine.State(), HostCommandMachine::kIdle) << c.name;
    }
}

TEST(HostCommandMachine, polled_mode_holds_one_stripe_read_for_I_and_E)
{
    platform::ManualClock clock(1000);
    platform::SetClock(&clock);
    HostCommandMachine machine;
    RecordingPort port;

    auto stripe = Message(kStripe, clock);
    ASSERT_TRUE(stripe);
    EXPECT_FALSE(machine.TakePolledMessage(stripe)) << "polled mode is off";
    ASSERT_TRUE(stripe);

    FeedAll(machine, STX + ESC + "B" + ETX, port);
    EXPECT_TRUE(machine.TakePolledMessage(stripe));
    EXPECT_FALSE(stripe);
    ASSERT_NE(machine.HeldMessage(), nullptr);

    // A second read while one is held is dropped; an OCR read is not taken.
    auto second = Message(SO + STX + "C" + "\x11" + "SECOND" + CR + ETX + SI, clock);
    EXPECT_TRUE(machine.TakePolledMessage(second));
    EXPECT_FALSE(second);
    auto ocr = Message(kTd3, clock);
    EXPECT_FALSE(machine.TakePolledMessage(ocr));
    EXPECT_TRUE(ocr);

    // I sends the held read's SITA bytes unchanged, then answers ESC 'R'.
    FeedAll(machine, STX + ESC + "I" + ETX, port);
    FeedAll(machine, STX + ESC + "I" + ETX, port);
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(port.writes[0], kStripe);
    EXPECT_EQ(port.writes[1], STX + ESC + "R" + ETX);
    EXPECT_EQ(machine.HeldMessage(), nullptr);

    // E deletes a held read without a reply; a held read survives U.
    auto third = Message(kStripe, clock);
    EXPECT_TRUE(machine.TakePolledMessage(third));
    FeedAll(machine, STX + ESC + "U" + ETX, port);
    EXPECT_NE(machine.HeldMessage(), nullptr);
    FeedAll(machine, STX + ESC + "E" + ETX, port);
    EXPECT_EQ(port.writes.back(), STX + ESC + "E" + ETX) << "polled mode is off";
    EXPECT_NE(machine.HeldMessage(), nullptr);
    FeedAll(machine, STX + ESC + "B" + ETX + STX + ESC + "E" + ETX, port);
    EXPECT_EQ(port.writes.size(), 3u);
    EXPECT_EQ(machine.HeldMessage(), nullptr);
    platform::SetClock(nullptr);
}
