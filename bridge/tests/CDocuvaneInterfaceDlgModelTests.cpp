// The test dialog's logic on the fake engine, on a clock the test drives.
#include "BridgeTestSupport.h"
#include "CDocuvaneInterfaceDlgModel.h"
#include "Clock.h"
#include "FlatbedPipeFrame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using bridgetest::BridgeRoot;
using Model = CDocuvaneInterfaceDlgModel;

namespace {

// 13/12/2026 @ 21:05:09, and a clock whose milliseconds read 042.
std::tm FixedLocalTime()
{
    // Returns a std::tm by value. tm_year counts from 1900 and tm_mon from 0, so the month printed
    // in kStamp is one more than the value set here.
    std::tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 21;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}
// Only the last three digits show in a stamp: 7000042 mod 1000 is 42, printed as 042.
constexpr uint64_t kClockAt042 = 7'000'042;
// What TimeStamp gives for FixedLocalTime with 42 ms.
const std::string kStamp = "13/12/2026 @ 21:05:09:042";

// The expected top box after start: the heading, then the lines the model builds from the device
// info, then the attachment body unchanged.
const std::string kAttachedText =
    "DEVICEATTACHED\r\n"
    "Video Version :Docuvane 2.0.27.10-4 Beta\r\n"
    "Serial No :SN-4711\r\n"
    "Docuvane Barcode Status (0x0): ENABLED\r\n"
    "Docuvane RFID Status (0x1): HARDWARE FITTED AND ENABLED\r\n"
    "HardwareType: 5\r\n"
    "Camera 0102; FPGA 0304\r\nSN-4711\r\n0\r\n1\r\n5";

// Copies the characters one for one into bytes, so any embedded zeros are kept.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

class DialogModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock goes in before anything can read it. The engine key is set before Initialise,
        // which reads it when the binding starts.
        platform::SetClock(&m_clock);
        m_root.EnableLog();
        m_root.SetEngineKey("BarcodeEnabled", 1);
    }
    void TearDown() override
    {
        // The model is destroyed before the clock is removed, so its shutdown still reads the
        // test's clock.
        m_model.reset();
        platform::SetClock(nullptr);
    }

    void Initialise()
    {
        m_root.Fake();
        m_model = std::make_unique<Model>();
        // With the local-time source replaced, every stamp depends only on FixedLocalTime and the
        // clock, never on real time.
        m_model->SetLocalTimeSource(FixedLocalTime);
        // Initialise returns the first timer interval; it differs from the regular kTimerMs that
        // later passes return.
        EXPECT_EQ(m_model->Initialise(), Model::kFirstTimerMs);
    }

    // One timer pass at a clock reading of ...042 ms.
    void Pass()
    {
        // The clock is set back to the same reading on every pass, so every stamp ends :042 no
        // matter how many passes run.
        m_clock.Set(kClockAt042);
        // Each pass returns kTimerMs, which re-arms the timer.
        EXPECT_EQ(m_model->OnTimer(), Model::kTimerMs);
    }

    // Index 0 is the top box, which holds the newest text.
    std::string Box(int index) const { return m_model->BoxText(index); }

    platform::ManualClock m_clock {kClockAt042};
    BridgeRoot m_root;
    std::unique_ptr<Model> m_model;
};

