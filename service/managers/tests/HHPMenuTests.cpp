// The imager manager's pieces on their own: the menu-command report, the
// reply classification and CheckSend over a scripted link on a driven clock,
// the code-letter table, the trigger of the maker's engines and the cap on
// upgrade attempts.
#include "HHPCodeLetter.h"
#include "HHPMenu.h"
#include "HHPTrigger.h"
#include "HHPUpgradeCap.h"

#include "Clock.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {

using hhp::HHPTrigger;
using hhp::ReplyKind;

// The ASCII ACK and ENQ control characters; in the scripted replies they sit between the echoed
// command and its terminator.
const std::string ACK = "\x06", ENQ = "\x05";

// A link that answers the n-th report written with the texts of answers[n].
struct ScriptedLink {
    // answers[n] holds the texts queued once the (n+1)-th report is written. Reports written past
    // the end of answers queue nothing, which is how a device that never answers is scripted.
    std::vector<std::vector<std::string>> answers;
    std::vector<std::vector<uint8_t>> written;
    std::deque<std::string> texts;
    // IsOpen compares against the count of reports already written. With openWrites = 1 the link
    // reads as open before the first write and closed right after it, while texts that write
    // queued can still be taken.
    size_t openWrites = SIZE_MAX;  // the link goes away after this many reports

    // Writes are never refused here; only IsOpen tells the caller that the link has gone.
    bool IsOpen() const { return written.size() < openWrites; }
    bool WriteReport(const uint8_t* data, uint32_t length)
    {
        // Every report is kept, answered or not, so tests can count the attempts and compare the
        // exact bytes sent.
        written.emplace_back(data, data + length);
        if (written.size() <= answers.size())
            for (const std::string& t : answers[written.size() - 1])
                texts.push_back(t);
        return true;
    }
    // Queued texts come out oldest first, and false is returned once none is left; a waiting
    // caller sees that as no reply yet.
    bool GetNextText(std::string& text)
    {
        if (texts.empty())
            return false;
        text = texts.front();
        texts.pop_front();
        return true;
    }
};

class DrivenClock : public ::testing::Test {
protected:
    // Installing the manual clock for the process makes the waits inside CheckSend move this clock
    // rather than real time. A run of retries then finishes at once, and its elapsed time is read
    // off the clock.
    void SetUp() override
    {
        ASSERT_TRUE(common::testing::SetUpServiceLog(1, 3));
        platform::SetClock(&clock);
    }
    // The clock is a member that is destroyed with the fixture, so the process's pointer to it is
    // cleared first.
    void TearDown() override { platform::SetClock(nullptr); }

    platform::testing::TempRoot root;
    platform::ManualClock clock{1000};
};

// Each call passes a C literal, so the std::string ends at the first NUL byte; none of the
// expected reports below holds one.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST(HHPMenuReport, frames_the_command_text_with_its_length)
{
    // The second byte counts what follows it: three fixed bytes, the command text and a closing
    // '.'. So "ALLENA0!" (8 characters) gives 3 + 8 + 1 = 12 and "VQR_BO1" (7) gives 11. A text
    // already ending in '.' still gets one more.
    EXPECT_EQ(hhp::HHPMenuReport("ALLENA0!"), Bytes("\xFD\x0C\x16M\rALLENA0!."));
    EXPECT_EQ(hhp::HHPMenuReport("REV_WA?."), Bytes("\xFD\x0C\x16M\rREV_WA?.."));
    EXPECT_EQ(hhp::HHPMenuReport("VQR_BO1"), Bytes("\xFD\x0B\x16M\rVQR_BO1."));
}

TEST(HHPMenuReport, trigger_reports)
{
    // The trigger reports are fixed five-byte arrays with the same header form, and their count is
    // 3 for the three bytes after it.
    EXPECT_EQ(std::vector<uint8_t>(hhp::kTriggerOn, hhp::kTriggerOn + 5), Bytes("\xFD\x03\x16t\r"));
    EXPECT_EQ(std::vector<uint8_t>(hhp::kTriggerOff, hhp::kTriggerOff + 5), Bytes("\xFD\x03\x16u\r"));
}

