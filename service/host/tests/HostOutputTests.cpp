/*
 * Checks how hostoutput::OutputMessage routes a finished reader message: to the recording host
 * port, held in the machine, through the keyboard-handler pipe, or nowhere. It also checks which
 * text is sent for the Format, Aurelan and Parsing settings, and what the service log records.
 * Each test writes registry settings into the service's parameter sections and builds a message
 * from reader bytes with Read. It then calls OutputMessage and inspects m_port.writes, the
 * machine's held message, the pipe bytes or ServiceLogText. Settings are written before the call
 * they should affect.
 */
#include "HostOutput.h"
#include "HostTestSupport.h"

#include "CNTService.h"
#include "FormatOutput.h"
#include "KeyboardHandlerRecord.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"
#include "pipe/NamedPipe.h"

#include <gtest/gtest.h>

#include <thread>

using namespace hosttest;
using common::testing::CountOf;
using common::testing::ServiceLogText;
using common::testing::SetUpServiceLog;
using platform::testing::TempRoot;

namespace {

class HostOutputTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the log
    // capture.
    void SetUp() override { ASSERT_TRUE(SetUpServiceLog(1, 1, 0)); }
    void TearDown() override { SetUpServiceLog(0); }

    // ASSERT_ inside a void helper only returns from the helper. The failure is recorded, but the
    // calling test keeps running.
    void SetDword(const std::string& section, const char* name, uint32_t value)
    {
        platform::reg::Key key;
        ASSERT_TRUE(m_service.OpenParameterSection(section, key));
        ASSERT_EQ(key.SetDword(name, value), platform::reg::kSuccess);
    }
    void SetString(const std::string& section, const char* name, const std::string& value)
    {
        platform::reg::Key key;
        ASSERT_TRUE(m_service.OpenParameterSection(section, key));
        ASSERT_EQ(key.SetString(name, value), platform::reg::kSuccess);
    }

    // EXPECT rather than ASSERT, because gtest's ASSERT_ cannot be used in a function that returns
    // a value. A null result goes on to the caller unchanged.
    std::unique_ptr<CData> Read(const std::string& bytes)
    {
        auto message = Message(bytes, m_clock);
        EXPECT_TRUE(message);
        return message;
    }

    // Declared before m_service, so by member order it is built before the service and destroyed
    // after it.
    TempRoot m_root;
    CNTService m_service {"Trevalo", "Tarsel Serial Ports", 69, "desc"};
    // Message advances this clock by 1 for each byte it adds.
    platform::ManualClock m_clock {1000};
    HostCommandMachine m_machine;
    RecordingPort m_port;
};

} // namespace

TEST_F(HostOutputTest, output_type_routes_to_the_host_port_or_nowhere)
{
    // Output type 0 (the default) goes to host link 1 in the Format
    // setting's form (SITA by default); 2 goes nowhere. Any other value is
    // meant for host link 1 too, but no format yields text for it.
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    // ASSERT stops the test before writes[0] could be read from an empty vector.
    ASSERT_EQ(m_port.writes.size(), 1u);
    EXPECT_EQ(m_port.writes[0], kTd3);

    // Section "Settings\\2" is the one the kTd3 read follows, and "Settings\\0" the one the stripe
    // read follows. The value 7 is neither 0 nor 2.
    SetDword("Settings\\2", "OutputType", 7);
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    SetDword("Settings\\2", "OutputType", 2);
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    SetDword("Settings\\0", "OutputType", 2);
    hostoutput::OutputMessage(Read(kStripe), m_service, m_machine, m_port);
    // Still one write after the three later calls: types 7 and 2 on kind 2, and type 2 on kind 0,
    // all send nothing.
    EXPECT_EQ(m_port.writes.size(), 1u);

    const std::string log = ServiceLogText();
    // The length 94 is all of kTd3: FS and STX (2), two 44-character lines each with its CR (90),
    // then ETX and GS (2).
    EXPECT_EQ(CountOf(log, "CTrevalo::HandleATBOCR - OT: 0; OF: 1; Length: 94 ; Data: \n"), 1u) << log;
    EXPECT_EQ(CountOf(log, "CTrevalo::HandleATBOCR - OT: 7; "), 1u);
    // Counted twice, once for the kTd3 read and once for the stripe read, each on a kind set to
    // type 2.
    EXPECT_EQ(CountOf(log, "CTrevalo::HandleATBOCR - OT: 2; "), 2u);
    // "P<UTO" opens kTd3Line1, so any logged message data would contain it.
    EXPECT_EQ(CountOf(log, "P<UTO"), 0u) << "MRZ data stays out of the log without a data trace";
}

