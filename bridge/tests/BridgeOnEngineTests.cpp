// The bridge program on the real engine library: in pipe mode it binds the
// engine's entry points, starts reading once the camera simulator's camera is
// ready, reports the camera attached with the engine's texts, and ends with
// exit code 0 on CLOSE.
#include "BridgeTestSupport.h"
#include "CFlatbed.h"
#include "FlatbedPipeFrame.h"

#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <string>

using bridgetest::Bridge;
using bridgetest::BridgeRoot;
using bridgetest::kWaitMs;
using bridgetest::ServiceClient;

TEST(DocuvaneInterfaceOnTheEngine, pipe_mode_binds_the_engine_and_reports_the_camera_attached)
{
    BridgeRoot root(false);
    root.Link("libDocuvane.so", CFlatbed::kEngineLibrary);
    root.PrepareProgram();
    root.SetEngineKey("Log", 1);
    e2e::WriteFile(root.Dir() + "/ready.scene", "head pid=2004\nrate 7.5\nnoise 0\n");
    e2e::Child camera({platform::testing::BinDirectory() + "/camsim", "--scene", root.Dir() + "/ready.scene",
                       "--instance", "43"},
                      root.Dir() + "/camsim.out");
    ASSERT_TRUE(camera.Running());

    Bridge bridge(root, {"/pipe"}, nullptr);
    ASSERT_TRUE(bridge.Started());
    ServiceClient client;
    ASSERT_TRUE(client.Connect(kWaitMs));
    ASSERT_TRUE(client.Send(FBBIMT_ENABLE));
    ASSERT_TRUE(client.WaitFor(FBBOMT_DEVICEATTACHED, kWaitMs)) << root.ReadLog();
    // Firmware text, serial number, barcode status (1: no barcode library),
    // chip reader status (0: none found) and the head's type.
    const auto& body = client.Frames().back().body;
    const std::string attached(body.begin(), body.end());
    EXPECT_EQ(attached.rfind("Camera 0107; FPGA 0203\r\n", 0), 0u) << attached;
    const size_t serialEnd = attached.find("\r\n", 24);
    ASSERT_NE(serialEnd, std::string::npos) << attached;
    EXPECT_GT(serialEnd, 24u) << "a serial number";
    EXPECT_EQ(attached.substr(serialEnd), "\r\n1\r\n0\r\n5") << attached;

    // CLOSE ends the bridge cleanly: the engine stops its runner and chip
    // waiter within their own bounds.
    ASSERT_TRUE(client.Send(FBBIMT_CLOSE));
    EXPECT_EQ(bridge.WaitExit(kWaitMs + 15000), 0) << root.ReadLog() << e2e::ReadFile(root.Dir() + "/log/DOCUVANE.LOG");
    const std::string log = root.ReadLog();
    EXPECT_NE(log.find("CFlatbed::Start - Docuvane Module loaded... "), std::string::npos);
    EXPECT_NE(log.find("Docuvane 2.0.27.10-4 Beta"), std::string::npos);
}