TEST(HHPCheckSendReply, texts_are_classified_by_code_character_status_and_echo)
{
    // name and terminator are what the command was sent with; a reply has to echo them to count as
    // that command's answer.
    struct Case {
        std::string text;
        std::string name;
        char terminator;
        ReplyKind kind;
    };
    // Reading the rows: a "]Z0" or "]X0" reply that echoes the name with ACK before the sent
    // terminator is Configured, and with ENQ it is NotSupported. Any other final character makes
    // it Bad. The option command VQR_BO is matched with its terminator inside the echo and a '.'
    // after it, and only under "]Z0". Texts starting "]L0", "]Q1" or "]E4" are Readings whatever
    // they end with, and texts shorter than three characters are Bad.
    const Case cases[] = {
        {"]Z0ALLENA0" + ACK + "!", "ALLENA0", '!', ReplyKind::Configured},
        {"]X0ALLENA0" + ACK + "!", "ALLENA0", '!', ReplyKind::Configured},
        {"]Z0ALLENA0" + ACK + ".", "ALLENA0", '!', ReplyKind::Bad},
        {"]Z0VQR_BO1" + ACK + ".", "VQR_BO", '1', ReplyKind::TrlEnable},
        {"]X0VQR_BO1" + ACK + ".", "VQR_BO", '1', ReplyKind::Bad},
        {"]Z0QRCENA1" + ENQ + "!", "QRCENA1", '!', ReplyKind::NotSupported},
        {"]X0QRCENA1" + ENQ + "!", "QRCENA1", '!', ReplyKind::NotSupported},
        {"]Z0QRCENA1" + ENQ + ".", "QRCENA1", '!', ReplyKind::Bad},
        {"]Z0\x16I\rTRIG:1", "VQRXXR0", '.', ReplyKind::Bad},
        // Readings answer no command, whatever their last bytes are.
        {"]L0M1DESMARAIS" + ACK + "!", "ALLENA0", '!', ReplyKind::Reading},
        {"]Q1ABC", "VQRXXR0", '.', ReplyKind::Reading},
        {"]E4", "VQRXXR0", '.', ReplyKind::Reading},
        {"]Z", "ALLENA0", '!', ReplyKind::Bad},
        {"]Q", "ALLENA0", '!', ReplyKind::Bad},
        {"]", "ALLENA0", '!', ReplyKind::Bad},
        {"", "ALLENA0", '!', ReplyKind::Bad},
    };
    // The reply text is streamed on failure because several rows share a name and terminator and
    // differ only in the reply.
    for (const Case& c : cases)
        EXPECT_EQ(hhp::ClassifyReply(c.text, c.name, c.terminator), c.kind) << c.text;
}

TEST_F(DrivenClock, check_send_returns_the_reply_without_its_echo)
{
    ScriptedLink link;
    // The scripted reply ends with the terminator '.'. CheckSend returns it with that last
    // character removed and the ACK kept.
    link.answers = {{"]Z0FWV1:QL1.02" + ACK + "."}};
    std::deque<std::string> readings;
    EXPECT_EQ(hhp::CheckSend(link, "VQRFWV1", '.', readings), "]Z0FWV1:QL1.02" + ACK);
    ASSERT_EQ(link.written.size(), 1u);
    // The single report is the command name with its terminator appended, framed as HHPMenuReport
    // frames it.
    EXPECT_EQ(link.written[0], hhp::HHPMenuReport("VQRFWV1."));
    EXPECT_TRUE(readings.empty());
}

TEST_F(DrivenClock, check_send_tries_three_times_then_gives_up)
{
    ScriptedLink link;
    std::deque<std::string> readings;
    // No answers are scripted, so every attempt waits out its reply time and the empty string
    // comes back as the failure result.
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(hhp::CheckSend(link, "COMENA1", '!', readings), "");
    EXPECT_EQ(link.written.size(), 3u);
    // Each attempt waited its 1200 ms for a reply.
    EXPECT_GE(clock.NowMs() - start, 3u * hhp::kCheckSendReplyMs);
}

TEST_F(DrivenClock, check_send_gives_up_at_once_when_the_link_goes_but_takes_what_came_first)
{
    ScriptedLink link;
    // The link closes right after the first report. No retry is written, and less than one reply
    // wait passes before CheckSend gives up.
    link.openWrites = 1;
    std::deque<std::string> readings;
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(hhp::CheckSend(link, "VQR_BO", '1', readings), "");
    EXPECT_EQ(link.written.size(), 1u);
    EXPECT_LT(clock.NowMs() - start, uint64_t{hhp::kCheckSendReplyMs});

    ScriptedLink answered;
    answered.openWrites = 1;
    // This link closes just as early, but the reply queued by its only write is still read and
    // returned.
    answered.answers = {{"]Z0FWV1:QL1.02" + ACK + "."}};
    EXPECT_EQ(hhp::CheckSend(answered, "VQRFWV1", '.', readings), "]Z0FWV1:QL1.02" + ACK);
}

