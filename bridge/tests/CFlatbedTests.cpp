/*
 * Tests the binding between the engine and its message queue: starting from settings, enabling
 * reading, watching the camera, turning engine callbacks into queued messages, and shutting down.
 * Fixture tests install a manual clock and start a binding on the fake engine. They drive
 * callbacks and Monitor passes, then drain the queue with GetMessage and compare kinds, bodies,
 * fake call counters and log lines. Deadlines for holding an MRZ are checked by setting the clock
 * to just before each deadline and then onto it. Tests without the fixture use ClockGuard, so the
 * binding's start-up sleep returns at once.
 */
#include "BridgeTestSupport.h"
#include "CFlatbed.h"
#include "CLogFile.h"
#include "Clock.h"
#include "FlatbedPipeFrame.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace reg = platform::reg;
using bridgetest::BridgeRoot;

namespace {

const std::string kAttachBody = "Camera 0102; FPGA 0304\r\nSN-4711\r\n0\r\n1\r\n5";

// Copies the body bytes into a string; the body needs no terminating zero.
std::string Text(const FlatbedMessage& m)
{
    return std::string(m.data.begin(), m.data.end());
}

// Builds a data group from the fake MRZ with its newlines removed, after a fixed five-byte prefix.
// The fake hands this data to the chip callback.
std::vector<uint8_t> PassportDg1()
{
    std::string flat;
    for (const char* p = kFakePassportMrz; *p != '\0'; ++p)
        if (*p != '\n')
            flat += *p;
    // The prefix is taken as given and is not parsed here.
    std::vector<uint8_t> dg {0x61, 0x5B, 0x5F, 0x1F, 0x58};
    dg.insert(dg.end(), flat.begin(), flat.end());
    return dg;
}

// A binding on the fake engine, on a clock the test drives.
class FlatbedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock goes in before the binding exists, so every time the binding reads is the
        // test's clock.
        platform::SetClock(&m_clock);
        m_root.EnableLog();
    }
    void TearDown() override
    {
        // The binding is destroyed before the clock is removed, so its shutdown still reads the
        // manual clock.
        m_flatbed.reset();
        platform::SetClock(nullptr);
    }

    // Loads and starts the binding; the fake's controls are ready first.
    bool Start()
    {
        Fake();
        // Settings are read into the log before the binding starts with it.
        m_log.ReadSettings(CFlatbed::kFlatbedKey, "DocuvaneInterface", "Flatbed");
        m_flatbed = std::make_unique<CFlatbed>();
        // m_log is declared before m_flatbed, so it is destroyed after the binding that holds a
        // pointer to it.
        return m_flatbed->Start(&m_log);
    }

    bridgetest::FakeEngine& Fake() { return m_root.Fake(); }
    CFlatbed& Flatbed() { return *m_flatbed; }

    std::vector<std::unique_ptr<FlatbedMessage>> Take()
    {
        std::vector<std::unique_ptr<FlatbedMessage>> out;
        // Drains until GetMessage returns null, so the queue is empty afterwards.
        while (auto m = m_flatbed->GetMessage())
            out.push_back(std::move(m));
        return out;
    }

    std::vector<int32_t> TakeKinds()
    {
        std::vector<int32_t> kinds;
        for (const auto& m : Take())
            kinds.push_back(m->kind);
        return kinds;
    }

    // Attached and enabled, with nothing queued.
    void StartAttached()
    {
        // An ASSERT inside a void helper ends only the helper; the calling test goes on unless it
        // checks HasFatalFailure.
        ASSERT_TRUE(Start());
        Flatbed().Enable(true);
        // Draining the attachment leaves the queue empty, so each test sees only what it causes.
        ASSERT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_DEVICEATTACHED});
    }

    void Advance(uint32_t ms) { m_clock.Advance(ms); }

    // The clock starts at 100000 ms, not zero, so times measured from the start are never near
    // zero.
    platform::ManualClock m_clock {100000};
    BridgeRoot m_root;
    CLogFile m_log;
    std::unique_ptr<CFlatbed> m_flatbed;
};

