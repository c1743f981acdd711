// The service repairs its host port with the configuration program: the real
// Trevalo under the service control manager finds its host port name missing
// from vcomd's pairs, starts the real Qels with "/force /initialise", which
// puts that name on the virtual port, and opens the port on a later attempt;
// a reader's read then reaches the host software on the pair's other end.
#include "E2eSupport.h"

#include "CLogFile.h"
#include "Root.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"
#include "scm/ServiceControl.h"
#include "serial/VcomLines.h"

#include <gtest/gtest.h>

using namespace e2e;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;
namespace reg = platform::reg;

namespace {

const std::string kParameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";

void Write(const std::string& path, const char* name, uint32_t value)
{
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, path, reg::kKeyAllAccess, key), reg::kSuccess);
    ASSERT_EQ(key.SetDword(name, value), reg::kSuccess);
}

std::string Bin(const char* program) { return BinDirectory() + "/" + program; }

} // namespace

TEST(QelsRoad, the_service_starts_qels_to_put_its_host_port_name_on_the_virtual_port_and_then_serves_the_host)
{
    TempRoot root;
    vcom::VcomdProcess vcomd;
    ASSERT_TRUE(vcomd.AddPair("COM6", "COM7"));
    ASSERT_TRUE(vcomd.Start());
    Write(kParameters + "\\Settings", "ATBOCR", 1);
    Write(CLogFile::kServiceSettingsKey, "Log Enabled", 1);
    {
        reg::Key host;
        ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, kParameters + "\\Host", reg::kKeyAllAccess, host),
                  reg::kSuccess);
        ASSERT_EQ(host.SetString("PortName", "COM9"), reg::kSuccess);
    }
    reg::CloseStore();

    std::string out;
    ASSERT_EQ(RunProgram({Bin("Trevalo"), "-install"}, &out), 0) << out;
    ASSERT_EQ(RunProgram({Bin("svcctl"), "start", "Trevalo"}, &out), 0) << out;
    struct StopService {
        ~StopService()
        {
            std::string text;
            for (int i = 0; i < 100 && platform::scm::HostRunning("Trevalo"); ++i) {
                RunProgram({Bin("svcctl"), "stop", "Trevalo"}, &text);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    } stopper;
    const std::string log = platform::LogDirectory() + "TREVALO.LOG";
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("ATBOCR Port Open... Attempt") != std::string::npos; },
                          30000))
        << ReadFile(log);
    EXPECT_EQ(Count(ReadFile(log), "CTrevalo::Start - Unable to open ATBOCR Port... <ATTEMPTING TO RESOLVE>"), 1u);

    // Qels renamed the service's end of the pair and noted the reboot its
    // setup asks for.
    std::string port, peer;
    EXPECT_EQ(platform::serial::VcomDeviceStatus("ROOT\\PORTS\\0000", port, peer), 0u);
    EXPECT_EQ(port + " " + peer, "COM9 COM7");
    reg::Key settings;
    uint32_t reboot = 0;
    ASSERT_EQ(reg::Key::Open(reg::Hive::LocalMachine, kParameters + "\\Settings", reg::kKeyRead, settings),
              reg::kSuccess);
    EXPECT_EQ(settings.GetDword("SetupRebootRequired", reboot), reg::kSuccess);
    EXPECT_EQ(reboot, 1u);
    settings.Close();

    // A passport read reaches the host on COM7.
    vcom::VcomHostPort hostPort;
    ASSERT_EQ(hostPort.Open("COM7"), platform::serial::kOk);
    hostPort.SetRts(true);
    hostPort.SetDtr(true);
    const std::string mrz = std::string("\x1c\x02") + "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<\r" +
                            "L898902C36UTO7408122F1204159ZE184226B<<<<<10\r\x03\x1d";
    WriteFile(root.Dir() + "/reader.script", "send " + Hex(mrz) + "\n");
    Child reader({Bin("hidsim"), "--model", "atbocr", "--pid", "0120", "--script", root.Dir() + "/reader.script"},
                 root.Dir() + "/reader.out");
    ASSERT_TRUE(reader.Running());
    EXPECT_EQ(hostPort.Read(mrz.size(), 30000), mrz) << ReadFile(log);

    ASSERT_EQ(RunProgram({Bin("svcctl"), "stop", "Trevalo"}, &out), 0) << out;
    EXPECT_TRUE(WaitUntil([] { return !platform::scm::HostRunning("Trevalo"); }));
    EXPECT_EQ(RunProgram({Bin("Trevalo"), "-uninstall"}, &out), 0) << out;
}