TEST_F(DrivenClock, check_send_answered_on_the_second_try_or_with_enq)
{
    ScriptedLink link;
    // The first report gets no answer and the second gets an ENQ reply. That means two writes, an
    // empty result and one Not Supported log line, so the ENQ ends the retries before a third
    // attempt.
    link.answers = {{}, {"]Z0QRCENA1" + ENQ + "!"}};
    std::deque<std::string> readings;
    EXPECT_EQ(hhp::CheckSend(link, "QRCENA1", '!', readings), "");
    EXPECT_EQ(link.written.size(), 2u);
    EXPECT_EQ(common::testing::CountOf(common::testing::ServiceLogText(), "CheckSend Not Supported ]Z0QRCENA1"), 1u);
}

TEST_F(DrivenClock, readings_during_the_wait_are_set_aside_and_bad_replies_dropped)
{
    ScriptedLink link;
    // One answer brings four texts: two readings, a text that echoes no command, and the real
    // reply. The readings reach the caller's deque in arrival order, while the non-echo is logged
    // as a bad response and dropped.
    link.answers = {{"]Q1ABC", "]Z0\x16I\rTRIG:0", "]L0M1DESMARAIS/LUC", "]Z0XXR0" + ACK + "."}};
    std::deque<std::string> readings;
    EXPECT_EQ(hhp::CheckSend(link, "VQRXXR0", '.', readings), "]Z0XXR0" + ACK);
    EXPECT_EQ(readings, (std::deque<std::string>{"]Q1ABC", "]L0M1DESMARAIS/LUC"}));
    const std::string log = common::testing::ServiceLogText();
    EXPECT_EQ(common::testing::CountOf(log, "Checksend bad response ]Z0\x16I\rTRIG:0"), 1u);
    EXPECT_EQ(common::testing::CountOf(log, "CheckSend Configured ]Z0XXR0"), 1u);
}

TEST_F(DrivenClock, the_option_command_is_taken_by_its_own_rule)
{
    ScriptedLink link;
    // For the option command the terminator '0' is the option value, so the report carries
    // "VQR_BO0." and the log names the TRL Enable rule.
    link.answers = {{"]Z0VQR_BO0" + ACK + "."}};
    std::deque<std::string> readings;
    EXPECT_EQ(hhp::CheckSend(link, "VQR_BO", '0', readings), "]Z0VQR_BO0" + ACK);
    EXPECT_EQ(link.written[0], Bytes("\xFD\x0B\x16M\rVQR_BO0."));
    EXPECT_EQ(common::testing::CountOf(common::testing::ServiceLogText(), "CheckSend TRL Enable Configured"), 1u);
}

TEST_F(DrivenClock, code_letters_of_the_aim_code_characters)
{
    // Each code character and modifier gives a letter. 'E' depends on its modifier ('4' gives 'D',
    // '0' and '3' give 'd'), and 'R' and 'S' share 'f'. Characters outside the table give a space
    // and a log line.
    const struct {
        char code;
        char modifier;
        char letter;
    } cases[] = {
        {'A', '0', 'b'}, {'C', '0', 'j'}, {'E', '4', 'D'}, {'E', '0', 'd'}, {'E', '3', 'd'}, {'I', '0', 'e'},
        {'L', '0', 'r'}, {'Q', '1', 's'}, {'R', '0', 'f'}, {'S', '0', 'f'}, {'d', '1', 'w'}, {'e', '0', 'y'},
        {'z', '0', 'z'}, {'X', '0', ' '}, {'a', '0', ' '},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hhp::HHPCodeLetter(c.code, c.modifier), c.letter) << c.code << c.modifier;
    const std::string log = common::testing::ServiceLogText();
    EXPECT_EQ(common::testing::CountOf(log, "HHPHidManager - Unknown CodeType: X\n"), 1u);
    EXPECT_EQ(common::testing::CountOf(log, "HHPHidManager - Unknown CodeType: a\n"), 1u);
    // A total of two shows that no other row, known or not, logged an unknown code type.
    EXPECT_EQ(common::testing::CountOf(log, "Unknown CodeType"), 2u);
}

TEST(HHPTrigger, request_during_the_hold_is_served_when_the_hold_ends)
{
    HHPTrigger t;
    // With nothing held or triggered, the first request triggers at once.
    EXPECT_EQ(t.OnRequest(10000), HHPTrigger::Action::TriggerOn);
    EXPECT_TRUE(t.OnReading(10200));  // good read at 10200: hold until 11200
    EXPECT_FALSE(t.Triggered());
    // A request during the hold is kept pending instead of answered. Poll serves it at the first
    // tick at least 1000 ms after the read (10200 + 1000 = 11200), and not at 11199.
    EXPECT_EQ(t.OnRequest(10700), HHPTrigger::Action::None);
    EXPECT_TRUE(t.Pending());
    EXPECT_EQ(t.Poll(11199), HHPTrigger::Action::None);
    EXPECT_EQ(t.Poll(11200), HHPTrigger::Action::TriggerOn);
    EXPECT_TRUE(t.Triggered());
    EXPECT_FALSE(t.Pending());
    EXPECT_EQ(t.Poll(11300), HHPTrigger::Action::None);
}

