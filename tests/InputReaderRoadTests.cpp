// The readers with one interface for both directions, the light-swipe engine
// and the 0x0744 input device end to end: each played by hidsim beside the
// real Trevalo in a debug run, with a virtual port pair from vcomd, in a
// temporary root. Each device is identified, is told that the host is not
// ready until the host raises its RTS (the service's CTS) and ready after,
// and its read reaches the host's end of the port.
#include "E2eSupport.h"

#include "CLogFile.h"
#include "Root.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>

using namespace e2e;
using common::testing::CountOf;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;

namespace {

const std::string kTd3 = "\x1C\x02P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<\r"
                         "L898902C36UTO7408122F1204159ZE184226B<<<<<10\r\x03\x1D";

const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";

// hidsim's log line of an output report: "out", the interface number and the
// whole report in hexadecimal digits.
std::string OutLine(int interfaceNumber, const std::string& head, size_t length)
{
    std::string report = head;
    report.resize(length, '\0');
    std::string hex = Hex(report);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return "out " + std::to_string(interfaceNumber) + " " + hex + "\n";
}

const std::string k0744Ready("\x00\x10\x00\x00\xf8\x4c\x68\x00\x00\x00\x00\x00\xf8\x54\x68\x00\xb4\xff\xb8\x00\x86\x5f"
                             "\x40\x00\x01",
                             25);
const std::string k0744NotReady("\x00\x20\x00\x00\xe0\x49\x71\x00\x00\x00\x00\x00\x20\x4f\x71\x00\xb4\xff\xc1\x00\x86"
                                "\x5f\x40\x00\x01",
                                25);

// One simulated device: how hidsim plays it, the line in the service's log
// that shows it identified, its host-ready reports as hidsim logs them, and
// how many "not ready" reports it sees before the host is ready (more than
// one where they are repeated every 600 ms).
struct Device {
    std::vector<std::string> model;
    std::string identified;
    std::string readyHead;
    std::string notReadyHead;
    int interfaceNumber;
    size_t reportLength;
    size_t notReadyReports;
};

class InputReaderRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(m_vcomd.Start());
        SetDword(std::string(kParameters) + "\\Settings", "ATBOCR", 1);
        SetDword(std::string(kParameters) + "\\Settings", "Manage0744", 1);
        SetDword(CLogFile::kServiceSettingsKey, "Log Enabled", 1);
        SetDword(CLogFile::kServiceSettingsKey, "Log Level", 1);
    }

    void TearDown() override
    {
        m_devices.clear();
        m_host.Close();
        m_service.Stop();
        m_vcomd.Stop();
    }

    static void SetDword(const std::string& path, const char* name, uint32_t value)
    {
        namespace reg = platform::reg;
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, path, reg::kKeyAllAccess, key), reg::kSuccess);
        ASSERT_EQ(key.SetDword(name, value), reg::kSuccess);
    }

    static std::string Bin(const char* program) { return BinDirectory() + "/" + program; }
    std::string LogText() const { return ReadFile(platform::LogDirectory() + "TREVALO.LOG"); }
    std::string DeviceLog(size_t i) const { return ReadFile(m_root.Dir() + "/device" + std::to_string(i) + ".log"); }

    // Plays every device until the host says it is ready, then sends a
    // passport read; the service runs with the host's RTS off, and the test
    // raises it once every device has been identified and told "not ready".
    void Run(const std::vector<Device>& devices)
    {
        ASSERT_EQ(m_host.Open("COM7"), platform::serial::kOk);
        m_host.SetRts(false);
        m_host.SetDtr(true);
        ASSERT_TRUE(m_service.Start({Bin("Trevalo"), "-debug"}, m_root.Dir() + "/trevalo.out", SIGINT));
        ASSERT_TRUE(WaitUntil([&] { return LogText().find("CTrevalo::HandleATBOCR - Setting RTS/DTR 0\n") !=
                                           std::string::npos; }))
            << LogText() << ReadFile(m_root.Dir() + "/trevalo.out");

        for (size_t i = 0; i < devices.size(); ++i) {
            const Device& d = devices[i];
            const std::string script = m_root.Dir() + "/device" + std::to_string(i) + ".script";
            WriteFile(script, "expect " + Hex(d.readyHead) + " timeout 60000\nsend " + Hex(kTd3) + "\n");
            std::vector<std::string> args = {Bin("hidsim")};
            args.insert(args.end(), d.model.begin(), d.model.end());
            for (const std::string& a : {std::string("--script"), script, std::string("--log"),
                                         m_root.Dir() + "/device" + std::to_string(i) + ".log",
                                         std::string("--instance"), std::to_string(100 + i)})
                args.push_back(a);
            ASSERT_TRUE(m_devices.emplace_back().Start(args));
        }

        for (size_t i = 0; i < devices.size(); ++i) {
            const Device& d = devices[i];
            const std::string notReady = OutLine(d.interfaceNumber, d.notReadyHead, d.reportLength);
            EXPECT_TRUE(WaitUntil([&] { return LogText().find(d.identified) != std::string::npos; }))
                << d.identified << "\n" << LogText();
            EXPECT_TRUE(WaitUntil([&] { return CountOf(DeviceLog(i), notReady) >= d.notReadyReports; }))
                << notReady << DeviceLog(i);
        }
        for (size_t i = 0; i < devices.size(); ++i) {
            const Device& d = devices[i];
            EXPECT_EQ(DeviceLog(i).find(OutLine(d.interfaceNumber, d.readyHead, d.reportLength)), std::string::npos)
                << "ready before CTS: " << DeviceLog(i);
        }

        ASSERT_TRUE(m_host.SetRts(true));
        const std::string received = m_host.Read(devices.size() * kTd3.size(), 30000);
        EXPECT_EQ(CountOf(received, kTd3), devices.size()) << LogText();
        for (size_t i = 0; i < devices.size(); ++i) {
            const Device& d = devices[i];
            const std::string log = DeviceLog(i);
            const size_t ready = log.find(OutLine(d.interfaceNumber, d.readyHead, d.reportLength));
            ASSERT_NE(ready, std::string::npos) << log;
            EXPECT_LT(log.find(OutLine(d.interfaceNumber, d.notReadyHead, d.reportLength)), ready) << log;
        }
        m_devices.clear();
        EXPECT_EQ(m_service.Stop(), 0);
    }

    TempRoot m_root;
    vcom::VcomdProcess m_vcomd;
    vcom::VcomHostPort m_host;
    Child m_service;
    std::list<Child> m_devices;
};

