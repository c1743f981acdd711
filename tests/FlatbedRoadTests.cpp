// The flatbed road end to end: the debug-run service, with `Flatbed Enabled`
// set, starts the bridge from its program directory and relays what the
// flatbed reads to the host end of a vcomd port pair. Once with the real
// bridge hosting the fake engine, whose scripted session reads a passport's
// MRZ, a barcode and the chip, and fails one decode; once with the scripted
// bridge, for the device count and the identification query. Each test has a
// program directory of its own, so that no test ends another's bridge.
#include "E2eSupport.h"

#include "CLogFile.h"
#include "Root.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace e2e;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;
namespace fs = std::filesystem;
namespace reg = platform::reg;

namespace {

const std::string STX = "\x02", ETX = "\x03", CR = "\r", ESC = "\x1b", FS = "\x1c", GS = "\x1d", RS = "\x1e",
                  US = "\x1f";
const std::string kTd3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kTd3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
// What a serial reader sends for the passport, and so what the host gets.
const std::string kTd3 = FS + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS;

const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";

void SetDword(const std::string& key, const char* name, uint32_t value)
{
    reg::Key k;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, key, reg::kKeyAllAccess, k), reg::kSuccess);
    ASSERT_EQ(k.SetDword(name, value), reg::kSuccess);
}

class FlatbedRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(m_vcomd.Start());
        SetDword(std::string(kParameters) + "\\Settings", "ATBOCR", 1);
        SetDword(std::string(kParameters) + "\\Settings", "Flatbed Enabled", 1);
        SetDword(CLogFile::kServiceSettingsKey, "Log Enabled", 1);
        SetDword(CLogFile::kServiceSettingsKey, "Log Level", 1);
        fs::create_directories(m_prog);
        // Programs are copies, so that their image paths are this test's own.
        fs::copy_file(BinDirectory() + "/Trevalo", m_prog + "/Trevalo");
        fs::create_symlink(BinDirectory() + "/libplatform.so", m_prog + "/libplatform.so");
    }

    void TearDown() override
    {
        m_host.Close();
        m_service.Stop();
        m_vcomd.Stop();
        unsetenv("DOCUVANE_FAKE_SESSION");
    }

    std::string LogText() const { return ReadFile(platform::LogDirectory() + "TREVALO.LOG"); }
    bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    void OpenHost()
    {
        ASSERT_EQ(m_host.Open("COM7"), platform::serial::kOk);
        m_host.SetRts(true);
        m_host.SetDtr(true);
    }

    void StartDebugService()
    {
        ASSERT_TRUE(m_service.Start({m_prog + "/Trevalo", "-debug"}, m_root.Dir() + "/trevalo.out", SIGINT));
        ASSERT_TRUE(WaitUntil([&] { return LogHas("CTrevalo::StartFlatbed - Attempt 2"); }))
            << LogText() << ReadFile(m_root.Dir() + "/trevalo.out");
    }

    bool Lines(bool on)
    {
        vcom::HostLines lines;
        return m_host.GetLines(lines) && lines.cts == on && lines.dsr == on;
    }

    // Sends a command and reads its reply up to and with the closing ETX.
    std::string Ask(const std::string& command)
    {
        EXPECT_TRUE(m_host.Write(command));
        std::string reply;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((reply.empty() || reply.back() != ETX[0]) && std::chrono::steady_clock::now() < end)
            reply += m_host.ReadSome(256, 1000);
        return reply;
    }

    TempRoot m_root;
    std::string m_prog = m_root.Dir() + "/prog";
    vcom::VcomdProcess m_vcomd;
    vcom::VcomHostPort m_host;
    Child m_service;
};

} // namespace

TEST_F(FlatbedRoad, the_fake_engine_session_reaches_the_host_as_a_serial_reader_sends_it)
{
    fs::copy_file(BinDirectory() + "/DocuvaneInterface", m_prog + "/DocuvaneInterface");
    fs::create_symlink(BinDirectory() + "/libDocuvaneTestEngine.so", m_prog + "/libDocuvane.so");
    SetDword(std::string(kParameters) + "\\Settings\\Flatbed", "DG1", 1);
    SetDword(std::string(kParameters) + "\\Settings\\Flatbed", "DG1OCR", 0);
    SetDword("SOFTWARE\\Tarsel\\Docuvane", "BarcodeEnabled", 1);
    // The service's environment passes to the bridge and its engine.
    setenv("DOCUVANE_FAKE_SESSION", "1", 1);
    OpenHost();
    StartDebugService();

    // The MRZ, the barcode (the engine's code letter 'a' names no symbology:
    // the host gets a zero code byte, as from a serial reader), the chip's
    // data group 1 exactly as the MRZ read, the failed decode.
    const std::string barcode = RS + STX + std::string(1, '\0') + "M1ERIKSSON/ANNA" + CR + ETX + US;
    const std::string stars = FS + STX + std::string(30, '*') + CR + ETX + GS;
    const std::string expected = kTd3 + barcode + kTd3 + stars;
    EXPECT_EQ(m_host.Read(expected.size(), 60000), expected) << LogText();
    EXPECT_TRUE(WaitUntil([&] { return LogHas("DocuvaneInterfaceManager::Rx - DEVICEREMOVED"); })) << LogText();
    EXPECT_TRUE(LogHas("DocuvaneInterfaceManager::Rx - FBBOMT_RFIDDG1RECEIVED"));

    EXPECT_EQ(m_service.Stop(), 0);
    const std::string log = LogText();
    EXPECT_NE(log.find("DocuvaneInterfaceManager - Close Sent\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DocuvaneInterfaceManager - Closing Engine "), std::string::npos) << log;
    EXPECT_NE(log.find("<<<LOG ENDS>>>"), std::string::npos);
}

TEST_F(FlatbedRoad, an_attached_flatbed_counts_for_the_lines_and_answers_the_query_until_removed)
{
    fs::copy_file(BinDirectory() + "/flatbedpeer", m_prog + "/DocuvaneInterface");
    fs::create_directories(m_root.Dir() + "/flatbedpeer");
    WriteFile(m_root.Dir() + "/flatbedpeer/script",
              "expect 201\n"
              "text 2 Camera 0102; FPGA 0304\\r\\nSN-4711\\r\\n0\\r\\n1\\r\\n5\n"
              "await remove\n"
              "send 3\n");
    OpenHost();
    StartDebugService();
    ASSERT_TRUE(WaitUntil([&] { return LogHas("DocuvaneInterfaceManager::Rx - DEVICEATTACHED"); }, 60000))
        << LogText() << ReadFile(m_root.Dir() + "/flatbedpeer/journal");
    EXPECT_TRUE(WaitUntil([&] { return Lines(true); })) << LogText();
    const std::string reply = Ask(STX + ESC + "Q" + ETX);
    const std::string head = STX + "VDTARSEL#MDOCR8xx#HDMFD#PV0102-0304#UD";
    const std::string tail = "#SNSN4711#PMOCR/GLR/RFD" + ETX;
    ASSERT_GE(reply.size(), head.size() + tail.size()) << reply;
    EXPECT_EQ(reply.substr(0, head.size()), head);
    EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);

    WriteFile(m_root.Dir() + "/flatbedpeer/remove", "");
    EXPECT_TRUE(WaitUntil([&] { return Lines(false); })) << LogText();
    EXPECT_EQ(Ask(STX + ESC + "Q" + ETX), STX + ESC + "E" + ETX);
    EXPECT_EQ(m_service.Stop(), 0);
    EXPECT_NE(ReadFile(m_root.Dir() + "/flatbedpeer/journal").find("rx 200\nclose\n"), std::string::npos);
}
