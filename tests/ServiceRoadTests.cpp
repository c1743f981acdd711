// The service road end to end: the real Trevalo (in a debug run and under the
// service control manager) with a virtual port pair from vcomd, simulated
// readers from hidsim and the keyboard-handler stand-in kbdsim, all in a
// temporary root. Assertions are on the bytes and lines the host software
// sees on its end of the port, and on the service's log.
#include "E2eSupport.h"

#include "CLogFile.h"
#include "Root.h"
#include "TempRoot.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"
#include "scm/ServiceControl.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;

namespace {

const std::string STX = "\x02", ETX = "\x03", CR = "\r", ACK = "\x06", SO = "\x0e", SI = "\x0f", SYN = "\x16",
                  ESC = "\x1b", FS = "\x1c", GS = "\x1d";

const std::string kTd3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kTd3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
const std::string kTd3 = FS + STX + kTd3Line1 + CR + kTd3Line2 + CR + ETX + GS;
const std::string kStripe = SO + STX + "C" + "\x11" + "B4111111111111111^DOE/JOHN^2512" + CR + ETX + SI;

// What the pid_0120 model sends the service when asked who it is.
const std::string kModelIdentity = "VDTARSEL#MDOCR/MSR#HDMFD#PV2.04";
const std::string kModelTail = "#SN0001200042#PMMSR/OCR";

// The reader's answer to the FS-form query is the sign that the service has
// opened both interfaces: reads are sent right after it (the service keeps a
// read that follows the reply at once).
const std::string kAfterIdentification = "expect 02 86 1C 02 1B 51 03 1D timeout 30000\n";

// Bytes as kbdsim records them: hexadecimal digits without blanks.
std::string Packed(const std::string& bytes)
{
    std::string hex = Hex(bytes);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return hex;
}

const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";

class ServiceRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(m_vcomd.Start());
        SetDword("Settings", "ATBOCR", 1);
        SetDword(CLogFile::kServiceSettingsKey, "Log Enabled", 1, true);
        SetDword(CLogFile::kServiceSettingsKey, "Log Level", 1, true);
    }

    void SetDword(const std::string& section, const char* name, uint32_t value, bool fullPath = false)
    {
        namespace reg = platform::reg;
        reg::Key key;
        const std::string path = fullPath ? section : std::string(kParameters) + "\\" + section;
        ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, path, reg::kKeyAllAccess, key), reg::kSuccess);
        ASSERT_EQ(key.SetDword(name, value), reg::kSuccess);
    }

    static std::string Bin(const char* program) { return BinDirectory() + "/" + program; }
    std::string LogText() const { return ReadFile(platform::LogDirectory() + "TREVALO.LOG"); }
    bool LogHas(const std::string& text, size_t times = 1) const
    {
        const std::string log = LogText();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n >= times;
    }

    // Trevalo -debug in the foreground; SIGINT is its stop. Returns once the
    // host handler has set the lines for the first time.
    void StartDebugService()
    {
        ASSERT_TRUE(m_service.Start({Bin("Trevalo"), "-debug"}, m_root.Dir() + "/trevalo.out", SIGINT));
        ASSERT_TRUE(WaitUntil([&] { return LogHas("CTrevalo::HandleATBOCR - Setting RTS/DTR 0\n"); }))
            << LogText() << ReadFile(m_root.Dir() + "/trevalo.out");
    }

    void OpenHost()
    {
        ASSERT_EQ(m_host.Open("COM7"), platform::serial::kOk);
        m_host.SetRts(true);
        m_host.SetDtr(true);
    }

    // A pid_0120 reader that plays the script.
    void StartReader(const std::string& script)
    {
        const std::string path = m_root.Dir() + "/reader.script";
        WriteFile(path, script);
        ASSERT_TRUE(m_reader.Start({Bin("hidsim"), "--model", "atbocr", "--pid", "0120", "--script", path, "--log",
                                    m_root.Dir() + "/reader.log"}));
    }

    bool LinesOn()
    {
        vcom::HostLines lines;
        return m_host.GetLines(lines) && lines.cts && lines.dsr;
    }
    bool LinesOff()
    {
        vcom::HostLines lines;
        return m_host.GetLines(lines) && !lines.cts && !lines.dsr;
    }

    // Sends a command and reads the reply up to and with its last byte.
    std::string Ask(const std::string& command, size_t replyLength)
    {
        EXPECT_TRUE(m_host.Write(command));
        return m_host.Read(replyLength, 20000);
    }

    void TearDown() override
    {
        m_reader.Stop();
        m_kbdsim.Stop();
        m_host.Close();
        m_service.Stop();
        m_vcomd.Stop();
    }

    TempRoot m_root;
    vcom::VcomdProcess m_vcomd;
    vcom::VcomHostPort m_host;
    Child m_service;
    Child m_reader;
    Child m_kbdsim;
};

} // namespace