const std::string kReady("\x00\x80", 2);
const std::string kNotReady("\x00\x00", 2);

} // namespace

TEST_F(InputReaderRoad, single_interface_readers_are_identified_hear_of_cts_and_their_reads_reach_the_host)
{
    Run({
        {{"--model", "io", "--pid", "0156", "--rev", "0107"},
         "DeviceInfoStoreAppend - Adding - Make: TARSEL, Model: ATB638, Version: 1.07, SerialNo: 0156000123, "
         "HardwareFamily: KYB",
         kReady, kNotReady, 2, 8, 3},
        {{"--model", "io", "--pid", "015b"},
         "DeviceInfoStoreAppend - Adding - Make: TARSEL, Model: QCR5X, Version: 1.10, SerialNo: 0015B0077",
         kReady, kNotReady, 0, 8, 3},
        {{"--model", "io", "--pid", "013e"},
         "DeviceInfoStoreAppend - Adding - Make: TARSEL, Model: OCR52x, Version: 4.12, SerialNo: 0013E0005",
         kReady, kNotReady, 0, 8, 3},
        {{"--model", "io", "--pid", "0127", "--rev", "0102"},
         "DeviceInfoStoreAppend - Adding - Make: TARSEL, Model: OCR/MSR, Version: 102, SerialNo: , "
         "HardwareFamily: MFD",
         kReady, kNotReady, 2, 8, 3},
    });
}

TEST_F(InputReaderRoad, light_swipe_engine_and_0744_device_are_served_and_hear_of_cts)
{
    Run({
        {{"--model", "glr726", "--rev", "0102"},
         "DeviceInfoStoreAppend - Adding - Make: TARSEL, Model: GLR726, Version: 3102, SerialNo: , "
         "HardwareFamily: MFD",
         kReady, kNotReady, 0, 65, 1},
        {{"--model", "0744"}, "DoHidManager - Found Hid Device\n", k0744Ready, k0744NotReady, 2, 33, 1},
    });
}