TEST(HHPTrigger, trigger_without_a_reading_goes_off_once_after_five_seconds)
{
    HHPTrigger t;
    // Triggered at 500 with no reading, the TriggerOff comes at 500 + 5000 = 5500, exactly once.
    // Later polls give None, and no untrigger is still owed.
    EXPECT_EQ(t.OnRequest(500), HHPTrigger::Action::TriggerOn);
    EXPECT_TRUE(t.NeedsUntriggerAtEnd());
    EXPECT_EQ(t.Poll(5499), HHPTrigger::Action::None);
    EXPECT_EQ(t.Poll(5500), HHPTrigger::Action::TriggerOff);
    EXPECT_EQ(t.Poll(5510), HHPTrigger::Action::None);
    EXPECT_EQ(t.Poll(20000), HHPTrigger::Action::None);
    EXPECT_FALSE(t.NeedsUntriggerAtEnd());
}

TEST(HHPTrigger, readings_while_untriggered_and_cancel)
{
    HHPTrigger t;
    // OnReading returns whether the read counted as good; an untriggered read starts no hold.
    EXPECT_FALSE(t.OnReading(100));  // not triggered: no good read, no hold
    EXPECT_EQ(t.OnRequest(150), HHPTrigger::Action::TriggerOn);
    // The cancel ends the trigger without asking for a TriggerOff, and the five-second timeout
    // does not fire afterwards.
    t.OnCancel();
    EXPECT_FALSE(t.Triggered());
    EXPECT_EQ(t.Poll(10000), HHPTrigger::Action::None);
    // A pending request is cancelled too.
    EXPECT_EQ(t.OnRequest(20000), HHPTrigger::Action::TriggerOn);
    EXPECT_TRUE(t.OnReading(20100));
    EXPECT_EQ(t.OnRequest(20200), HHPTrigger::Action::None);
    // The cancel also drops the request left pending at 20200, so the end of that hold at 21100
    // triggers nothing.
    t.OnCancel();
    EXPECT_EQ(t.Poll(30000), HHPTrigger::Action::None);
}

TEST(HHPTrigger, deadlines_hold_across_the_wrap_of_the_tick_count)
{
    HHPTrigger t;
    // 0xFFFFFF00 is 256 ms before the 32-bit count wraps, so every deadline below lies past the
    // wrap. For example, now + 5000 is 4744 as a uint32_t, and these expectations hold only if
    // deadlines are compared by difference.
    const uint32_t now = 0xFFFFFF00u;
    EXPECT_EQ(t.OnRequest(now), HHPTrigger::Action::TriggerOn);
    EXPECT_EQ(t.Poll(now + 4999), HHPTrigger::Action::None);
    EXPECT_EQ(t.Poll(now + 5000), HHPTrigger::Action::TriggerOff);
    EXPECT_EQ(t.OnRequest(now + 6000), HHPTrigger::Action::TriggerOn);
    // This read at now + 6100 holds until now + 7100, which is where the pending request is
    // served.
    EXPECT_TRUE(t.OnReading(now + 6100));
    EXPECT_EQ(t.OnRequest(now + 6200), HHPTrigger::Action::None);
    EXPECT_EQ(t.Poll(now + 7099), HHPTrigger::Action::None);
    EXPECT_EQ(t.Poll(now + 7100), HHPTrigger::Action::TriggerOn);
}

TEST(HHPUpgradeCap, two_switches_per_device_path)
{
    hhp::HHPUpgradeCap cap;
    // Each device path gets two attempts. Later requests are refused without being counted, so
    // Attempts stays at 2, another path keeps its own count, and a path never seen reads 0.
    EXPECT_TRUE(cap.TakeAttempt("a"));
    EXPECT_TRUE(cap.TakeAttempt("a"));
    EXPECT_FALSE(cap.TakeAttempt("a"));
    EXPECT_FALSE(cap.TakeAttempt("a"));
    EXPECT_EQ(cap.Attempts("a"), 2u);
    EXPECT_TRUE(cap.TakeAttempt("b"));
    EXPECT_EQ(cap.Attempts("b"), 1u);
    EXPECT_EQ(cap.Attempts("c"), 0u);
}
