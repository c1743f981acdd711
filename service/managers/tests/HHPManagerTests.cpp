// The imager manager, started by discovery, against the imager and engine
// models on the virtual bus.
#include "CDeviceDiscovery.h"
#include "FakeManagerHost.h"
#include "HHPUpgradeCap.h"
#include "HhpImagerModel.h"
#include "ManagerTestSupport.h"
#include "TrlEngineModel.h"

#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using hidsim::HhpImagerModel;
using hidsim::TrlEngineModel;
using managers_testing::Send;
using managers_testing::ServeUntil;

// Control characters for building the expected SITA framing: RS, STX, code letter and text, CR,
// ETX, US.
const std::string RS = "\x1e", STX = "\x02", ETX = "\x03", US = "\x1f", CR = "\r";

// The boarding pass of the IATA bar-coded boarding pass standard's example.
const std::string kBoardingPass = "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100";

// The service's string settings and emulated option on top of the fake.
class ImagerHost : public FakeManagerHost {
public:
    using FakeManagerHost::ReadSetting;
    // Reads this class's own `strings` map, which hides the base's, so tests that set host.strings
    // reach these lookups. The using declaration keeps the DwordSetting overload visible.
    std::string ReadSetting(const StringSetting& s) const override
    {
        std::lock_guard<std::mutex> g(lock);
        const auto it = strings.find(s.name);
        return it != strings.end() ? it->second : s.defaultValue;
    }
    // Defaults to '1'. A test sets '0' to switch the engine, or 0xFF for no option.
    uint8_t EmulatedOptionValue() const override { return option.load(); }

    std::map<std::string, std::string> strings;
    std::atomic<uint8_t> option{'1'};
};

// Member order matters: `host` is built before `discovery`, which holds references to it and to
// its deadline and deferred counters. TearDown stops and joins the manager threads before any
// member is destroyed.
class HHPManagerTest : public ::testing::Test {
protected:
    // Starts capturing the service log, so ExpectLogLines can count lines.
    void SetUp() override { ASSERT_TRUE(common::testing::SetUpServiceLog(1, 3)); }
    void TearDown() override
    {
        host.stop = true;
        host.JoinAll(10000);
    }

    // The record in the store's first slot.
    void ExpectRecord(const char* make, const char* model, const char* version, const char* serial)
    {
        DeviceRecord r;
        ASSERT_TRUE(host.store.DeviceInfoStoreGet(0, r));
        EXPECT_STREQ(r.Make, make);
        EXPECT_STREQ(r.Model, model);
        EXPECT_STREQ(r.Version, version);
        EXPECT_STREQ(r.SerialNo, serial);
    }

    // How often each line stands in the service's log.
    static void ExpectLogLines(const std::vector<std::pair<std::string, size_t>>& lines)
    {
        const std::string log = ServiceLogText();
        // Each line must appear exactly `times` times; a count of 0 checks that it never appears.
        for (const auto& [line, times] : lines)
            EXPECT_EQ(CountOf(log, line), times) << line;
    }

    // The SITA bytes of the queued messages.
    std::vector<std::string> Messages()
    {
        // Copies under the host's lock, because manager threads may append to the queue at the
        // same time.
        std::lock_guard<std::mutex> g(host.lock);
        std::vector<std::string> out;
        for (const auto& m : host.queue)
            out.push_back(m->GetSita());
        return out;
    }

    platform::testing::TempRoot root;
    std::atomic<bool> playerStop{false};
    ImagerHost host;
    CDeviceDiscovery discovery{host, host.deadline, host.deferred};
};

// The configuration the imager manager sends, in order, and the version query.
const std::vector<std::string> kConfiguration = {
    "ALLENA0!", "PDFDFT!",  "IDMDFT!",  "AZTDFT!",  "QRCENA1!", "I25DFT!", "C39DFT!",  "A25ENA1!",
    "128DFT!",  "R25ENA1!", "E13ENA1!", "EA8ENA1!", "COMENA1!", "CPNENA1!", "REV_WA?."};

} // namespace

