// The scripted bridge: its script language and one played script over a real
// pipe, with the test as the service.
#include "FlatbedPeer.h"

#include "FlatbedFrameParser.h"
#include "FlatbedPipeFrame.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using flatbedpeer::Command;

namespace {

// Bounds the accept, the connect, each write, the wait for frames and the wait for Play.
constexpr uint32_t kBoundMs = 10000;

} // namespace

TEST(FlatbedPeerScript, commands_and_their_arguments)
{
    std::vector<Command> script;
    std::string error;
    ASSERT_TRUE(flatbedpeer::ParseScript("# a comment\n"
                                         "send 2 41 0d 0A\n"
                                         "text 0 P<UTO\\r\\n\\x03\\\\\n"
                                         "\n"
                                         "raw 02 ff\n"
                                         "wait 250\n"
                                         "expect 201 5000\n"
                                         "await go\n"
                                         "answer 0\n"
                                         "stay\n"
                                         "exit 7\n",
                                         script, error))
        << error;
    // Eleven lines give nine commands, because the comment and the blank line add none.
    ASSERT_EQ(script.size(), 9u);
    EXPECT_EQ(script[0].frameKind, 2);
    EXPECT_EQ(script[0].bytes, (std::vector<uint8_t> {0x41, 0x0D, 0x0A}));
    const std::string text(script[1].bytes.begin(), script[1].bytes.end());
    EXPECT_EQ(text, "P<UTO\r\n\x03\\");
    EXPECT_EQ(script[2].kind, Command::Kind::Raw);
    EXPECT_EQ(script[3].ms, 250u);
    EXPECT_EQ(script[4].frameKind, 201);
    EXPECT_EQ(script[4].ms, 5000u);
    EXPECT_EQ(script[5].name, "go");
    EXPECT_EQ(script[6].value, 0);
    EXPECT_EQ(script[7].kind, Command::Kind::Stay);
    EXPECT_EQ(script[8].value, 7);

    for (const char* bad : {"send x", "raw", "raw 100", "wait -1", "await ../x", "text 1 \\q", "text 1 \\x4", "jump"}) {
        EXPECT_FALSE(flatbedpeer::ParseScript(bad, script, error)) << bad;
        // rfind at position 0 tests for the prefix.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

TEST(FlatbedPeerPlay, sends_its_frames_answers_pings_and_ends_on_close)
{
    platform::testing::TempRoot root;
    std::vector<Command> script;
    std::string error;
    // expect 201 holds the script until the ENABLE sent below arrives. "raw 99" is a lone byte
    // that the test counts on forming no frame, so three frames are awaited.
    ASSERT_TRUE(flatbedpeer::ParseScript("expect 201\nsend 3\nraw 99\ntext 4 7QR\n", script, error)) << error;

    platform::NamedPipeServer server;
    // The pipe is created on the test thread before Play starts, so the connect below cannot come
    // before the pipe exists.
    ASSERT_EQ(server.Create(kFlatbedPipeName), platform::kPipeOk);
    std::mutex lock;
    std::vector<std::string> journal;
    auto played = std::async(std::launch::async, [&] {
        platform::NamedPipe pipe;
        if (server.Accept(pipe, kBoundMs) != platform::kPipeOk)
            return -1;
        flatbedpeer::Peer peer(
            [&](const std::string& line) {
                std::lock_guard<std::mutex> g(lock);
                journal.push_back(line);
            },
            [](const std::string&) { return false; });
        return peer.Play(pipe, script);
    });

    platform::NamedPipe service;
    ASSERT_EQ(platform::NamedPipe::Connect(kFlatbedPipeName, kBoundMs, service), platform::kPipeOk);
    const auto send = [&](int32_t kind) {
        const auto frame = EncodeFlatbedFrame(kind);
        return service.Write(frame.data(), frame.size(), kBoundMs) == platform::kPipeOk;
    };
    ASSERT_TRUE(send(FBBIMT_ENABLE));
    ASSERT_TRUE(send(FBBIMT_KEEPALIVE));
    FlatbedFrameParser parser;
    std::vector<FlatbedFrame> frames;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    // Reads in 50 ms slices until three frames have come or the bound has passed.
    while (frames.size() < 3 && std::chrono::steady_clock::now() < end) {
        uint8_t buf[64];
        size_t got = 0;
        service.Read(buf, sizeof buf, got, 50);
        for (size_t i = 0; i < got; ++i)
            if (parser.Push(buf[i]) == FlatbedFrameParser::Result::Frame)
                frames.push_back(parser.TakeFrame());
    }
    ASSERT_EQ(frames.size(), 3u);
    // The ping may be answered before or after the script's frames.
    std::vector<int32_t> kinds;
    for (const auto& f : frames)
        kinds.push_back(f.kind);
    // Sorted because the ping reply's place among the script's frames varies; the expected list is
    // written in ascending order.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int32_t> {FBBOMT_DEVICEREMOVED, FBBOMT_BARCODEDATARECEIVED, FBBOMT_KEEPALIVEREPLY}));
    for (const auto& f : frames) {
        if (f.kind == FBBOMT_BARCODEDATARECEIVED) {
            EXPECT_EQ(std::string(f.body.begin(), f.body.end()), "7QR");
        }
    }

    ASSERT_TRUE(send(FBBIMT_CLOSE));
    ASSERT_EQ(played.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    // CLOSE without stay ends Play with 0.
    EXPECT_EQ(played.get(), 0);
    std::lock_guard<std::mutex> g(lock);
    // The kinds 201, 220 and 200 are those of ENABLE, KEEPALIVE and CLOSE in the order sent, and
    // no "expect failed" appears.
    EXPECT_EQ(journal, (std::vector<std::string> {"rx 201", "rx 220", "rx 200", "close"}));
}