TEST_F(ServiceRoad, td3_passport_read_reaches_the_host_in_sita_form_and_lines_follow_the_device_count)
{
    OpenHost();
    StartDebugService();
    // The port opens with both lines on; the first duty drops them.
    EXPECT_TRUE(WaitUntil([&] { return LinesOff(); })) << "no device is counted yet";

    StartReader(kAfterIdentification + "send " + Hex(kTd3) + "\n");
    // Both interfaces counted: RTS and DTR go on at the next 500 ms duty.
    EXPECT_TRUE(WaitUntil([&] { return LinesOn(); })) << LogText();
    EXPECT_EQ(m_host.Read(kTd3.size(), 30000), kTd3) << LogText();

    // The reader goes away: the lines drop.
    m_reader.Stop();
    EXPECT_TRUE(WaitUntil([&] { return LinesOff(); })) << LogText();
    EXPECT_TRUE(LogHas("CTrevalo::HandleATBOCR - Setting RTS/DTR 1\n"));
    EXPECT_EQ(m_service.Stop(), 0);
    EXPECT_TRUE(LogHas("<<<LOG ENDS>>>"));
}

TEST_F(ServiceRoad, a_read_waiting_in_the_reader_when_the_service_opens_it_reaches_the_host_and_is_not_logged)
{
    // A reader plugged in with a passport on it: it sends the read as soon as
    // the service opens its input interface, before its answer to the
    // identification query (as after a restart of the service). hidsim waits
    // for the open before it sends.
    OpenHost();
    StartDebugService();
    StartReader("send " + Hex(kTd3) + "\n");
    EXPECT_EQ(m_host.Read(kTd3.size(), 30000), kTd3) << LogText();
    // The answer behind the read still identifies the reader.
    ASSERT_TRUE(WaitUntil([&] { return LogHas("Version: 2.04"); })) << LogText();
    ASSERT_TRUE(m_host.Write(STX + ESC + "Q" + ETX));
    const std::string reply = m_host.ReadReply(300, 20000);
    EXPECT_NE(reply.find(kModelIdentity), std::string::npos) << reply;
    EXPECT_EQ(m_service.Stop(), 0);
    // At the default level the log holds nothing of the document.
    const std::string log = LogText();
    EXPECT_EQ(log.find("ERIKSSON"), std::string::npos) << log;
    EXPECT_EQ(log.find("L898902C3"), std::string::npos) << log;
    EXPECT_TRUE(LogHas("<<<LOG ENDS>>>"));
}

TEST_F(ServiceRoad, identification_query_and_option_commands)
{
    OpenHost();
    StartDebugService();
    // Without a reader: ESC 'E' in the frame of the query.
    EXPECT_EQ(Ask(STX + ESC + "Q" + ETX, 4), STX + ESC + "E" + ETX);
    // The imager-style option commands need no reader.
    const std::string M = SYN + "M" + CR;
    EXPECT_EQ(Ask(M + "TRL_BO0.", 9), "TRL_BO0" + ACK + ".");
    EXPECT_EQ(Ask(M + "TRL_BO?!", 9), "TRL_BO0" + ACK + "!");

    StartReader("");
    ASSERT_TRUE(WaitUntil([&] { return LogHas("DeviceInfoStoreAppend - Adding"); })) << LogText();
    // A command split over two writes, as a slow host sends it.
    ASSERT_TRUE(m_host.Write(SO + STX + ESC));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(m_host.Write("M;Q" + ETX + SI));
    const std::string reply = m_host.ReadReply(300, 20000);
    ASSERT_GE(reply.size(), 4u) << reply;
    EXPECT_EQ(reply.substr(0, 2 + kModelIdentity.size() + 3), SO + STX + kModelIdentity + "#UD");
    EXPECT_EQ(reply.substr(reply.size() - kModelTail.size() - 2), kModelTail + ETX + SI);
}