// Two commands are refused, yet the command list still equals all 15 entries of kConfiguration. Of
// the 15, 13 are logged as Configured (15 minus 2).
TEST_F(HHPManagerTest, imager_is_configured_in_order_identified_and_its_reads_become_barcode_messages)
{
    HhpImagerModel model(0x0C2E, 0x0B07, 0x0100, "31205370");
    model.SetUnsupported({"QRCENA1", "CPNENA1"});
    hidsim::Player player(model, 21, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());

    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
    EXPECT_EQ(model.Commands(), kConfiguration);
    ExpectRecord("HHP", "IT1300", "31205370", "");

    // A boarding pass (PDF417, two reports), a QR code, an unknown symbology
    // and a text that is no barcode.
    ASSERT_TRUE(player.Run({Send("]L0" + kBoardingPass), Send("]Q1ABC"), Send("]Z0HELLO"), Send("]X0XYZ")}));
    // Waits for three messages, then serves 100 ms more so that a fourth one, which should not
    // come, would show up.
    ASSERT_TRUE(ServeUntil(player, [&] { return host.QueueSize() == 3; }));
    player.Serve(100);
    // "]L0" becomes code 'r', "]Q1" becomes 's', and the unknown "]X0" becomes a space. "]Z0HELLO"
    // is logged as a non-barcode read and queues nothing, so four sends give three messages.
    EXPECT_EQ(Messages(), (std::vector<std::string>{RS + STX + "r" + kBoardingPass + CR + ETX + US,
                                                    RS + STX + "sABC" + CR + ETX + US,
                                                    RS + STX + " XYZ" + CR + ETX + US}));
    {
        std::lock_guard<std::mutex> g(host.lock);
        // Barcode messages are of kind 5, where ATB/OCR passport reads are of kind 2.
        EXPECT_EQ(host.queue[0]->GetDataKind(), 5);
    }

    // Unplugging brings the count and the store back to zero, and the manager signals one removal.
    player.Unplug();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.Running() == 0; }));
    EXPECT_EQ(host.count.load(), 0);
    EXPECT_EQ(host.store.Count(), 0);
    EXPECT_EQ(host.removed.load(), 1);
    ExpectLogLines({{"HHPHidManager - Starting Engine\n", 1},
             {"HHPHidManager - Found HHP Engine\n", 1},
             {"CheckSend Configured ]Z0", 13},
             {"CheckSend Not Supported ]Z0QRCENA1\x05!\n", 1},
             {"CheckSend Not Supported ]Z0CPNENA1\x05!\n", 1},
             {"HHPHidManager - Non Barcode Read: HELLO\n", 1},
             {"HHPHidManager - Unknown CodeType: X\n", 1},
             {"HHPHidManager - Closing Engine\n", 1},
             {"Checksend bad response", 0}});
}

TEST_F(HHPManagerTest, a_reading_that_comes_while_a_command_waits_is_still_delivered)
{
    HhpImagerModel model(0x0536, 0x0207, 0x0100, "31205370");
    model.SetSilent({"ALLENA0"});
    hidsim::Player player(model, 22, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());

    discovery.OnDeviceArrival();
    // Sends the read only after the first unanswered ALLENA0 has gone out, so the read arrives
    // while that command waits for its answer.
    ASSERT_TRUE(ServeUntil(player, [&] { return model.CommandCount("ALLENA0!") == 1; }));
    ASSERT_TRUE(player.Run({Send("]Q1ABC")}));
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
    // No answer: three tries, then the rest of the configuration.
    EXPECT_EQ(model.CommandCount("ALLENA0!"), 3u);
    // ALLENA0 is sent three times, two more than the once in kConfiguration, so 15 + 2 = 17
    // commands.
    EXPECT_EQ(model.Commands().size(), kConfiguration.size() + 2);
    ASSERT_TRUE(ServeUntil(player, [&] { return host.QueueSize() == 1; }));
    EXPECT_EQ(Messages()[0], RS + STX + "sABC" + CR + ETX + US);
    ExpectRecord("HHP", "IT4600", "31205370", "");
}