TEST(DialogModelText, a_device_attached_text_names_what_is_known_and_leaves_out_the_rest)
{
    struct Case {
        // Positional fields: version, serial number, barcode status, RFID status and hardware
        // type.
        Model::DeviceInfo device;
        std::string expected;
    };
    const std::string body = "fw\r\nsn\r\n0\r\n1\r\n5";
    // Empty strings leave out their line, and so do negative statuses and a hardware type of -1.
    // Barcode status 0 and 1 and RFID status 0 to 2 get their own wording; other non-negative
    // values read UNKNOWN, without the hex value. For example, {"", "SN", 2, 2, -1} gives a serial
    // line, barcode UNKNOWN, RFID fitted and disabled, and no hardware line.
    const std::vector<Case> cases {
        {{"V1", "SN", 0, 0, 3},
         "Video Version :V1\r\nSerial No :SN\r\nDocuvane Barcode Status (0x0): ENABLED\r\n"
         "Docuvane RFID Status (0x0) NOT FITTED\r\nHardwareType: 3\r\n"},
        {{"V1", "", 1, 1, 0},
         "Video Version :V1\r\nDocuvane Barcode Status (0x1): DLL NOT LOADED\r\n"
         "Docuvane RFID Status (0x1): HARDWARE FITTED AND ENABLED\r\nHardwareType: 0\r\n"},
        {{"", "SN", 2, 2, -1},
         "Serial No :SN\r\nDocuvane Barcode Status : UNKNOWN\r\n"
         "Docuvane RFID Status (0x2): HARDWARE FITTED AND DISABLED\r\n"},
        {{"", "", 7, 3, -1}, "Docuvane Barcode Status : UNKNOWN\r\nDocuvane RFID Status : UNKNOWN\r\n"},
        {{"", "", -1, -1, -1}, ""},
        {{"V1", "SN", -5, -2, 12}, "Video Version :V1\r\nSerial No :SN\r\nHardwareType: 12\r\n"},
    };
    for (const Case& c : cases) {
        const auto b = Bytes(body);
        // The stamp is passed in, but a device-attached text carries none: the heading is followed
        // directly by the built lines and then the body, unchanged.
        EXPECT_EQ(Model::MessageText(FBBOMT_DEVICEATTACHED, b.data(), b.size(), kStamp, c.device),
                  "DEVICEATTACHED\r\n" + c.expected + body)
            << c.expected;
    }
}

TEST(DialogModelText, the_time_stamp_has_the_date_the_time_and_three_digits_of_milliseconds)
{
    // The day, month and hour are padded to two digits and the milliseconds to three, so 7 ms
    // prints as 007.
    EXPECT_EQ(Model::TimeStamp(FixedLocalTime(), 42), kStamp);
    EXPECT_EQ(Model::TimeStamp(FixedLocalTime(), 999), "13/12/2026 @ 21:05:09:999");
    std::tm t = FixedLocalTime();
    t.tm_mday = 1;
    t.tm_mon = 0;
    t.tm_hour = 0;
    EXPECT_EQ(Model::TimeStamp(t, 7), "01/01/2026 @ 00:05:09:007");
}

TEST_F(DialogModelTest, each_kind_queued_by_the_binding_shows_its_heading_stamp_and_body)
{
    struct Case {
        int32_t kind;
        std::string body;
        std::string expected;
    };
    // A stamped text is the heading, CRLF, the stamp, CRLF, then the body.
    const std::string s = "\r\n" + kStamp + "\r\n";
    // Device-removed and error texts get their heading without a stamp. A keep-alive reply shows
    // nothing. Unknown kind 21 shows its body alone, and kind -1 shows nothing.
    std::vector<Case> cases {
        {FBBOMT_MRZDATARECEIVED, "P<UTO\nL898", "MRZDATARECEIVED" + s + "P<UTO\nL898"},
        {FBBOMT_BADDECODERECEIVED, "", "BADDECODERECEIVED" + s},
        {FBBOMT_DEVICEREMOVED, "", "DEVICEREMOVED\r\n"},
        {FBBOMT_BARCODEDATARECEIVED, "aM1ERIKSSON", "BARCODEDATARECEIVED" + s + "aM1ERIKSSON"},
        {FBBOMT_RFIDDG1RECEIVED_HKID, "a]_", "RFIDDG1RECEIVED_HKID" + s + "a]_"},
        {FBBOMT_ERROR, "", "ERROR\r\n"},
        {FBBOMT_KEEPALIVEREPLY, "", ""},
        {21, "odd", "odd"},
        {-1, "", ""},
    };
    // The fifteen data-group kinds run on from FBBOMT_RFIDDG1RECEIVED, so group g is that kind
    // plus g - 1.
    for (int group = 1; group <= 15; ++group)
        cases.push_back({FBBOMT_RFIDDG1RECEIVED + group - 1, "u",
                         "RFIDDG" + std::to_string(group) + "RECEIVED" + s + "u"});
    Initialise();
    for (const Case& c : cases) {
        // Messages are queued on the model's own binding and appear in the top box on the next
        // pass.
        ASSERT_TRUE(m_model->Flatbed().CreateMessage(c.kind, c.body));
        Pass();
        EXPECT_EQ(Box(0), c.expected) << c.kind;
    }
}