// Sleeps of the binding (its start waits a second) pass at once.
class ClockGuard {
public:
    ClockGuard() { platform::SetClock(&m_clock); }
    ~ClockGuard() { platform::SetClock(nullptr); }

private:
    platform::ManualClock m_clock {100000};
};

TEST(FlatbedStart, configures_the_engine_from_the_flatbed_settings)
{
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> flatbed;
        uint32_t barcodeEnabled;
        std::map<std::string, int> expected;
    };
    // A value of -1 from the fake means that setting was never applied. In the second case,
    // Sounder 0 leaves the second sounder setting unapplied, and BarcodeLightFirst 2 shows up as
    // StateMachine 2.
    const std::vector<Case> cases {
        {"defaults", {}, 0,
         {{"InitRfid", 0}, {"DataGroups", 0}, {"Sounder", 1}, {"TrevaloSounder", 1},
          {"AirportMode", 1}, {"CropAndRotate", 1}, {"MRZValidation", 0}, {"EnableBarcode", 0},
          {"DecodeOrder", -1}, {"StateMachine", -1}, {"BadDecodeImage", 1}}},
        {"chip and barcode", {{"DG1", 1}, {"Sounder", 0}, {"SetAirportMode", 0}, {"BarcodeDecodeOrder", 4},
                              {"BarcodeLightFirst", 2}, {"CropAndRotate", 0}, {"MRZValidation", 1}}, 1,
         {{"InitRfid", 1}, {"DataGroups", 1}, {"Sounder", 0}, {"TrevaloSounder", -1},
          {"AirportMode", 0}, {"CropAndRotate", 0}, {"MRZValidation", 1}, {"EnableBarcode", 1},
          {"DecodeOrder", 4}, {"StateMachine", 2}}},
    };
    ClockGuard clock;
    for (const Case& c : cases) {
        // Each case builds a fresh root, so no setting carries over to the next case.
        BridgeRoot root;
        for (const auto& [name, value] : c.flatbed)
            root.SetFlatbed(name, value);
        root.SetEngineKey("BarcodeEnabled", c.barcodeEnabled);
        root.Fake();
        CLogFile log;
        CFlatbed flatbed;
        EXPECT_TRUE(flatbed.Start(&log)) << c.name;
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(root.Fake().Value(name.c_str()), value) << c.name << ": " << name;
        EXPECT_EQ(flatbed.GetEngineVersion(), "Docuvane 2.0.27.10-4 Beta") << c.name;
        EXPECT_EQ(root.Fake().Value("rdStartRead"), -1) << c.name << ": reading starts only when enabled";
    }
}

TEST(FlatbedStart, without_the_engine_library_nothing_is_bound_and_monitor_does_nothing)
{
    ClockGuard clock;
    // The root is built without the engine library, so Start finds nothing to bind.
    BridgeRoot bare(false);
    bare.EnableLog();
    CLogFile log;
    log.ReadSettings(CFlatbed::kFlatbedKey, "DocuvaneInterface", "Flatbed");
    CFlatbed flatbed;
    EXPECT_FALSE(flatbed.Start(&log));
    EXPECT_FALSE(flatbed.IsEngineLoaded());
    // With no engine, Enable and Monitor do nothing and queue nothing, yet Kill still reports
    // success.
    flatbed.Enable(true);
    flatbed.Monitor();
    EXPECT_EQ(flatbed.GetMessage(), nullptr);
    EXPECT_TRUE(flatbed.Kill());
    const std::string text = bare.ReadLog();
    EXPECT_NE(text.find("CFlatbed::Start - Docuvane NOT FOUND!"), std::string::npos);
    EXPECT_NE(text.find("CFlatbed::StartFlatbed - Flatbed hook up failure"), std::string::npos);
}