TEST_F(HHPManagerTest, engine_is_identified_gets_the_option_and_is_triggered_and_read)
{
    TrlEngineModel model("QL1.02", "0013B00042");
    hidsim::Player player(model, 23, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());

    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
    EXPECT_EQ(model.Commands(), (std::vector<std::string>{"VQRFWV1.", "TRLAMS?.", "VQR_BO1."}));
    EXPECT_EQ(model.Option(), '1');
    ExpectRecord("TARSEL", "GLR714", "QL1.02", "0013B00042");

    // The host switches the option: the engine follows.
    host.option = '0';
    ASSERT_TRUE(ServeUntil(player, [&] { return model.Option() == '0'; }));

    // The engine asks for the trigger, reads, and gets the good-read command.
    ASSERT_TRUE(player.Run({Send(TrlEngineModel::TriggerRequest())}));
    ASSERT_TRUE(ServeUntil(player, [&] { return model.TriggerOns() == 1; }));
    ASSERT_TRUE(player.Run({Send("]L0" + kBoardingPass)}));
    ASSERT_TRUE(ServeUntil(player, [&] { return model.GoodReads() == 1 && host.QueueSize() == 1; }));
    EXPECT_EQ(Messages()[0], RS + STX + "r" + kBoardingPass + CR + ETX + US);

    // Triggered again (the request waits out the hold of the good read), and
    // no reading for five seconds: the trigger goes off. The manager's clock
    // is driven meanwhile, so the five seconds pass at once.
    ASSERT_TRUE(player.Run({Send(TrlEngineModel::TriggerRequest())}));
    ASSERT_TRUE(ServeUntil(player, [&] { return model.TriggerOns() == 2; }));
    {
        // The real clock is put back before the assertion, because a failing ASSERT returns at
        // once and would otherwise leave the manual clock installed for later tests.
        platform::ManualClock driven(platform::NowMs());
        platform::SetClock(&driven);
        const bool off = ServeUntil(player, [&] { return model.TriggerOffs() == 1; });
        platform::SetClock(nullptr);
        ASSERT_TRUE(off);
    }

    // Triggered when the service stops: the trigger is switched off.
    ASSERT_TRUE(player.Run({Send(TrlEngineModel::TriggerRequest())}));
    ASSERT_TRUE(ServeUntil(player, [&] { return model.TriggerOns() == 3; }));
    // Stopping while triggered sends one more untrigger, so TriggerOffs goes from 1 to 2, matching
    // the two "Send Untrigger" lines.
    host.stop = true;
    ASSERT_TRUE(ServeUntil(player, [&] { return host.Running() == 0; }));
    EXPECT_EQ(model.TriggerOffs(), 2u);

    ExpectLogLines({{"HHPHidManager - Found Tarsel (TRL) GLR Engine\n", 1},
             {"HHPHidManager::FirmwareUpgrade - Cancelled - Upgrade Path or Version Missing\n", 1},
             {"CheckSend TRL Enable Configured ]Z0VQR_BO1", 1},
             {"CheckSend TRL Enable Configured ]Z0VQR_BO0", 1},
             {"HHPHidManager::Triggered - Send Trigger\n", 3},
             {"HHPHidManager::Barcode Read - Send Good Read\n", 1},
             {"HHPHidManager::Triggered Timeout - Send Untrigger\n", 2},
             {"HHPHidManager - Closing Engine\n", 1}});
}

namespace {

// A loader that flashes firmware which still reports `firmware`, and hands
// the engine back.
TrlEngineModel::LoaderFactory Reflash(const std::string& firmware)
{
    // Each engine the loader makes carries a loader factory of its own, so it can be switched
    // again. It still reports the same firmware, so a flash never reaches the wanted version.
    return [firmware] {
        auto engine = std::make_unique<TrlEngineModel>(firmware, "0013B00042");
        engine->SetLoaderFactory(Reflash(firmware));
        return engine;
    };
}

} // namespace

