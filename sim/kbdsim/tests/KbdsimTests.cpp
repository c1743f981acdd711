#include "KeyboardHandlerPipe.h"
#include "KeyboardHandlerSim.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

using platform::testing::TempRoot;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(Kbdsim, record_line_escapes_names_and_writes_data_as_hex)
{
    // Tab and backslash in the window name become \x09 and \x5C. The five data bytes, NUL
    // included, come out as ten hex digits.
    EXPECT_EQ(kbdsim::RecordLine("Notepad", "a\tb\\c", std::string("\x1c\x02P<\0", 5)),
              "Notepad\ta\\x09b\\x5Cc\t1C02503C00");
}

TEST(Kbdsim, records_each_record_the_service_sends)
{
    TempRoot root;
    platform::NamedPipeServer server;
    ASSERT_EQ(server.Create(keyboardpipe::kPipeName), platform::kPipeOk);
    const std::string path = root.Dir() + "/records.txt";
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::atomic<bool> stop {false};
    std::thread sim([&] { kbdsim::Serve(server, out, stop); });

    EXPECT_EQ(keyboardpipe::Send(KeyboardHandlerRecord("Cls", "Win", "\x1c\x02P<UTO")),
              keyboardpipe::SendResult::kSent);
    EXPECT_EQ(keyboardpipe::Send(KeyboardHandlerRecord("", "", "")), keyboardpipe::SendResult::kSent);
    // A client that gives up half way is recorded as such.
    {
        platform::NamedPipe half;
        ASSERT_EQ(platform::NamedPipe::Connect(keyboardpipe::kPipeName, 1000, half), platform::kPipeOk);
        ASSERT_EQ(half.Write("abc", 3, 1000), platform::kPipeOk);
    }
    // The simulator records in order; wait until it has taken all three.
    for (int i = 0; i < 500; ++i) {
        if (ReadAll(path).find("INCOMPLETE") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    sim.join();
    std::fclose(out);
    // The empty record still produces a line: two tabs and no hex.
    EXPECT_EQ(ReadAll(path), "Cls\tWin\t1C02503C55544F\n\t\t\nINCOMPLETE 3\n");
}

TEST(Kbdsim, without_a_server_the_record_is_lost_after_the_wait)
{
    TempRoot root;
    EXPECT_EQ(keyboardpipe::Send(KeyboardHandlerRecord("C", "W", "D")), keyboardpipe::SendResult::kNotAvailable);
}