TEST_F(FlatbedTest, a_missing_barcode_library_does_not_keep_the_engine_from_loading)
{
    // Barcode reading is on, but no barcode library is present.
    m_root.SetEngineKey("BarcodeEnabled", 1);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Flatbed().IsEngineLoaded());
    const std::string text = m_root.ReadLog();
    EXPECT_NE(text.find("/libbarcode.so' - FAILED - ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find("/libDocuvane.so' - SUCCESSFUL"), std::string::npos) << text;
    EXPECT_NE(text.find("CFlatbed::Start - Docuvane Module loaded... "), std::string::npos);
}

TEST_F(FlatbedTest, the_barcode_library_is_preloaded_when_barcode_reading_is_enabled)
{
    m_root.SetEngineKey("BarcodeEnabled", 1);
    // Links the test engine under the barcode library's name, so the preload finds something
    // loadable.
    m_root.Link("libDocuvaneTestEngine.so", CFlatbed::kBarcodeLibrary); // any loadable module
    ASSERT_TRUE(Start());
    EXPECT_NE(m_root.ReadLog().find("/libbarcode.so' - SUCCESSFUL"), std::string::npos);
}

TEST_F(FlatbedTest, enable_starts_reading_once_and_reports_the_attachment)
{
    ASSERT_TRUE(Start());
    // A Monitor pass before Enable queues nothing, even with the camera ready.
    Flatbed().Monitor();
    EXPECT_TRUE(Take().empty()) << "nothing before the service enables reading";
    Flatbed().Enable(true);
    auto messages = Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->kind, FBBOMT_DEVICEATTACHED);
    EXPECT_EQ(Text(*messages[0]), kAttachBody);
    // These values come from the attachment body's fields: serial SN-4711, RFID status 1 and
    // hardware type 5.
    EXPECT_EQ(Flatbed().GetSerialNumber(), "SN-4711");
    EXPECT_EQ(Flatbed().GetRfidStatus(), 1);
    EXPECT_EQ(Flatbed().GetHardwareType(), 5);

    // Repeated enables neither start reading again nor report a second attachment.
    Flatbed().Enable(true); // a second ENABLE does nothing
    Flatbed().Monitor();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Fake().Value("rdStartRead"), 1);

    Flatbed().Enable(false);
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_DEVICEREMOVED});
    EXPECT_EQ(Fake().Value("rdStopRead"), 1);
    // Disabling sets the barcode status back to -1.
    EXPECT_EQ(Flatbed().GetBarcodeStatus(), -1);
}

TEST_F(FlatbedTest, monitor_and_enable_on_two_threads_start_reading_once)
{
    ASSERT_TRUE(Start());
    std::atomic<bool> go {false};
    // Both threads start together off the flag, so Monitor and Enable race for the first start.
    std::thread monitor([&] {
        while (!go.load()) {
        }
        for (int i = 0; i < 200; ++i)
            Flatbed().Monitor();
    });
    go.store(true);
    for (int i = 0; i < 200; ++i)
        Flatbed().Enable(true);
    monitor.join();
    // However the 400 calls interleave, reading starts once and one attachment is queued.
    EXPECT_EQ(Fake().Value("rdStartRead"), 1);
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_DEVICEATTACHED});
}

TEST_F(FlatbedTest, camera_loss_reports_removal_and_stops_reading)
{
    StartAttached();
    Fake().SetCameraReady(0);
    // A Monitor pass that finds the camera gone queues a removal and stops reading.
    Flatbed().Monitor();
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_DEVICEREMOVED});
    EXPECT_EQ(Fake().Value("rdStopRead"), 1);
    Fake().SetCameraReady(1);
    // The camera coming back restarts reading, making the second start-read.
    Flatbed().Monitor();
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_DEVICEATTACHED});
    EXPECT_EQ(Fake().Value("rdStartRead"), 2);
}

TEST_F(FlatbedTest, kill_reports_removal_while_reading_and_terminates_the_engine)
{
    StartAttached();
    // Kill while reading queues the removal before the engine terminates.
    EXPECT_TRUE(Flatbed().Kill());
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_DEVICEREMOVED});
    EXPECT_EQ(Fake().Value("rdTerminate"), 1);
    EXPECT_EQ(Fake().Value("rdStopRead"), 1);
}