TEST_F(DialogModelTest, a_keep_alive_queues_its_reply_in_place_of_a_text)
{
    Initialise();
    ASSERT_TRUE(m_model->Flatbed().CreateMessage(FBBOMT_ERROR));
    Pass();
    ASSERT_EQ(Box(0), "ERROR\r\n");
    // An inbound keep-alive queued here is answered by the model, which puts its reply on the same
    // binding's queue.
    ASSERT_TRUE(m_model->Flatbed().CreateMessage(FBBIMT_KEEPALIVE));
    Pass();
    // The keep-alive's place holds no text, and what was on top moved down.
    EXPECT_EQ(Box(0), "");
    EXPECT_EQ(Box(1), "ERROR\r\n");
    // The reply is still queued after the pass, so the model leaves it for the queue's reader.
    auto reply = m_model->Flatbed().GetMessage();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->kind, FBBOMT_KEEPALIVEREPLY);
    EXPECT_TRUE(reply->data.empty());
}

TEST_F(DialogModelTest, engine_events_reach_the_top_box_with_the_barcode_code_letter)
{
    Initialise();
    // Barcode id 12 leads with the code letter 'a', as the expected text shows.
    m_root.Fake().FireBarcode(12, "M1ERIKSSON/ANNA");
    Pass();
    EXPECT_EQ(Box(0), "BARCODEDATARECEIVED\r\n" + kStamp + "\r\naM1ERIKSSON/ANNA");
    m_root.Fake().FireMrz(kFakePassportMrz);
    Pass();
    EXPECT_EQ(Box(0), "MRZDATARECEIVED\r\n" + kStamp + "\r\n" + kFakePassportMrz);
}

TEST_F(DialogModelTest, a_body_with_zeros_and_high_bytes_shows_by_its_length)
{
    Initialise();
    const uint8_t body[] {'A', 0x00, 'B', 0xFF, '\r', '\n', 0x1F, 0x7F, 0x80, 0x00};
    // The pointer-and-size form makes the length, not a zero byte, the end of the body.
    ASSERT_TRUE(m_model->Flatbed().CreateMessage(FBBOMT_RFIDDG1RECEIVED + 1, body, sizeof body));
    Pass();
    // CR and LF stay as they are. Bytes below 0x20 and from 0x7F up show as uppercase hex in angle
    // brackets: 0x00 becomes <00> and 0xFF becomes <FF>.
    EXPECT_EQ(Box(0), "RFIDDG2RECEIVED\r\n" + kStamp + "\r\nA<00>B<FF>\r\n<1F><7F><80><00>");
}

TEST_F(DialogModelTest, six_messages_leave_the_newest_on_top_and_the_second_oldest_at_the_bottom)
{
    Initialise();
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(m_model->Flatbed().CreateMessage(FBBOMT_BARCODEDATARECEIVED, " n" + std::to_string(i)));
        Pass();
    }
    // Box b must end with n(6-b). With the bottom box holding n2, the first message has been
    // pushed out.
    for (int box = 0; box < Model::kBoxCount; ++box) {
        const std::string want = " n" + std::to_string(6 - box);
        const std::string& text = Box(box);
        EXPECT_EQ(text.substr(text.size() - want.size()), want) << "box " << Model::kBoxIds[box];
    }
    // A pass with an empty queue leaves every box unchanged.
    Pass(); // nothing queued: nothing moves
    EXPECT_EQ(Box(0).substr(Box(0).size() - 3), " n6");
}

TEST_F(DialogModelTest, no_device_attached_text_before_start_even_with_the_camera_ready)
{
    m_root.Fake().SetCameraReady(1);
    Initialise();
    for (int i = 0; i < 20; ++i)
        Pass();
    for (int box = 0; box < Model::kBoxCount; ++box)
        EXPECT_EQ(Box(box), "") << Model::kBoxIds[box];
    // The fake reads -1 for a call never made, so start-read was never called.
    EXPECT_EQ(m_root.Fake().Value("rdStartRead"), -1);
}

