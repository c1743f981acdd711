// The boot loader's manager, started by discovery, against the boot-loader
// model on the virtual bus.
#include "CDeviceDiscovery.h"
#include "CRememberedLoad.h"
#include "FakeManagerHost.h"
#include "ManagerTestSupport.h"

#include "BootLoaderModel.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"
#include "hid/Hid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using hidsim::BootLoaderModel;
using managers_testing::ServeUntil;

// The model reports this loader version and WantUpgrade asks for the same one, so a load sends
// only the firmware file, as the load test's single load shows.
const char kWanted[] = "QLLD001 2.1";

class XModemManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(common::testing::SetUpServiceLog(1, 3));
        // A load remembered by an earlier test would make the manager skip the version question.
        TheRememberedLoad().Forget();
        firmwarePath = root.Dir() + "/engine.bin";
        // 2500 bytes of 'F', which is not a whole number of 1024-byte blocks; the load test checks
        // the padding.
        std::ofstream(firmwarePath, std::ios::binary) << std::string(2500, 'F');
    }
    void TearDown() override
    {
        // The stop flag is set first so running managers end; the join is bounded at 10 s.
        host.stop = true;
        host.JoinAll(10000);
        TheRememberedLoad().Forget();
    }

    void WantUpgrade(const std::string& path)
    {
        host.settings["TRLFWV QL Upgrade"] = 1;
        host.strings["TRLFWV QL Version"] = "QL 2.00";
        host.strings["TRLFWV QL Path"] = path;
        host.strings["TRLFWV QL Loader Version"] = kWanted;
        host.strings["TRLFWV QL Loader Path"] = root.Dir() + "/qlldxxx_b.bin";
        // A readable loader file exists, so only the firmware path decides whether an upgrade can
        // go ahead.
        std::ofstream(root.Dir() + "/qlldxxx_b.bin", std::ios::binary) << std::string(700, 'L');
    }

    // Plays the loader until its manager has ended.
    void RunManager(hidsim::Player& player)
    {
        ASSERT_TRUE(player.Plug());
        discovery.OnDeviceArrival();
        // ServeUntil drives the player until no manager thread runs, failing after 30 s.
        ASSERT_TRUE(ServeUntil(player, [&] { return host.Running() == 0; }, 30000));
        EXPECT_EQ(host.names, std::vector<std::string>{"XModemHIDManager"});
        EXPECT_EQ(host.store.Count(), 0);  // the slot went with the manager
    }

    static std::string LoaderPath()
    {
        // The loader is found by the substring its bus path carries; the result is empty when no
        // such device is enumerated.
        for (const auto& info : platform::hid::EnumerateDevices())
            if (info.path.find("hid#vid_0db5&pid_813b") != std::string::npos)
                return info.path;
        return std::string();
    }

    platform::testing::TempRoot root;
    std::atomic<bool> playerStop{false};
    FakeManagerHost host;
    CDeviceDiscovery discovery{host, host.deadline, host.deferred};
    std::string firmwarePath;
};

} // namespace

TEST_F(XModemManagerTest, upgrades_off_run_the_application_and_forget_the_remembered_load)
{
    // The remembered path is not the loader's path, so it cannot skip anything; the test checks
    // that a run with upgrades off forgets it.
    TheRememberedLoad().Remember("hid#vid_0db5&pid_813b#elsewhere", platform::GetTickCount());
    BootLoaderModel model(kWanted, 20);
    hidsim::Player player(model, 31, nullptr, playerStop);
    RunManager(player);
    EXPECT_EQ(model.RunCommands(), 1u);
    EXPECT_EQ(model.VersionQuestions(), 0u);
    EXPECT_EQ(model.Packets(), 0u);
    EXPECT_EQ(TheRememberedLoad().Path(), "");
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "XModemHIDManager - Found Tarsel (TRL) XModem Loader Engine\n"), 1u);
    EXPECT_EQ(CountOf(log, "XModemHIDManager::FirmwareUpgrade - Upgrade Disabled - Running Firmware"), 1u);
    EXPECT_EQ(CountOf(log, "DeviceInfoStoreRemove - Removed - Make: TARSEL, Model: GLR714"), 1u);
}

TEST_F(XModemManagerTest, an_upgrade_path_that_cannot_be_read_runs_the_application)
{
    // The path does not exist, so it cannot be read.
    WantUpgrade(root.Dir() + "/missing.bin");
    BootLoaderModel model(kWanted, 20);
    hidsim::Player player(model, 32, nullptr, playerStop);
    RunManager(player);
    EXPECT_EQ(model.RunCommands(), 1u);
    EXPECT_EQ(model.Packets(), 0u);
    EXPECT_EQ(CountOf(ServiceLogText(), "XModemHIDManager::FirmwareUpgrade - Cancelled - Unable to access Upgrade "
                                        "Path - Running Firmware"),
              1u);
}

TEST_F(XModemManagerTest, a_load_runs_to_the_run_command_and_is_remembered_so_the_next_skips_the_question)
{
    WantUpgrade(firmwarePath);
    BootLoaderModel model(kWanted, 20);
    hidsim::Player player(model, 33, nullptr, playerStop);
    RunManager(player);
    ASSERT_EQ(model.Loads().size(), 1u);
    EXPECT_EQ(model.Loads()[0].name, "engine.bin");
    std::vector<uint8_t> expected(2500, 'F');
    // 2500 bytes rounds up to 3 × 1024 = 3072, and the 572 added bytes are 0xFF.
    expected.resize(3072, 0xFF);
    EXPECT_EQ(model.Loads()[0].data, expected);
    EXPECT_EQ(model.VersionQuestions(), 1u);
    EXPECT_EQ(model.RunCommands(), 1u);
    const std::string path = LoaderPath();
    ASSERT_FALSE(path.empty());
    // After a successful load, the remembered path is the loader's bus path.
    EXPECT_EQ(TheRememberedLoad().Path(), path);
    EXPECT_EQ(CountOf(ServiceLogText(), "XModemHIDManager - Closing Engine " + path + "\n"), 1u);

    // The loader comes back on the same path within the deadline: a
    // discovery runs (and ends) before the new manager looks, and the
    // loader is not asked again.
    player.Unplug();
    // The first manager's thread is joined, up to 1 s, before the loader returns.
    host.JoinAll(1000);
    BootLoaderModel again(kWanted, 20);
    hidsim::Player player2(again, 33, nullptr, playerStop);
    ASSERT_TRUE(player2.Plug());
    host.names.clear();
    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player2, [&] { return host.Running() == 0; }, 30000));
    // Because the load was remembered, no version question is asked, yet the firmware is still
    // loaded once.
    EXPECT_EQ(again.VersionQuestions(), 0u);
    EXPECT_EQ(again.Loads().size(), 1u);
}