TEST_F(FlatbedTest, the_mrz_goes_out_at_once_without_chip_reading_and_not_at_all_with_ocr_off)
{
    StartAttached();
    Fake().FireMrz(kFakePassportMrz);
    auto messages = Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->kind, FBBOMT_MRZDATARECEIVED);
    EXPECT_EQ(Text(*messages[0]), kFakePassportMrz);

    m_root.SetFlatbed("OCR", 0);
    // Starting again re-reads the settings, so OCR 0 now applies.
    ASSERT_TRUE(Flatbed().StartFlatbed());
    Fake().FireMrz(kFakePassportMrz);
    // Nothing comes out, even after a Monitor pass.
    Flatbed().Monitor();
    EXPECT_TRUE(Take().empty());
}

TEST_F(FlatbedTest, a_held_mrz_is_released_by_its_deadlines_or_replaced_by_the_chip)
{
    enum class Chip { None, PresentSilent, Answers, BadDecode };
    struct Case {
        const char* name;
        Chip chip;
        // A value of 0 skips the quiet check.
        uint32_t quietUntil; // ms after the MRZ with nothing sent
        uint32_t sentBy;     // ms after the MRZ by which the outcome is there
        std::vector<int32_t> kinds;
    };
    // Without a chip the MRZ is held 760 ms, and with a silent chip present 3000 ms; the case is
    // silent at one millisecond before each. A data group that arrives replaces the MRZ, and a bad
    // decode drops it.
    const std::vector<Case> cases {
        {"no chip: short deadline", Chip::None, 759, 760, {FBBOMT_MRZDATARECEIVED}},
        {"chip that never delivers: long deadline", Chip::PresentSilent, 2999, 3000, {FBBOMT_MRZDATARECEIVED}},
        {"chip answers: data group instead of the MRZ", Chip::Answers, 0, 4000, {FBBOMT_RFIDDG1RECEIVED}},
        {"bad decode drops the MRZ", Chip::BadDecode, 0, 4000, {FBBOMT_BADDECODERECEIVED}},
    };
    m_root.SetFlatbed("DG1", 1);
    m_root.SetFlatbed("DG1OCR", 1);
    StartAttached();
    for (const Case& c : cases) {
        // The chip-present control is set per case, because all the cases run on one binding.
        Fake().SetChipPresent(c.chip == Chip::PresentSilent ? 1 : 0);
        // Deadlines are measured from the clock reading when the MRZ is fired, so each case starts
        // later than the one before.
        const uint64_t t0 = m_clock.NowMs();
        Fake().FireMrz(kFakePassportMrz);
        if (c.chip == Chip::Answers) {
            const auto dg = PassportDg1();
            Fake().FireRfid(dg.data(), static_cast<int>(dg.size()), 1);
        } else if (c.chip == Chip::BadDecode) {
            Fake().FireBadDecode();
        }
        Flatbed().Monitor();
        if (c.quietUntil > 0) {
            m_clock.Set(t0 + c.quietUntil);
            Flatbed().Monitor();
            EXPECT_TRUE(Take().empty()) << c.name;
        }
        m_clock.Set(t0 + c.sentBy);
        Flatbed().Monitor();
        // A further 5000 ms and another Monitor pass show that nothing more follows, such as the
        // MRZ after the chip has answered.
        m_clock.Advance(5000);
        Flatbed().Monitor();
        auto messages = Take();
        std::vector<int32_t> kinds;
        for (const auto& m : messages)
            kinds.push_back(m->kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        // A released MRZ carries the text exactly as fired, newlines included.
        if (!messages.empty() && messages[0]->kind == FBBOMT_MRZDATARECEIVED) {
            EXPECT_EQ(Text(*messages[0]), kFakePassportMrz) << c.name;
        }
    }
}

TEST_F(FlatbedTest, barcodes_lead_with_their_code_letter)
{
    // Ids outside the mapping, including 0 and negative ids, lead with a space.
    const std::vector<std::pair<int32_t, char>> cases {
        {1, 'w'}, {12, 'a'}, {16, 'E'}, {28, '<'}, {32, '='}, {47, '?'}, {50, 'f'}, {51, 'C'},
        {4, ' '}, {26, ' '}, {49, ' '}, {52, ' '}, {171, ' '}, {0, ' '}, {-3, ' '},
    };
    m_root.SetEngineKey("BarcodeEnabled", 1);
    StartAttached();
    for (const auto& [id, letter] : cases) {
        Fake().FireBarcode(id, "M1TEXT");
        auto messages = Take();
        ASSERT_EQ(messages.size(), 1u) << id;
        EXPECT_EQ(messages[0]->kind, FBBOMT_BARCODEDATARECEIVED);
        EXPECT_EQ(Text(*messages[0]), std::string(1, letter) + "M1TEXT") << id;
    }
}

TEST_F(FlatbedTest, chip_data_groups_map_to_kinds_and_bits_beyond_group_15_are_refused)
{
    m_root.SetFlatbed("DG1", 1);
    m_root.SetFlatbed("DG1OCR", 0);
    StartAttached();
    const std::vector<std::pair<unsigned, int32_t>> cases {
        {1u, 5}, {2u, 6}, {0x8001u, 5}, {1u << 14, 19}, {1u << 15, -1}, {1u << 31, -1}, {0u, -1},
    };
    const uint8_t data[] {0x61, 0x5D, 0x5F, 0x1F, 0x00};
    for (const auto& [bit, kind] : cases) {
        Fake().FireRfid(data, sizeof data, bit);
        const auto kinds = TakeKinds();
        const std::vector<int32_t> expected = kind < 0 ? std::vector<int32_t> {} : std::vector<int32_t> {kind};
        EXPECT_EQ(kinds, expected) << std::hex << bit;
    }
    // Refused groups leave this error line in the log.
    EXPECT_NE(m_root.ReadLog().find("RFIDCallback::ERROR<Unrecognised DataGroup>: "), std::string::npos);
}

TEST_F(FlatbedTest, an_identity_card_data_group_1_is_sent_as_kind_20)
{
    m_root.SetFlatbed("DG1", 1);
    m_root.SetFlatbed("DG1OCR", 0);
    StartAttached();
    std::string line(30, 'A');
    line[0] = 'C';
    // The five-byte prefix shifts line positions 12, 20 and 28 to data bytes 17, 25 and 33.
    line[12] = line[20] = line[28] = '<'; // data bytes 17, 25 and 33
    const std::string text = line + "\n";
    std::vector<uint8_t> dg {0x61, 0x5D, 0x5F, 0x1F, 0x5A};
    dg.insert(dg.end(), line.begin(), line.end());
    dg.insert(dg.end(), 60, '<');
    // The size is 5 prefix bytes, plus the 30-byte line, plus 60 filler bytes: 95.
    ASSERT_EQ(dg.size(), 95u);

    // The binding must see the matching MRZ first; Take throws that MRZ away.
    Fake().FireMrz(text.c_str());
    Take();
    Fake().FireRfid(dg.data(), static_cast<int>(dg.size()), 1);
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_RFIDDG1RECEIVED_HKID});

    // Byte 6 is the line's second character, so the data group no longer matches the MRZ.
    dg[6] = 'X'; // no longer the MRZ seen
    Fake().FireRfid(dg.data(), static_cast<int>(dg.size()), 1);
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_RFIDDG1RECEIVED});
}