TEST_F(DialogModelTest, start_and_stop_flip_the_caption_and_the_enable_state)
{
    Initialise();
    EXPECT_EQ(m_model->ButtonCaption(), Model::kStartCaption);

    // OnStartStop returns the caption after the press; the first press starts reading.
    EXPECT_EQ(m_model->OnStartStop(), Model::kStopCaption);
    EXPECT_EQ(m_root.Fake().Value("rdStartRead"), 1);
    Pass();
    EXPECT_EQ(Box(0), kAttachedText);

    EXPECT_EQ(m_model->OnStartStop(), Model::kStartCaption);
    EXPECT_EQ(m_root.Fake().Value("rdStopRead"), 1);
    Pass();
    EXPECT_EQ(Box(0), "DEVICEREMOVED\r\n");
    // The removal text goes on top and pushes the attachment text one box down.
    EXPECT_EQ(Box(1), kAttachedText);

    EXPECT_EQ(m_model->OnStartStop(), Model::kStopCaption);
    // A third press starts reading again, so the start-read count rises to 2.
    EXPECT_EQ(m_root.Fake().Value("rdStartRead"), 2);
}

TEST_F(DialogModelTest, closing_stops_reading_when_started_and_terminates_the_engine_once)
{
    struct Case {
        bool started;
        int stopReads;
    };
    for (const Case c : {Case {true, 1}, Case {false, -1}}) {
        // The fake's counters are reset, so each case counts only its own calls.
        m_root.Fake().Reset();
        Initialise();
        if (c.started)
            m_model->OnStartStop();
        m_model->Close();
        EXPECT_TRUE(m_model->IsClosing());
        // Stop-read is called only if reading had started; otherwise the count stays at -1.
        EXPECT_EQ(m_root.Fake().Value("rdStopRead"), c.stopReads) << c.started;
        EXPECT_EQ(m_root.Fake().Value("rdTerminate"), 1) << c.started;
        // While closing, OnTimer returns 0, so the timer is not armed again.
        EXPECT_EQ(m_model->OnTimer(), 0u) << "no timer is set again while closing";
        // After Close a press changes nothing: the caption stays as it was.
        EXPECT_EQ(m_model->OnStartStop(), c.started ? Model::kStopCaption : Model::kStartCaption);
        m_model.reset();
        // Destroying a closed model does not terminate the engine a second time.
        EXPECT_EQ(m_root.Fake().Value("rdTerminate"), 1) << c.started;
    }
}

TEST_F(DialogModelTest, an_engine_still_reading_when_the_dialog_goes_calls_no_freed_binding)
{
    // The variable is set only around Initialise, so only the binding it starts sees the scripted
    // session.
    setenv("DOCUVANE_FAKE_SESSION", "1", 1);
    Initialise();
    unsetenv("DOCUVANE_FAKE_SESSION");
    m_model->OnStartStop(); // the scripted session runs on the engine's thread
    m_model.reset();
    // Destroying the model terminates the engine, even while the session is still reading.
    EXPECT_EQ(m_root.Fake().Value("rdTerminate"), 1);
    // An engine left running would call back into the freed binding here.
    m_root.Fake().FireMrz(kFakePassportMrz);
    m_root.Fake().FireBadDecode();
}

TEST_F(DialogModelTest, the_dialog_writes_a_log_of_its_own)
{
    Initialise();
    m_model->OnStartStop();
    m_model.reset();
    // The log is read after the model is destroyed, so the lines written while shutting down are
    // in it.
    const std::string text = m_root.ReadLog(Model::kLogBaseName);
    EXPECT_NE(text.find("DocuvaneInterface Dialog Compiled: "), std::string::npos) << text;
    EXPECT_NE(text.find("CFlatbed::Start - Starting Flatbed"), std::string::npos);
    EXPECT_NE(text.find("CFlatbed::Monitor - API Started"), std::string::npos);
    EXPECT_NE(text.find("CFlatbed::Kill - Before Stop"), std::string::npos);
}

} // namespace
