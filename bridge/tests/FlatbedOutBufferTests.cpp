/*
 * Tests how CDataPipe::AppendFrame and DropSentBytes fill and empty a FlatbedOutBuffer. Each test
 * appends frames, empties the buffer in bounded writes, and passes the written bytes through a
 * FlatbedFrameParser to find the frames a client would receive. The expected sizes show that each
 * frame adds 10 bytes to its body: 2990 gives 3000, 1014 gives 1024, and an empty body gives 10.
 */
#include "CDataPipe.h"
#include "FlatbedFrameParser.h"
#include "FlatbedOutBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a message of the given kind whose body is `length` copies of `fill`, so the parsed bodies
// can be compared byte for byte.
FlatbedMessage Message(int32_t kind, size_t length, char fill = 'x')
{
    FlatbedMessage m;
    m.kind = kind;
    m.data.assign(length, static_cast<uint8_t>(fill));
    return m;
}

// Drains the buffer in writes of `step` bytes into a parser, as the writer
// does, and returns the frames the client would see.
std::vector<FlatbedFrame> Drain(FlatbedOutBuffer& out, std::vector<uint8_t>& wire, size_t step)
{
    // When the caller has already emptied the buffer, this loop does nothing and only the bytes
    // already in `wire` are parsed.
    while (out.Used() > 0) {
        const size_t n = std::min(out.Used(), step);
        wire.insert(wire.end(), out.Data(), out.Data() + n);
        CDataPipe::DropSentBytes(out, static_cast<uint32_t>(n));
    }
    FlatbedFrameParser parser;
    std::vector<FlatbedFrame> frames;
    for (uint8_t b : wire) {
        const auto r = parser.Push(b);
        // A missing end byte or a bad length at any point means the buffer held a broken frame,
        // for example one cut by a drop.
        EXPECT_NE(r, FlatbedFrameParser::Result::NoEtx);
        EXPECT_NE(r, FlatbedFrameParser::Result::BadLength);
        if (r == FlatbedFrameParser::Result::Frame)
            frames.push_back(parser.TakeFrame());
    }
    return frames;
}

TEST(FlatbedOutBuffer, a_3000_byte_frame_is_taken_whole_and_leaves_in_128_byte_writes)
{
    FlatbedOutBuffer out;
    const FlatbedMessage m = Message(4, 2990, 'Q');
    ASSERT_TRUE(CDataPipe::AppendFrame(out, &m));
    EXPECT_EQ(out.Used(), 3000u);
    std::vector<uint8_t> wire;
    int writes = 0;
    while (out.Used() > 0) {
        const size_t n = std::min<size_t>(out.Used(), CDataPipe::kMaxWritePerPass);
        wire.insert(wire.end(), out.Data(), out.Data() + n);
        CDataPipe::DropSentBytes(out, static_cast<uint32_t>(n));
        ++writes;
    }
    // The count matches 128-byte writes: 23 full writes carry 2944 bytes and a last write carries
    // 56.
    EXPECT_EQ(writes, 24); // 3000 / 128, rounded up
    // The loop above has already emptied `out`, so Drain only parses `wire`.
    const auto frames = Drain(out, wire, 128);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body, m.data);
}

TEST(FlatbedOutBuffer, a_1014_byte_body_fits_an_empty_buffer_in_8_writes)
{
    FlatbedOutBuffer out;
    const FlatbedMessage m = Message(5, 1014);
    ASSERT_TRUE(CDataPipe::AppendFrame(out, &m));
    EXPECT_EQ(out.Used(), 1024u);
    int writes = 0;
    // 1024 bytes at 128 per drop leave the buffer after exactly 8 drops.
    for (; out.Used() > 0; ++writes)
        CDataPipe::DropSentBytes(out, 128);
    EXPECT_EQ(writes, 8);
}

TEST(FlatbedOutBuffer, a_frame_that_does_not_fit_drops_only_whole_unsent_frames)
{
    struct Case {
        const char* name;
        size_t sentBeforeNew; // bytes of the waiting frames already written
        size_t framesSeen;    // what the client ends up with
    };
    // Waiting: two frames of 400 + 10 bytes; then a frame of 700 + 10 bytes.
    const std::vector<Case> cases {
        {"nothing sent yet: both waiting frames dropped", 0, 1},
        {"first frame partly sent: its tail kept, the second dropped", 128, 2},
        {"first frame wholly sent: the second dropped", 410, 2},
    };
    for (const Case& c : cases) {
        FlatbedOutBuffer out;
        const FlatbedMessage a = Message(0, 400, 'a');
        const FlatbedMessage b = Message(4, 400, 'b');
        const FlatbedMessage big = Message(5, 700, 'c');
        ASSERT_TRUE(CDataPipe::AppendFrame(out, &a));
        ASSERT_TRUE(CDataPipe::AppendFrame(out, &b));
        // `wire` starts with what has already gone out, so frames cut by a later drop would show
        // up as parser errors in Drain.
        std::vector<uint8_t> wire(out.Data(), out.Data() + c.sentBeforeNew);
        CDataPipe::DropSentBytes(out, static_cast<uint32_t>(c.sentBeforeNew));
        ASSERT_TRUE(CDataPipe::AppendFrame(out, &big));
        const auto frames = Drain(out, wire, 128);
        ASSERT_EQ(frames.size(), c.framesSeen) << c.name;
        EXPECT_EQ(frames.back().kind, 5) << c.name;
        EXPECT_EQ(frames.back().body, big.data) << c.name;
        if (c.framesSeen == 2) {
            EXPECT_EQ(frames[0].body, a.data) << c.name;
        }
    }
}

TEST(FlatbedOutBuffer, refuses_a_body_over_the_frame_bound_and_keeps_what_it_holds)
{
    FlatbedOutBuffer out;
    const FlatbedMessage small = Message(221, 0);
    const FlatbedMessage huge = Message(4, static_cast<size_t>(kFlatbedMaxBody) + 1);
    ASSERT_TRUE(CDataPipe::AppendFrame(out, &small));
    EXPECT_FALSE(CDataPipe::AppendFrame(out, &huge));
    // Only the 10-byte frame for the empty body stays; the refused append adds nothing.
    EXPECT_EQ(out.Used(), 10u);
    EXPECT_EQ(out.Frames(), 1u);
}

} // namespace