TEST_F(FlatbedTest, a_bad_decode_soon_after_the_start_is_sent_after_a_warning)
{
    StartAttached();
    // The bad decode comes 1000 ms after the start, yet it is still sent.
    Advance(1000);
    Fake().FireBadDecode();
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_BADDECODERECEIVED});
    Fake().FireBadDecode();
    EXPECT_EQ(TakeKinds(), std::vector<int32_t> {FBBOMT_BADDECODERECEIVED});
    const std::string text = m_root.ReadLog();
    const std::string warning = "BadDecodeCallback::WARNING - Shouldn't be received within timeout";
    const auto first = text.find(warning);
    ASSERT_NE(first, std::string::npos);
    // Two early bad decodes leave one warning between them.
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << "warned once";
}

TEST_F(FlatbedTest, test_data_items_are_injected_once_and_bounded_by_the_size_read)
{
    m_root.SetFlatbed("AllowTestData", 1);
    m_root.SetFlatbed("DG1", 1);
    m_root.SetFlatbed("DG1OCR", 0);
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, CFlatbed::kTestDataKey, reg::kKeyAllAccess, key),
              reg::kSuccess);
    // An MRZ stored without a terminating zero, data group 2, and a data
    // group too large for the 4096-byte buffer.
    const std::string mrz = "P<UTOERIKSSON";
    key.SetDword("DebugSendMRZUsed", 0);
    key.SetValue("DebugSendMRZData", reg::kRegBinary, mrz.data(), static_cast<uint32_t>(mrz.size()));
    const std::vector<uint8_t> dg2 {0x75, 0x82, 0x01, 0x00};
    key.SetDword("DebugSendRFIDDg2Used", 0);
    key.SetValue("DebugSendRFIDDg2Data", reg::kRegBinary, dg2.data(), static_cast<uint32_t>(dg2.size()));
    const std::vector<uint8_t> big(5000, 0x42);
    key.SetDword("DebugSendRFIDDg3Used", 0);
    key.SetValue("DebugSendRFIDDg3Data", reg::kRegBinary, big.data(), static_cast<uint32_t>(big.size()));

    StartAttached();
    std::vector<std::unique_ptr<FlatbedMessage>> sent;
    // 40 passes of 100 ms cover 4000 ms, so an item injected more than once would show up as extra
    // messages.
    for (int pass = 0; pass < 40; ++pass) {
        Advance(100);
        Flatbed().Monitor();
        for (auto& m : Take())
            sent.push_back(std::move(m));
    }
    // Only the MRZ and data group 2 come out; the 5000-byte group 3 does not.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->kind, FBBOMT_MRZDATARECEIVED);
    EXPECT_EQ(Text(*sent[0]), mrz);
    EXPECT_EQ(sent[1]->kind, FBBOMT_RFIDDG1RECEIVED + 1);
    EXPECT_EQ(sent[1]->data, dg2);
    // All three flags end at 1, including the one for the group that was never sent.
    for (const char* used : {"DebugSendMRZUsed", "DebugSendRFIDDg2Used", "DebugSendRFIDDg3Used"}) {
        uint32_t value = 0;
        EXPECT_EQ(key.GetDword(used, value), reg::kSuccess);
        EXPECT_EQ(value, 1u) << used;
    }
}