TEST_F(ServiceRoad, polled_mode_holds_a_stripe_read_for_the_host)
{
    OpenHost();
    StartDebugService();
    EXPECT_TRUE(m_host.Write(STX + ESC + "B" + ETX));
    StartReader(kAfterIdentification + "send " + Hex(kStripe) + "\n");
    // Nothing arrives by itself; I answers ESC 'R' until the read is held,
    // then sends it unchanged.
    std::string reply;
    ASSERT_TRUE(WaitUntil([&] {
        reply = Ask(STX + ESC + "I" + ETX, 4);
        return reply != STX + ESC + "R" + ETX;
    })) << LogText();
    reply += m_host.Read(kStripe.size() - reply.size(), 5000);
    EXPECT_EQ(reply, kStripe);
    EXPECT_EQ(Ask(STX + ESC + "I" + ETX, 4), STX + ESC + "R" + ETX);
    EXPECT_EQ(Ask(STX + ESC + "E" + ETX, 4), STX + ESC + "E" + ETX);
    EXPECT_TRUE(m_host.Write(STX + ESC + "U" + ETX));
    EXPECT_EQ(Ask(STX + ESC + "I" + ETX, 4), STX + ESC + "E" + ETX);
}

TEST_F(ServiceRoad, output_type_1_goes_to_the_keyboard_handler_and_2_nowhere)
{
    const std::string records = m_root.Dir() + "/records.txt";
    ASSERT_TRUE(m_kbdsim.Start({Bin("kbdsim"), "--out", records}, m_root.Dir() + "/kbdsim.out"));
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(m_root.Dir() + "/kbdsim.out").find("ready") != std::string::npos; }));
    SetDword("Settings\\2", "OutputType", 1); // passports
    SetDword("Settings\\0", "OutputType", 2); // credit cards
    OpenHost();
    StartDebugService();
    StartReader(kAfterIdentification + "send " + Hex(kStripe) + "\nwait 300\nsend " + Hex(kTd3) + "\n");

    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(records).empty(); })) << LogText();
    const std::string line = ReadFile(records);
    EXPECT_EQ(line.substr(0, 2), "\t\t") << "no class or window name set";
    EXPECT_NE(line.find(Packed(kTd3Line1)), std::string::npos) << line;
    EXPECT_NE(line.find(Packed(kTd3Line2)), std::string::npos) << line;
    EXPECT_TRUE(LogHas("CTrevalo::HandleATBOCR - OT: 2; "));
    EXPECT_TRUE(LogHas("; Sent to: \"\",\"\""));
    EXPECT_EQ(m_host.ReadUntilQuiet(300, 1000), "") << "nothing reaches the host port";
}

TEST_F(ServiceRoad, pass_through_puts_the_reader_bytes_on_the_host_port)
{
    SetDword("Settings", "PassThru", 1);
    OpenHost();
    StartDebugService();
    StartReader(kAfterIdentification + "send " + Hex(kTd3) + "\n");
    EXPECT_EQ(m_host.Read(kTd3.size(), 30000), kTd3) << LogText();
    EXPECT_FALSE(LogHas("CTrevalo::HandleATBOCR - OT:")) << "no message was built";
}

TEST_F(ServiceRoad, under_the_service_control_manager)
{
    std::string out;
    ASSERT_EQ(RunProgram({Bin("Trevalo"), "-install"}, &out), 0) << out;
    OpenHost();
    ASSERT_EQ(RunProgram({Bin("svcctl"), "start", "Trevalo"}, &out), 0) << out;
    struct StopService {
        std::string svcctl;
        ~StopService()
        {
            std::string text;
            for (int i = 0; i < 100 && platform::scm::HostRunning("Trevalo"); ++i) {
                RunProgram({svcctl, "stop", "Trevalo"}, &text);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    } stopper {Bin("svcctl")};
    ASSERT_TRUE(WaitUntil([&] { return LogHas("CTrevalo::HandleATBOCR - Setting RTS/DTR 0\n"); })) << LogText();

    StartReader(kAfterIdentification + "send " + Hex(kTd3) + "\n");
    EXPECT_EQ(m_host.Read(kTd3.size(), 30000), kTd3) << LogText();
    EXPECT_EQ(Ask(STX + ESC + "R" + ETX, 4), STX + ESC + "E" + ETX);

    ASSERT_EQ(RunProgram({Bin("svcctl"), "stop", "Trevalo"}, &out), 0) << out;
    EXPECT_TRUE(WaitUntil([&] { return !platform::scm::HostRunning("Trevalo"); }));
    EXPECT_TRUE(LogHas("<<<LOG ENDS>>>"));
    EXPECT_EQ(RunProgram({Bin("Trevalo"), "-uninstall"}, &out), 0) << out;
}
