// Barcode engines end to end: the real Trevalo in a debug run with a virtual
// port pair from vcomd and an imager or light-swipe engine from hidsim, all
// in a temporary root. What counts is what the host software reads on its end
// of the port, and what the device was sent.
#include "E2eSupport.h"

#include "CLogFile.h"
#include "Root.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

using namespace e2e;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;

namespace {

const std::string STX = "\x02", ETX = "\x03", CR = "\r", ACK = "\x06", SYN = "\x16", ESC = "\x1b", RS = "\x1e",
                  US = "\x1f";

// The boarding pass of the IATA bar-coded boarding pass standard's example.
const std::string kBoardingPass = "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100";
// The host's output of its PDF417 read: code '6'.
const std::string kBoardingPassOut = RS + STX + "6" + kBoardingPass + CR + ETX + US;

// A menu command report as the service writes it, for a script's expect.
std::string Menu(const std::string& command)
{
    return "FD " + Hex(std::string(1, static_cast<char>(command.size() + 4))) + " 16 4D 0D " + Hex(command) + " 2E";
}

class ImagerRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(m_vcomd.Start());
        namespace reg = platform::reg;
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine,
                                   "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters\\Settings",
                                   reg::kKeyAllAccess, key),
                  reg::kSuccess);
        ASSERT_EQ(key.SetDword("ATBOCR", 1), reg::kSuccess);
        reg::Key log;
        ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, CLogFile::kServiceSettingsKey, reg::kKeyAllAccess, log),
                  reg::kSuccess);
        ASSERT_EQ(log.SetDword("Log Enabled", 1), reg::kSuccess);
        ASSERT_EQ(log.SetDword("Log Level", 1), reg::kSuccess);

        ASSERT_EQ(m_host.Open("COM7"), platform::serial::kOk);
        m_host.SetRts(true);
        m_host.SetDtr(true);
        ASSERT_TRUE(m_service.Start({Bin("Trevalo"), "-debug"}, m_root.Dir() + "/trevalo.out", SIGINT));
        ASSERT_TRUE(WaitUntil([&] { return LogText().find("CTrevalo::HandleATBOCR - Setting RTS/DTR 0\n") !=
                                           std::string::npos; }))
            << LogText();
    }

    void TearDown() override
    {
        m_device.Stop();
        m_host.Close();
        m_service.Stop();
        m_vcomd.Stop();
    }

    static std::string Bin(const char* program) { return BinDirectory() + "/" + program; }
    std::string LogText() const { return ReadFile(platform::LogDirectory() + "TREVALO.LOG"); }
    std::string DeviceLog() const { return ReadFile(m_root.Dir() + "/device.log"); }

    void StartDevice(std::vector<std::string> args, const std::string& script)
    {
        const std::string path = m_root.Dir() + "/device.script";
        WriteFile(path, script);
        args.insert(args.begin(), Bin("hidsim"));
        for (const std::string& a : {std::string("--script"), path, std::string("--log"), m_root.Dir() + "/device.log"})
            args.push_back(a);
        ASSERT_TRUE(m_device.Start(args));
    }

    TempRoot m_root;
    vcom::VcomdProcess m_vcomd;
    vcom::VcomHostPort m_host;
    Child m_service;
    Child m_device;
};

} // namespace

TEST_F(ImagerRoad, imager_boarding_pass_reaches_the_host)
{
    // The read goes out once the imager has been configured (its last
    // setting's reply is its sign).
    StartDevice({"--model", "hhp", "--vid", "0c2e", "--pid", "0b07"},
                "expect " + Menu("REV_WA?.") + " timeout 30000\nsend " + Hex("]L0" + kBoardingPass) + "\n");
    EXPECT_EQ(m_host.Read(kBoardingPassOut.size(), 30000), kBoardingPassOut) << LogText() << DeviceLog();
    EXPECT_NE(LogText().find("HHPHidManager - Found HHP Engine\n"), std::string::npos);
}

TEST_F(ImagerRoad, engine_is_identified_triggered_read_and_follows_the_host_option)
{
    StartDevice({"--model", "trlengine", "--firmware", "QL1.02", "--serial", "0013B00042"},
                "expect " + Menu("VQR_BO1") + " timeout 30000\n"
                "send " + Hex("]Z0" + SYN + "I" + CR + "TRIG:1") + "\n"
                "expect FD 03 16 74 0D\n"
                "send " + Hex("]L0" + kBoardingPass) + "\n"
                "expect " + Menu("VQRXXR0.") + "\n"
                "expect " + Menu("VQR_BO0") + " timeout 30000\n");
    EXPECT_EQ(m_host.Read(kBoardingPassOut.size(), 30000), kBoardingPassOut) << LogText() << DeviceLog();

    // The engine answers the host's identification query.
    ASSERT_TRUE(m_host.Write(STX + ESC + "Q" + ETX));
    const std::string reply = m_host.ReadReply(300, 20000);
    const std::string lead = STX + "VDTARSEL#MDGLR714#HDSFD#PVQL1.02#UD";
    EXPECT_EQ(reply.substr(0, lead.size()), lead) << reply;
    EXPECT_NE(reply.find("#SN0013B00042#PMGLR" + ETX), std::string::npos) << reply;

    // The host's option reaches the engine.
    ASSERT_TRUE(m_host.Write(SYN + "M" + CR + "TRL_BO0."));
    EXPECT_EQ(m_host.Read(9, 20000), "TRL_BO0" + ACK + ".");
    EXPECT_TRUE(WaitUntil([&] { return DeviceLog().find("out 0 FD0B164D0D5651525F424F302E") != std::string::npos; }))
        << DeviceLog();
    EXPECT_EQ(DeviceLog().find("expect failed"), std::string::npos) << DeviceLog();
}