TEST_F(FlatbedTest, messages_queued_on_several_threads_are_all_kept_in_order)
{
    ASSERT_TRUE(Start());
    constexpr int kEach = 2000;
    std::atomic<bool> done {false};
    std::vector<std::string> received;
    // Drains while the producers run, so queuing and taking overlap.
    std::thread reader([&] {
        for (;;) {
            // The flag is read before draining, so a drain that starts after the producers have
            // finished still takes everything they queued.
            const bool last = done.load();
            while (auto m = Flatbed().GetMessage())
                received.push_back(Text(*m));
            if (last)
                return;
        }
    });
    auto producer = [&](char tag) {
        for (int i = 0; i < kEach; ++i)
            EXPECT_TRUE(Flatbed().CreateMessage(FBBOMT_BARCODEDATARECEIVED, tag + std::to_string(i)));
    };
    std::thread a(producer, 'a');
    std::thread b(producer, 'b');
    a.join();
    b.join();
    done.store(true);
    reader.join();
    ASSERT_EQ(received.size(), 2u * kEach);
    // Each producer's messages must arrive in the order it queued them; the two producers may
    // interleave.
    int next[2] = {0, 0};
    for (const auto& r : received) {
        const int who = r[0] == 'a' ? 0 : 1;
        EXPECT_EQ(r.substr(1), std::to_string(next[who]));
        ++next[who];
    }
}

} // namespace
