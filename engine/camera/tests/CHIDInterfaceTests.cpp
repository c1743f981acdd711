/*
 * Runs CHIDInterface against FakeHead. The tests cover opening by vendor and product id with
 * optional path filters, the 65-byte reports the SendCommand variants build, the payload limit,
 * Receive's wait, the queue of reports no request asked for and its bound, and the state after the
 * head is unplugged.
 */
#include "CHIDInterface.h"
#include "FakeHead.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>

using platform::testing::TempRoot;
using Report = FakeHead::Report;

namespace {

struct HidLink : ::testing::Test {
    TempRoot root;
};

Report Numbered(uint8_t n)
{
    // A full 65-byte report; byte 2 carries n so the test can tell which queued report came out.
    Report r(65, 0);
    r[1] = 0xEE;
    r[2] = n;
    return r;
}

} // namespace

TEST_F(HidLink, opens_the_head_of_the_asked_product_and_only_that)
{
    FakeHead head(0x2005);
    CHIDInterface link;
    // The only head is 0x2005, so asking for 0x2004 finds nothing.
    EXPECT_EQ(link.OpenDevice(0x0DB5, 0x2004, "", ""), 0);
    // A path filter that does not match the device's path fails even with the right product id.
    EXPECT_EQ(link.OpenDevice(0x0DB5, 0x2005, "", "pid_2004"), 0);
    ASSERT_EQ(link.OpenDevice(0x0DB5, 0x2005, "vid_0db5", "pid_2005"), 1);
    EXPECT_NE(link.GetDevicePath().find("pid_2005&mi_02"), std::string::npos);
    EXPECT_EQ(link.GetInputReportLength(), 65);
    EXPECT_EQ(link.GetOutputReportLength(), 65);
    EXPECT_TRUE(link.IsHandleValid());
}

// Each report is byte 0 = 0, then a length of 3 plus the payload, then the three command bytes,
// then the payload. SendCommand with 60 bytes gives length 63. SendCommand2 and SendCommand3 send
// a 1 and then their two or three values, giving lengths 5 and 6.
TEST_F(HidLink, command_frames_carry_length_command_and_payload)
{
    FakeHead head;
    CHIDInterface link;
    ASSERT_EQ(link.OpenDevice(0x0DB5, 0x2004, "", ""), 1);
    const uint8_t data[60] = {1, 2, 3};
    ASSERT_EQ(link.SendCommand(0, 7, 1, data, sizeof data), 1);
    ASSERT_EQ(link.SendCommand2(2, 8, 2, 90), 1);
    ASSERT_EQ(link.SendCommand3(3, 7, 10, 20, 30), 1);
    ASSERT_EQ(link.SendCommand(1, 0, 6), 1);
    ASSERT_TRUE(head.AwaitFrames(4));
    const std::vector<Report> frames = head.Frames();
    const struct {
        std::vector<uint8_t> start;
    } expected[] = {
        {{0, 63, 0, 7, 1, 1, 2, 3, 0}},
        {{0, 5, 2, 8, 1, 2, 90, 0}},
        {{0, 6, 3, 7, 1, 10, 20, 30, 0}},
        {{0, 3, 1, 0, 6, 0}},
    };
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(frames[i].size(), 65u);
        EXPECT_EQ(Report(frames[i].begin(), frames[i].begin() + expected[i].start.size()), expected[i].start) << i;
    }
    // The bytes after the content stay 0 up to the last, byte 64.
    EXPECT_EQ(frames[3][64], 0);
}

TEST_F(HidLink, payload_longer_than_the_report_holds_is_refused_not_cut)
{
    FakeHead head;
    CHIDInterface link;
    ASSERT_EQ(link.OpenDevice(0x0DB5, 0x2004, "", ""), 1);
    const uint8_t data[61] = {};
    // 61 bytes do not fit: 1 + 1 + 3 + 60 = 65 is the whole report. The send fails and nothing is
    // sent.
    EXPECT_EQ(link.SendCommand(0, 1, 1, data, sizeof data), 0);
    EXPECT_EQ(link.SendCommand(0, 1, 1, data, 60), 1);
    head.SetRefuse([](const Report& f) { return f[2] == 9; });
    EXPECT_EQ(link.SendCommand(9, 0, 0), 0);  // the head refused it
    ASSERT_TRUE(head.AwaitFrames(1));
    // Neither the oversized send nor the refused one is among the recorded reports; only the
    // 60-byte one (length 63) is.
    EXPECT_EQ(head.Frames().size(), 1u);
    EXPECT_EQ(head.Frames()[0][1], 63);
}

