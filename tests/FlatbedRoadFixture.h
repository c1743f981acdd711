// The flatbed road's fixture: a temporary root with the vcomd pair COM6 (the
// service's port) and COM7 (the host's end), the service's settings with
// `Flatbed Enabled`, a program directory of the test's own holding a copy of
// the service, and the service in a debug run. Each test puts its bridge
// (and what the bridge loads) into the program directory.
#pragma once

#include "E2eSupport.h"
#include "FlatbedRoadSetup.h"

#include "CLogFile.h"
#include "Root.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace flatbedroad {

using e2e::Child;
using e2e::ReadFile;
using e2e::WaitUntil;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;
namespace fs = std::filesystem;
namespace reg = platform::reg;

inline const std::string kTd3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
inline const std::string kTd3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
// What a serial reader sends for the passport, and so what the host gets.
inline const std::string kTd3 = FS + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS;

inline void SetDword(const std::string& key, const char* name, uint32_t value)
{
    ASSERT_TRUE(WriteDword(key, name, value)) << key << " " << name;
}

class FlatbedRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(m_vcomd.Start());
        ASSERT_TRUE(WriteFlatbedServiceSettings());
        ASSERT_TRUE(MakeProgramDirectory(BinDirectory(), m_prog));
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

} // namespace flatbedroad
