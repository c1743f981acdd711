// CTrevalo::StartFlatbed: the bridge manager runs only with `Flatbed Enabled`
// set and the bridge in the program directory, as one of the service's
// manager threads, and takes its bridge with it when the service stops.
#include "CTrevalo.h"

#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include "Root.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using common::testing::CountOf;
using common::testing::ServiceLogText;
using common::testing::SetUpServiceLog;
using platform::testing::BinDirectory;
namespace fs = std::filesystem;
namespace reg = platform::reg;

namespace {

// A missing journal reads as an empty string, so the polling loop below simply tries again.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CTrevaloFlatbed, the_manager_runs_only_when_enabled_and_its_bridge_ends_with_the_service)
{
    // The temporary root holds the program directory and the scripted bridge's folder. The empty
    // script gives the started bridge nothing to do.
    platform::testing::TempRoot root;
    ASSERT_TRUE(SetUpServiceLog(1));
    const std::string prog = root.Dir() + "/bin";
    fs::create_directories(prog);
    fs::create_directories(root.Dir() + "/flatbedpeer");
    std::ofstream(root.Dir() + "/flatbedpeer/script") << "";
    platform::SetProgramDirectory(prog);
    // Resets the program directory when the test leaves, including on an early return from a
    // failed ASSERT.
    struct Restore {
        ~Restore() { platform::SetProgramDirectory(""); }
    } restore;

    CTrevalo service;
    // With no `Flatbed Enabled` value, no manager thread starts and "Starting Flatbed" is not
    // logged.
    service.StartFlatbed();
    EXPECT_EQ(service.ManagerThreadsRunning(), 0u);
    EXPECT_EQ(CountOf(ServiceLogText(), "CTrevalo::StartFlatbed - Starting Flatbed\n"), 0u);

    reg::Key key;
    // The value lives under the service's Parameters\Settings key in the local-machine hive.
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters\\Settings",
                               reg::kKeyAllAccess, key),
              reg::kSuccess);
    ASSERT_EQ(key.SetDword("Flatbed Enabled", 1), reg::kSuccess);
    // Now enabled, but the bridge executable is absent, so "Starting Flatbed" is logged once and
    // no thread remains.
    service.StartFlatbed();
    EXPECT_EQ(service.ManagerThreadsRunning(), 0u) << "no bridge in the program directory";
    EXPECT_EQ(CountOf(ServiceLogText(), "CTrevalo::StartFlatbed - Starting Flatbed\n"), 1u);
    EXPECT_EQ(CountOf(ServiceLogText(), "CTrevalo::StartFlatbed - Attempt 2"), 0u);

    // The scripted bridge is copied under the name StartFlatbed looks for, and the platform
    // library is linked beside it.
    fs::copy_file(BinDirectory() + "/flatbedpeer", prog + "/DocuvaneInterface");
    fs::create_symlink(BinDirectory() + "/libplatform.so", prog + "/libplatform.so");
    service.StartFlatbed();
    EXPECT_EQ(service.ManagerThreadsRunning(), 1u);
    // "Attempt 2" appears only on this call, the first one that finds the bridge.
    EXPECT_EQ(CountOf(ServiceLogText(), "CTrevalo::StartFlatbed - Attempt 2"), 1u);
    // The bridge is started about a second later.
    pid_t bridge = -1;
    // Waits up to 20 s for the scripted bridge to write its "start <pid>" journal line.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bridge < 0 && std::chrono::steady_clock::now() < end) {
        const std::string journal = ReadText(root.Dir() + "/flatbedpeer/journal");
        // rfind at position 0 is a starts-with test, and substr(6) skips "start ".
        if (journal.rfind("start ", 0) == 0)
            bridge = static_cast<pid_t>(std::stol(journal.substr(6)));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(bridge, 0) << ServiceLogText();

    // OnStop is called before CleanUp. Afterwards no manager thread may be left.
    service.OnStop();
    service.CleanUp();
    EXPECT_EQ(service.ManagerThreadsRunning(), 0u);
    // The manager ended its bridge and reaped it.
    EXPECT_NE(kill(bridge, 0), 0);
    EXPECT_EQ(errno, ESRCH);
    const std::string log = ServiceLogText();
    // Exactly one start and one close of the engine across all three StartFlatbed calls.
    EXPECT_EQ(CountOf(log, "DocuvaneInterfaceManager - Starting Engine (" + prog + "/DocuvaneInterface)\n"), 1u);
    EXPECT_EQ(CountOf(log, "DocuvaneInterfaceManager - Closing Engine "), 1u);
    EXPECT_EQ(CountOf(log, "Threads still running"), 0u);
}
