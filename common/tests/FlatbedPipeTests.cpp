/*
 * Exercises the Flatbed pipe's framing, its parsers and the keep-alive timer through their public
 * calls, with no I/O. A frame is STX, a little-endian 32-bit kind, a little-endian 32-bit body
 * length, the body, then ETX. FlatbedFrameParser and FlatbedCommandAssembler both take one byte
 * per Push and report a result whenever a frame completes or fails. FlatbedKeepAlive is driven by
 * Open, then repeated Round calls with the current millisecond tick, with Written reporting each
 * write's outcome.
 */
#include "FlatbedCommandAssembler.h"
#include "FlatbedFrameParser.h"
#include "FlatbedKeepAlive.h"
#include "FlatbedPipeFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a correctly encoded frame from a string, so bodies can hold zero, STX and ETX bytes.
Bytes Frame(int32_t kind, const std::string& body)
{
    return EncodeFlatbedFrame(kind, reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

// Emits only STX, kind and length, with no body or ETX, so tests can forge lengths such as -1
// (bytes FF FF FF FF) or values past the bound.
Bytes Header(int32_t kind, int32_t length)
{
    Bytes out {kFlatbedStx};
    for (int32_t v : {kind, length})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Tallies what the parser reported: good frames as kind/body pairs, plus a count of each failure
// result.
struct Outcome {
    std::vector<std::pair<int32_t, std::string>> frames;
    int noEtx = 0;
    int badLength = 0;
};

// Feeds the stream in reads of `chunk` bytes (0: all at once).
Outcome Parse(const Bytes& stream, size_t chunk = 0, FlatbedFrameParser* keep = nullptr)
{
    FlatbedFrameParser local;
    // Passing a parser through keep carries its state across calls; otherwise each call starts
    // fresh.
    FlatbedFrameParser& parser = keep != nullptr ? *keep : local;
    Outcome out;
    // Push still takes one byte at a time; chunking only groups the pushes, which is how split
    // reads are simulated.
    const size_t step = chunk == 0 ? stream.size() : chunk;
    for (size_t at = 0; at < stream.size(); at += step) {
        for (size_t i = at; i < std::min(stream.size(), at + step); ++i) {
            switch (parser.Push(stream[i])) {
            case FlatbedFrameParser::Result::Frame: {
                const auto& f = parser.GetFrame();
                out.frames.emplace_back(f.kind, std::string(f.body.begin(), f.body.end()));
                break;
            }
            case FlatbedFrameParser::Result::NoEtx: ++out.noEtx; break;
            case FlatbedFrameParser::Result::BadLength: ++out.badLength; break;
            case FlatbedFrameParser::Result::Pending: break;
            }
        }
    }
    return out;
}

TEST(FlatbedPipeFrame, encodes_stx_little_endian_kind_and_length_body_etx)
{
    const Bytes f = Frame(0x01020304, "AB");
    // Kind 0x01020304 is written as 04 03 02 01, and length 2 as 02 00 00 00.
    const Bytes expected {0x02, 0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00, 'A', 'B', 0x03};
    EXPECT_EQ(f, expected);
    // An empty body leaves only the fixed overhead: 1 + 4 + 4 + 1 = 10 bytes.
    EXPECT_EQ(EncodeFlatbedFrame(FBBIMT_KEEPALIVE).size(), kFlatbedFrameOverhead);
}

TEST(FlatbedPipeFrame, refuses_bodies_over_the_bound)
{
    const Bytes big(kFlatbedMaxBody + 1, 'x');
    Bytes out {0x55};
    EXPECT_FALSE(AppendFlatbedFrame(out, 4, big.data(), big.size()));
    // A refused body must leave the buffer untouched, not half-written.
    EXPECT_EQ(out, Bytes {0x55});
    // Exactly kFlatbedMaxBody bytes is accepted, so the bound is inclusive.
    EXPECT_TRUE(AppendFlatbedFrame(out, 4, big.data(), big.size() - 1));
    EXPECT_EQ(out.size(), 1 + kFlatbedFrameOverhead + big.size() - 1);
}

TEST(FlatbedPipeFrame, known_bridge_kinds)
{
    // The known set is 0 through 20 plus 221 and 250; neighbours such as 220, 222, 249 and 251 are
    // not known.
    for (int32_t k = 0; k <= 20; ++k)
        EXPECT_TRUE(IsKnownBridgeKind(k)) << k;
    for (int32_t k : {21, 200, 201, 220, 222, 249, 251, -1})
        EXPECT_FALSE(IsKnownBridgeKind(k)) << k;
    EXPECT_TRUE(IsKnownBridgeKind(221));
    EXPECT_TRUE(IsKnownBridgeKind(250));
}

TEST(FlatbedFrameParser, round_trips_bodies_with_control_and_zero_bytes)
{
    // The body is read by its length, so STX, ETX, NUL and newline bytes inside it must not end or
    // restart the frame.
    const std::string body("\x02\x03\x00 P<GBR\n\x03", 10);
    const std::string big(3000, 'Q');
    const Outcome o = Parse(Cat({Frame(0, body), Frame(221, ""), Frame(4, big)}));
    ASSERT_EQ(o.frames.size(), 3u);
    EXPECT_EQ(o.frames[0], std::make_pair(0, body));
    EXPECT_EQ(o.frames[1], std::make_pair(221, std::string()));
    EXPECT_EQ(o.frames[2], std::make_pair(4, big));
    EXPECT_EQ(o.noEtx + o.badLength, 0);
}

TEST(FlatbedFrameParser, split_and_merged_reads_give_the_same_frames)
{
    const Bytes stream = Cat({Bytes {'x', 'y'}, Frame(2, "fw\r\nsn\r\n0\r\n1\r\n5"), Frame(3, ""),
                              Frame(5, std::string(300, '\x61'))});
    const Outcome whole = Parse(stream);
    ASSERT_EQ(whole.frames.size(), 3u);
    // Sizes 9, 10 and 11 split reads just before, at and just after a header or an empty frame's
    // end.
    for (size_t chunk : {1, 3, 9, 10, 11, 256}) {
        const Outcome o = Parse(stream, chunk);
        EXPECT_EQ(o.frames, whole.frames) << "reads of " << chunk;
    }
}

TEST(FlatbedFrameParser, hostile_frames)
{
    struct Case {
        const char* name;
        Bytes stream;
        int frames;      // good frames expected
        int noEtx;
        int badLength;
        int32_t lastKind; // kind of the last good frame
    };
    const Bytes good = Frame(3, "");
    // In "short body then next frame", length 5 takes A, B and the good frame's first three bytes
    // (02 03 00). The trailer slot then holds 00, giving NoEtx, and the remaining bytes hold no
    // STX, so no frame follows.
    const std::vector<Case> cases {
        {"negative length", Cat({Header(0, -1), good}), 1, 0, 1, 3},
        {"huge length", Cat({Header(0, 0x7FFFFFFF), Bytes(20, 'A'), good}), 1, 0, 1, 3},
        {"length one over the bound", Cat({Header(4, kFlatbedMaxBody + 1), good}), 1, 0, 1, 3},
        {"wrong trailer", Cat({Header(3, 0), Bytes {'Z'}, good}), 1, 1, 0, 3},
        {"short body then next frame", Cat({Header(0, 5), Bytes {'A', 'B'}, good}), 0, 1, 0, 0},
        {"garbage before STX", Cat({Bytes {0x00, 0x03, 0xFF, 0x1C}, good}), 1, 0, 0, 3},
        {"body holding STX and ETX", Frame(0, "\x02\x03\x02"), 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Outcome o = Parse(c.stream);
        EXPECT_EQ(static_cast<int>(o.frames.size()), c.frames) << c.name;
        EXPECT_EQ(o.noEtx, c.noEtx) << c.name;
        EXPECT_EQ(o.badLength, c.badLength) << c.name;
        // lastKind is only checked when a frame arrived, which is why the short-body case's 0 is
        // never compared.
        if (!o.frames.empty()) {
            EXPECT_EQ(o.frames.back().first, c.lastKind) << c.name;
        }
    }
}

TEST(FlatbedFrameParser, a_bad_length_resynchronises_on_the_next_stx)
{
    // The constructor argument caps the body length, so 101 is over the bound here.
    FlatbedFrameParser parser(100);
    const Outcome first = Parse(Header(4, 101), 0, &parser);
    EXPECT_EQ(first.badLength, 1);
    // After BadLength the parser drops bytes until an STX, even in a later call, then reads the
    // next frame normally.
    const Outcome next = Parse(Cat({Bytes {'n', 'o', 'i', 's', 'e'}, Frame(4, "aBC")}), 0, &parser);
    ASSERT_EQ(next.frames.size(), 1u);
    EXPECT_EQ(next.frames[0].second, "aBC");
}

// The assembler always treats the tenth byte as the trailer, so it never reads a body.
TEST(FlatbedCommandAssembler, takes_ten_byte_frames_and_ignores_the_length)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<int32_t> kinds;
        int dropped;
    };
    const Bytes close = EncodeFlatbedFrame(FBBIMT_CLOSE);
    Bytes withLength = Header(FBBIMT_ENABLE, 77);
    withLength.push_back(kFlatbedEtx);
    // The STX in the trailer slot drops this frame and also starts the next one. Together with the
    // CLOSE frame's bytes after its STX, that makes one CLOSE.
    Bytes badTrailerStx = Header(FBBIMT_DISABLE, 0);
    badTrailerStx.push_back(kFlatbedStx); // opens the next frame
    const Bytes keepAliveRest(close.begin() + 1, close.end());
    const std::vector<Case> cases {
        {"one frame", close, {FBBIMT_CLOSE}, 0},
        {"stray bytes first", Cat({Bytes {'a', 0x03, 0x00}, close}), {FBBIMT_CLOSE}, 0},
        {"length not looked at", withLength, {FBBIMT_ENABLE}, 0},
        {"tenth byte not ETX", Cat({Header(FBBIMT_ENABLE, 0), Bytes {'x'}, close}), {FBBIMT_CLOSE}, 1},
        {"tenth byte STX opens the next", Cat({badTrailerStx, keepAliveRest}), {FBBIMT_CLOSE}, 1},
        {"two in a row", Cat({EncodeFlatbedFrame(220), EncodeFlatbedFrame(203)}), {220, 203}, 0},
    };
    for (const Case& c : cases) {
        FlatbedCommandAssembler a;
        std::vector<int32_t> kinds;
        int dropped = 0;
        // A Dropped result is counted once per bad frame; stray bytes before an STX give no
        // Dropped.
        for (uint8_t b : c.stream) {
            int32_t kind = -1;
            const auto r = a.Push(b, kind);
            if (r == FlatbedCommandAssembler::Result::Command)
                kinds.push_back(kind);
            else if (r == FlatbedCommandAssembler::Result::Dropped)
                ++dropped;
        }
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

using Action = FlatbedKeepAlive::Action;

TEST(FlatbedKeepAlive, a_silent_connection_is_pinged_after_a_second_and_expires_after_five)
{
    FlatbedKeepAlive k;
    const uint32_t t0 = 1000;
    // Open at t0 sets the deadline to t0 + 5000.
    k.Open(t0);
    EXPECT_EQ(k.Round(t0, false), Action::None);
    EXPECT_EQ(k.Round(t0 + 1000, false), Action::None); // exactly 4000 ms left
    // A ping is due once fewer than 4000 ms remain before the deadline.
    EXPECT_EQ(k.Round(t0 + 1001, false), Action::SendPing);
    k.Written(Action::SendPing, false); // a failed write does not count
    // A failed write leaves the ping pending, so the next round 25 ms later asks again.
    EXPECT_EQ(k.Round(t0 + 1026, false), Action::SendPing);
    k.Written(Action::SendPing, true);
    EXPECT_EQ(k.Round(t0 + 1051, false), Action::None);
    EXPECT_EQ(k.Round(t0 + 4999, false), Action::None);
    // Expiry fires when the tick reaches the deadline, not after it.
    EXPECT_EQ(k.Round(t0 + 5000, false), Action::Expired);
}

TEST(FlatbedKeepAlive, known_frames_renew_the_deadline_and_rearm_the_ping)
{
    FlatbedKeepAlive k;
    k.Open(0);
    // At 1500, 3500 ms remain, so this round yields SendPing, and the successful write marks it
    // sent.
    k.Written(k.Round(1500, false), true); // ping sent
    ASSERT_TRUE(k.PingSent());
    k.FrameArrived(FBBOMT_KEEPALIVEREPLY, 1600);
    EXPECT_FALSE(k.PingSent());
    // Any known kind renews the deadline to its arrival time plus 5000, here 1600 + 5000.
    EXPECT_EQ(k.Deadline(), 6600u);
    k.FrameArrived(222, 3000); // an unknown kind changes nothing
    EXPECT_EQ(k.Deadline(), 6600u);
    // With the ping re-armed and 1 ms left, a ping is due again.
    EXPECT_EQ(k.Round(6599, false), Action::SendPing);
    EXPECT_EQ(k.Round(6600, false), Action::Expired);
}

TEST(FlatbedKeepAlive, host_ready_changes_are_sent_before_pings)
{
    FlatbedKeepAlive k;
    k.Open(0);
    EXPECT_EQ(k.Round(10, false), Action::None); // not ready: nothing to send
    // Although a ping is also due at 2000, the pending ready change wins.
    EXPECT_EQ(k.Round(2000, true), Action::SendEnable);
    k.Written(Action::SendEnable, false);
    EXPECT_EQ(k.Round(2025, true), Action::SendEnable); // tried again
    k.Written(Action::SendEnable, true);
    EXPECT_TRUE(k.ReadyStateSent());
    // Only once the enable is written does the due ping come out.
    EXPECT_EQ(k.Round(2050, true), Action::SendPing);
    // Dropping ready produces a disable on the very next round.
    EXPECT_EQ(k.Round(2075, false), Action::SendDisable);
    k.Written(Action::SendDisable, true);
    EXPECT_FALSE(k.ReadyStateSent());
}

TEST(FlatbedKeepAlive, deadlines_survive_the_tick_wrap)
{
    FlatbedKeepAlive k;
    // With t0 = 2^32 - 4096, the deadline t0 + 5000 wraps to 904, while the tick t0 + 2000 is
    // still below 2^32. These results therefore need times compared by their wrapped difference
    // rather than by plain magnitude.
    const uint32_t t0 = 0xFFFFF000u;
    k.Open(t0);
    EXPECT_EQ(k.Round(t0 + 2000, false), Action::SendPing); // the tick count has wrapped
    EXPECT_EQ(k.Round(t0 + 4999, false), Action::SendPing);
    EXPECT_EQ(k.Round(t0 + 5000, false), Action::Expired);
}

} // namespace