TEST_F(HidLink, receive_waits_its_limit_and_takes_a_report_that_comes_in_time)
{
    FakeHead head;
    CHIDInterface link;
    ASSERT_EQ(link.OpenDevice(0x0DB5, 0x2004, "", ""), 1);
    uint8_t reply[65] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Receive(reply, sizeof reply, 250), 0);
    // With nothing queued, Receive waits close to its 250 ms and gives 0; the 240 ms bound leaves
    // room for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));

    head.SendUnasked(Numbered(9));
    ASSERT_EQ(link.Receive(reply, 3, 5000), 1);
    EXPECT_EQ(reply[2], 9);
    EXPECT_EQ(reply[3], 0);  // at most the buffer's length was copied
}

TEST_F(HidLink, a_report_nobody_asked_for_does_not_answer_the_next_request)
{
    FakeHead head;
    CHIDInterface link;
    ASSERT_EQ(link.OpenDevice(0x0DB5, 0x2004, "", ""), 1);
    head.SendUnasked(Numbered(1));
    // The report is queued before the request, so the check below shows that a queued report is
    // not taken as the reply.
    ASSERT_TRUE(e2e::WaitUntil([&] { return link.QueuedReports() == 1; }));
    uint8_t reply[65] = {};
    ASSERT_EQ(link.Request2(3, 13, 0, 0, reply, sizeof reply), 1);
    // Reply bytes 1 and 2 carry the request's 3 and 13, not the queued report's 0xEE and 1.
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(reply[2], 13);
}

TEST_F(HidLink, the_queue_keeps_the_newest_reports_within_its_bound)
{
    FakeHead head;
    CHIDInterface link;
    ASSERT_EQ(link.OpenDevice(0x0DB5, 0x2004, "", ""), 1);
    const size_t sent = CHIDInterface::kQueueLimit + 6;
    for (size_t i = 0; i < sent; ++i)
        head.SendUnasked(Numbered(static_cast<uint8_t>(i)));
    ASSERT_TRUE(e2e::WaitUntil([&] { return link.ReportsReceived() == sent; }));
    // Past the bound the oldest reports are dropped: kQueueLimit stay, and the first one out is
    // number 6.
    EXPECT_EQ(link.QueuedReports(), CHIDInterface::kQueueLimit);
    uint8_t reply[65] = {};
    ASSERT_EQ(link.Receive(reply, sizeof reply, 1000), 1);
    EXPECT_EQ(reply[2], 6);
}

TEST_F(HidLink, unplugging_ends_the_reader_and_a_second_close_does_nothing)
{
    FakeHead head;
    CHIDInterface link;
    ASSERT_EQ(link.OpenDevice(0x0DB5, 0x2004, "", ""), 1);
    head.Unplug();
    // The reader notices the unplug on its own, so the handle's state is polled.
    ASSERT_TRUE(e2e::WaitUntil([&] { return !link.IsHandleValid(); }));
    uint8_t reply[65];
    // A 0 ms limit returns at once.
    EXPECT_EQ(link.Receive(reply, sizeof reply, 0), 0);  // no end-less wait on a gone head
    EXPECT_EQ(link.Request(0, 0, 0, nullptr, 0, reply, sizeof reply), 0);
    link.CloseDevice();
    // The second close finds nothing open and does nothing; afterwards sends fail and the output
    // length reads 0.
    link.CloseDevice();
    EXPECT_EQ(link.SendCommand(1, 0, 1), 0);
    EXPECT_EQ(link.GetOutputReportLength(), 0);
}