TEST_F(HostOutputTest, format_aurelan_and_parsing_select_the_text)
{
    // The expected texts come from a separate message built from the same bytes, since every call
    // gets a fresh message.
    auto reference = Read(kTd3);
    SetDword("Settings", "Format", 0);
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    ASSERT_EQ(m_port.writes.size(), 1u);
    EXPECT_EQ(m_port.writes[0], reference->FormatOutput(0, 0, 0));
    // Proves that Format 0 changed the text from the raw SITA pass-through.
    EXPECT_NE(m_port.writes[0], kTd3);

    SetDword("Settings", "Aurelan", 1);
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    ASSERT_EQ(m_port.writes.size(), 2u);
    EXPECT_EQ(m_port.writes[1], reference->FormatAurelan());

    // Parsing wins over Aurelan: the kind's program runs with the settings.
    const std::vector<uint8_t> program {1, 0, 0, 0};
    {
        platform::reg::Key key;
        ASSERT_TRUE(m_service.OpenParameterSection("Settings\\2", key));
        // The parse program is stored as a binary value under kind 2, beside the Parsing switch
        // set next.
        ASSERT_EQ(key.SetValue("ParseString", platform::reg::kRegBinary, program.data(), static_cast<uint32_t>(program.size())), platform::reg::kSuccess);
    }
    SetDword("Settings\\2", "Parsing", 1);
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    ASSERT_EQ(m_port.writes.size(), 3u);
    EXPECT_EQ(m_port.writes[2], reference->Parse(program.data(), program.size(), 0, 0, 0));
    // Across all three calls the marker is logged once, so only the parsing call writes it.
    EXPECT_EQ(CountOf(ServiceLogText(), "PO;"), 1u);
}

TEST_F(HostOutputTest, polled_mode_holds_a_stripe_read_and_sends_nothing)
{
    // The machine is put into polled mode by feeding it a framed command byte by byte.
    FeedAll(m_machine, STX + ESC + "B" + ETX, m_port);
    hostoutput::OutputMessage(Read(kStripe), m_service, m_machine, m_port);
    EXPECT_TRUE(m_port.writes.empty());
    ASSERT_NE(m_machine.HeldMessage(), nullptr);
    // The held message still carries the stripe bytes unchanged.
    EXPECT_EQ(m_machine.HeldMessage()->GetSita(), kStripe);
    // OCR reads still go out in polled mode.
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    ASSERT_EQ(m_port.writes.size(), 1u);
    EXPECT_EQ(m_port.writes[0], kTd3);
}

TEST_F(HostOutputTest, keyboard_route_sends_one_record_to_the_pipe)
{
    SetDword("Settings\\2", "OutputType", 1);
    SetString("Settings\\2", "ClassName", "Notepad");
    SetString("Settings\\2", "WindowName", std::string(200, 'w'));

    platform::NamedPipeServer server;
    // The server must exist before OutputMessage runs, or the route finds no pipe, as in the next
    // test.
    ASSERT_EQ(server.Create(keyboardpipe::kPipeName), platform::kPipeOk);
    std::string received;
    // Accept blocks, so the handler side runs on its own thread while the main thread sends.
    std::thread reader([&] {
        platform::NamedPipe client;
        if (server.Accept(client, 5000) != platform::kPipeOk)
            return;
        char buf[2048];
        // Reads are appended until one fails, which happens when the sender closes its end or
        // after 5 s with no data.
        for (;;) {
            size_t got = 0;
            if (client.Read(buf, sizeof buf, got, 5000) != platform::kPipeOk)
                break;
            received.append(buf, got);
        }
    });
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    // Joined before `received` is read, because the thread writes to it.
    reader.join();

    EXPECT_TRUE(m_port.writes.empty());
    std::string cls, win, data;
    ASSERT_TRUE(KeyboardHandlerRecord::Decode(reinterpret_cast<const uint8_t*>(received.data()), received.size(),
                                              cls, win, data));
    EXPECT_EQ(cls, "Notepad");
    // The 200-character name arrives cut to 127: its field is 128 bytes with a terminator (see the
    // layout test).
    EXPECT_EQ(win, std::string(127, 'w'));
    EXPECT_EQ(data, Read(kTd3)->FormatOutput(0, 1, 1));
    EXPECT_NE(data.find(kTd3Line2), std::string::npos);
    const std::string log = ServiceLogText();
    // The log keeps the full 200-character name and adds a separate note about the cut.
    EXPECT_EQ(CountOf(log, "; Sent to: \"Notepad\",\"" + std::string(200, 'w') + "\""), 1u) << log;
    EXPECT_EQ(CountOf(log, "; WindowName cut to 127 characters"), 1u);
}

TEST_F(HostOutputTest, keyboard_route_without_the_handler_logs_the_pipe_as_not_available)
{
    SetDword("Settings\\2", "OutputType", 1);
    hostoutput::OutputMessage(Read(kTd3), m_service, m_machine, m_port);
    EXPECT_TRUE(m_port.writes.empty());
    const std::string log = ServiceLogText();
    // With no ClassName or WindowName set, both names are logged empty. The pipe line carries its
    // name and the error code.
    EXPECT_EQ(CountOf(log, "; Sent to: \"\",\"\""), 1u) << log;
    EXPECT_EQ(CountOf(log, "; Pipe Not Available \"\\\\.\\PIPE\\QEL_KEYBOARD_HANDLER\" - Error 2"), 1u) << log;
}

TEST_F(HostOutputTest, keyboard_route_scan_stops_at_the_first_kind_with_output_type_1)
{
    EXPECT_FALSE(hostoutput::AnyKindRoutedToKeyboard(m_service));
    SetDword("Settings\\9", "OutputType", 2);
    EXPECT_FALSE(hostoutput::AnyKindRoutedToKeyboard(m_service));
    // Only type 1 counts. Type 2 on the same kind left the result false.
    SetDword("Settings\\9", "OutputType", 1);
    EXPECT_TRUE(hostoutput::AnyKindRoutedToKeyboard(m_service));
    SetDword("Settings\\9", "OutputType", 0);
    SetDword("Settings\\4", "OutputType", 1);
    // Kind 9 is back to 0, yet kind 4 alone still gives true.
    EXPECT_TRUE(hostoutput::AnyKindRoutedToKeyboard(m_service));
}
