// The bridge program itself, run from a program directory of its own in which
// the fake engine stands as the engine library.
#include "BridgeTestSupport.h"
#include "CDataPipe.h"
#include "CDocuvaneInterfaceApp.h"
#include "CFlatbed.h"
#include "FlatbedPipeFrame.h"

#include <gtest/gtest.h>

#include "RunProgram.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using bridgetest::Bridge;
using bridgetest::BridgeRoot;
using bridgetest::ServiceClient;

namespace {

using bridgetest::kWaitMs;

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
    root.PrepareProgram();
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
    root.PrepareProgram();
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
    root.PrepareProgram();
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
    root.PrepareProgram();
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

TEST(DocuvaneInterfaceProgram, without_the_pipe_argument_and_without_a_display_it_says_so_and_ends)
{
    BridgeRoot root;
    root.PrepareProgram();
    // Each test runs in a process of its own, so the environment is ours.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    std::string errors;
    EXPECT_EQ(platform::testing::RunProgram({root.ProgramDir() + "/DocuvaneInterface"}, errors, 2),
              CDocuvaneInterfaceApp::kNoDialogExitCode);
    EXPECT_EQ(errors, std::string(CDocuvaneInterfaceApp::kNoDisplayText) + "\n");

    // A display named but not there: the dialog's module finds out. The GUI
    // libraries keep caches until the end, so leaks are not looked for here.
    setenv("DISPLAY", ":3917", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    EXPECT_EQ(platform::testing::RunProgram({root.ProgramDir() + "/DocuvaneInterface"}, errors, 2),
              CDocuvaneInterfaceApp::kNoDialogExitCode);
    EXPECT_NE(errors.find(CDocuvaneInterfaceApp::kNoDisplayText), std::string::npos) << errors;
}

TEST(DocuvaneInterfaceProgram, pipe_mode_loads_no_gui_library)
{
    BridgeRoot root;
    root.PrepareProgram();
    Bridge bridge(root, {"/pipe"}, nullptr);
    ServiceClient client;
    ASSERT_TRUE(client.Connect(kWaitMs));
    // The pipe listens before the engine is loaded, so a connection can come
    // first: wait until the engine (the fake, behind its link) is mapped.
    std::string maps;
    ASSERT_TRUE(bridgetest::WaitUntil(
        [&] {
            std::ifstream in("/proc/" + std::to_string(bridge.Pid()) + "/maps");
            std::stringstream text;
            text << in.rdbuf();
            maps = text.str();
            return maps.find("/libDocuvaneTestEngine.so") != std::string::npos;
        },
        kWaitMs));
    for (const char* gui : {"libDocuvaneInterfaceDlg", "libwx_", "libgtk", "libX11"})
        EXPECT_EQ(maps.find(gui), std::string::npos) << gui;
    ASSERT_TRUE(client.Send(FBBIMT_CLOSE));
    EXPECT_EQ(bridge.WaitExit(kWaitMs), 0);
}

} // namespace
