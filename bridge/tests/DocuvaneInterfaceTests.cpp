// The bridge program itself, run from a program directory of its own in which
// the fake engine stands as the engine library.
#include "BridgeTestSupport.h"
#include "CDataPipe.h"
#include "CDocuvaneInterfaceApp.h"
#include "CFlatbed.h"
#include "FlatbedPipeFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using bridgetest::BridgeRoot;
using bridgetest::ServiceClient;

namespace {

constexpr uint32_t kWaitMs = 15000; // bounds of waits, never expectations of speed

// One run of the program; killed by pid if still running at the end.
class Bridge {
public:
    Bridge(const BridgeRoot& root, std::vector<std::string> args, const char* session = "1")
    {
        const std::string path = root.ProgramDir() + "/DocuvaneInterface";
        std::vector<std::string> argStore {path};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char** e = environ; *e != nullptr; ++e)
            envStore.emplace_back(*e);
        if (session != nullptr)
            envStore.emplace_back(std::string("DOCUVANE_FAKE_SESSION=") + session);
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
    }
    ~Bridge()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }

    // The exit code, or -1000 when it has not ended within timeoutMs.
    int WaitExit(uint32_t timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0) {
            int status = 0;
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1000;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1000;
    }

private:
    pid_t m_pid = -1;
};

BridgeRoot& Prepared(BridgeRoot& root)
{
    root.CopyProgram("DocuvaneInterface");
    root.Link("libplatform.so", "libplatform.so");
    root.EnableLog();
    return root;
}

TEST(BridgeCommandLine, pipe_mode_is_chosen_by_the_first_four_letters)
{
    const std::vector<std::pair<std::vector<std::string>, bool>> cases {
        {{"DocuvaneInterface", "/pipe"}, true},
        {{"DocuvaneInterface", "-PIPE"}, true},
        {{"DocuvaneInterface", "pipe"}, true},
        {{"DocuvaneInterface", "/pipeline"}, true},
        {{"DocuvaneInterface", "x", "/Pipe"}, true},
        {{"DocuvaneInterface", "/pip"}, false},
        {{"DocuvaneInterface", "//pipe"}, false},
        {{"DocuvaneInterface"}, false},
        {{"DocuvaneInterface", ""}, false},
    };
    for (const auto& [args, pipe] : cases)
        EXPECT_EQ(ParseBridgeCommandLine(args), pipe) << (args.size() > 1 ? args[1] : "(none)");
}

TEST(DocuvaneInterfaceProgram, relays_a_scripted_session_and_ends_on_close)
{
    BridgeRoot root;
    Prepared(root);
    root.SetFlatbed("DG1", 1);
    root.SetFlatbed("DG1OCR", 0);
    root.SetEngineKey("BarcodeEnabled", 1);
    Bridge bridge(root, {"/pipe"});
    ASSERT_TRUE(bridge.Started());

    ServiceClient client;
    ASSERT_TRUE(client.Connect(kWaitMs));
    ASSERT_TRUE(client.Send(FBBIMT_ENABLE));
    ASSERT_TRUE(client.WaitFor(FBBOMT_DEVICEREMOVED, kWaitMs)) << ::testing::PrintToString(client.Kinds());
    EXPECT_EQ(client.Kinds(), (std::vector<int32_t> {FBBOMT_DEVICEATTACHED, FBBOMT_MRZDATARECEIVED,
                                                     FBBOMT_BARCODEDATARECEIVED, FBBOMT_RFIDDG1RECEIVED,
                                                     FBBOMT_BADDECODERECEIVED, FBBOMT_DEVICEREMOVED}));
    const auto& frames = client.Frames();
    EXPECT_EQ(std::string(frames[1].body.begin(), frames[1].body.end()), kFakePassportMrz);
    EXPECT_EQ(std::string(frames[2].body.begin(), frames[2].body.end()), "aM1ERIKSSON/ANNA");
    EXPECT_EQ(frames[3].body.size(), 93u);
    EXPECT_EQ(client.BadFrames(), 0u);

    ASSERT_TRUE(client.Send(FBBIMT_CLOSE));
    EXPECT_EQ(bridge.WaitExit(kWaitMs), 0);
    const std::string log = root.ReadLog();
    EXPECT_NE(log.find("CDataPipe::ClosePipe - Finished"), std::string::npos);
    EXPECT_NE(log.find("CLogFile::Close - Log Finished"), std::string::npos);
}

TEST(DocuvaneInterfaceProgram, ends_when_its_client_has_gone)
{
    BridgeRoot root;
    Prepared(root);
    Bridge bridge(root, {"-PIPE"}, nullptr);
    ASSERT_TRUE(bridge.Started());
    {
        ServiceClient client;
        ASSERT_TRUE(client.Connect(kWaitMs));
        ASSERT_TRUE(client.Send(FBBIMT_KEEPALIVE));
        ASSERT_TRUE(client.WaitFor(FBBOMT_KEEPALIVEREPLY, kWaitMs));
    }
    EXPECT_EQ(bridge.WaitExit(kWaitMs), 0);
}

TEST(DocuvaneInterfaceProgram, a_second_bridge_finds_the_pipe_served_and_exits_with_minus_one)
{
    BridgeRoot root;
    Prepared(root);
    Bridge first(root, {"/pipe"}, nullptr);
    ServiceClient client;
    ASSERT_TRUE(client.Connect(kWaitMs));
    Bridge second(root, {"/pipe"}, nullptr);
    EXPECT_EQ(second.WaitExit(kWaitMs), 255);
    ASSERT_TRUE(client.Send(FBBIMT_CLOSE));
    EXPECT_EQ(first.WaitExit(kWaitMs), 0);
}

TEST(DocuvaneInterfaceProgram, a_wedged_engine_call_fires_the_watchdog_and_the_bridge_leaves)
{
    BridgeRoot root;
    Prepared(root);
    Bridge bridge(root, {"/pipe"}, "hang");
    ServiceClient client;
    ASSERT_TRUE(client.Connect(kWaitMs));
    // Sent once the client counts as connected, so that the write thread
    // takes it; the engine's rdStartRead then never returns.
    ASSERT_TRUE(bridgetest::WaitUntil(
        [&] { return bridgetest::AClientConnected(root.ReadLog()); }, kWaitMs));
    ASSERT_TRUE(client.Send(FBBIMT_ENABLE));
    EXPECT_EQ(bridge.WaitExit(kWaitMs), CDataPipe::kStuckThreadExitCode);
    const std::string log = root.ReadLog();
    // Both workers wait for the wedged call; either watchdog may fire first.
    EXPECT_NE(log.find("WatchdogTimer Fired - RESTARTING - END"), std::string::npos) << log;
    EXPECT_NE(log.find("did not end - EXITING"), std::string::npos) << log;
}

TEST(DocuvaneInterfaceProgram, without_the_pipe_argument_it_says_so_and_ends)
{
    BridgeRoot root;
    Prepared(root);
    Bridge bridge(root, {}, nullptr);
    EXPECT_EQ(bridge.WaitExit(kWaitMs), CDocuvaneInterfaceApp::kNoDialogExitCode);
}

} // namespace