TEST_F(HHPManagerTest, engine_with_the_wanted_version_stays_and_one_that_keeps_another_is_switched_twice_only)
{
    // The file's content does not matter. The version setting is padded with spaces and still
    // matches the engine's QL1.02, so no switch happens.
    const std::string file = root.Dir() + "/QL1.02.bin";
    std::ofstream(file) << "firmware";
    host.settings["TRLFWV QL Upgrade"] = 1;
    host.strings["TRLFWV QL Version"] = " QL1.02 ";
    host.strings["TRLFWV QL Path"] = file;
    // With no option to pass on, the engine gets only the two identification commands and no
    // VQR_BO command.
    host.option = 0xFF;  // no option to pass on

    {
        TrlEngineModel current("QL1.02", "0013B00042", 0x0100, Reflash("QL1.02"));
        hidsim::Player player(current, 24, nullptr, playerStop);
        ASSERT_TRUE(player.Plug());
        discovery.OnDeviceArrival();
        ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
        EXPECT_EQ(current.LoaderSwitches(), 0u);
        EXPECT_EQ(current.Commands(), (std::vector<std::string>{"VQRFWV1.", "TRLAMS?."}));
        player.Unplug();
        ASSERT_TRUE(ServeUntil(player, [&] { return host.Running() == 0; }));
    }
    ExpectLogLines({{"HHPHidManager::FirmwareUpgrade - Not Required - Correct Version Found (QL1.02)\n", 1}});

    TrlEngineModel old("QL1.00", "0013B00042", 0x0100, Reflash("QL1.00"));
    hidsim::Player player(old, 25, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    std::string path;
    // Each time the engine comes back from its loader, discovery runs again.
    for (int round = 1; round <= 3; ++round) {
        discovery.OnDeviceArrival();
        ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1 || host.removed.load() == round + 1; }))
            << round;
        if (round < 3) {
            ASSERT_TRUE(ServeUntil(player, [&] { return host.removed.load() == round + 1 && host.Running() == 0; }))
                << round;
        }
    }
    EXPECT_EQ(host.count.load(), 1);  // the third time it stays
    ExpectLogLines({{"HHPHidManager::FirmwareUpgrade - Switched to loader\n", 2},
                    {"HHPHidManager::FirmwareUpgrade - Cancelled - 2 Attempts Made (QL1.00)\n", 1}});
    // The player now serves the engine the loader handed back, a fresh model that has never
    // switched.
    EXPECT_EQ(static_cast<TrlEngineModel&>(player.Model()).LoaderSwitches(), 0u);
}

// First the missing file cancels the upgrade. Then, with the file in place, the same model is
// plugged in again and is declined because its version is not of the QL family.
TEST_F(HHPManagerTest, engine_of_another_family_is_not_upgraded_and_a_missing_file_cancels)
{
    host.settings["TRLFWV QL Upgrade"] = 1;
    host.strings["TRLFWV QL Version"] = "QL1.02";
    host.strings["TRLFWV QL Path"] = root.Dir() + "/missing.bin";
    TrlEngineModel model("GL3.10", "", 0x0100, Reflash("QL1.02"));
    hidsim::Player player(model, 26, nullptr, playerStop);
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
    ExpectRecord("TARSEL", "GLR714", "GL3.10", "");  // the engine has no serial number: NAK
    ExpectLogLines({{"HHPHidManager::FirmwareUpgrade - Cancelled - Cannot Open Upgrade Path\n", 1}});
    player.Unplug();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.Running() == 0; }));

    const std::string file = root.Dir() + "/QL1.02.bin";
    std::ofstream(file) << "firmware";
    // The host's string map is read at the next discovery, so the new path applies to the replug
    // that follows.
    host.strings["TRLFWV QL Path"] = file;
    ASSERT_TRUE(player.Plug());
    discovery.OnDeviceArrival();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.count.load() == 1; }));
    EXPECT_EQ(model.LoaderSwitches(), 0u);
    ExpectLogLines({{"HHPHidManager::FirmwareUpgrade - Not Required - Not Quillon Unit (GL3.10)\n", 1}});
}
