// The flatbed road end to end: the debug-run service, with `Flatbed Enabled`
// set, starts the bridge from its program directory and relays what the
// flatbed reads to the host end of a vcomd port pair. Once with the real
// bridge hosting the fake engine, whose scripted session reads a passport's
// MRZ, a barcode and the chip, and fails one decode; once with the scripted
// bridge, for the device count and the identification query. Each test has a
// program directory of its own, so that no test ends another's bridge.
#include "FlatbedRoadFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace e2e;
using namespace flatbedroad;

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
