// The lamps, the sounder and the chip-reader scan through the engine on the
// camera simulator: what the simulated head is told (its log) while the
// runner reads, for the host's lamp and sounder calls, and what the scan
// reports with chipsim showing the maker's chip reader.
#include "EngineOnSimulator.h"

#include "CCamera.h"
#include "SounderPattern.h"
#include "VpcdDriver.h"
#include "usb/VirtualUsb.h"

#include <sstream>

using namespace enginesim;

namespace {

struct LampsAndSounder : RunnerOnSimulator {
    // Changes status words on the runner, between two of its passes.
    void OnRunner(const std::function<void()>& change)
    {
        ASSERT_EQ(engine->OnCamera([&](CCamera*) {
            change();
            return 1;
        }),
                  1);
    }
    void Start(uint16_t pid, int sounderOn)
    {
        engine->SetSounder(sounderOn);
        Play(SceneFor(pid));
        engine->hostWindow = host;
        ASSERT_EQ(engine->Initialise(0), 1);
        ASSERT_TRUE(WaitFor(RN_CAMERA_READY));
    }
};

} // namespace

TEST_F(LampsAndSounder, hid_head_lamps_show_ready_reading_and_the_clean_up)
{
    Start(0x2004, 1);
    // Ready: the good-read pattern (6 with the service sounder), then the
    // lamp object starts with all lamps and shows busy while not reading.
    ASSERT_TRUE(WaitTold("lamps F3"));
    EXPECT_EQ(HeadSignals(), (std::vector<std::string>{"sounder pattern 6", "lamps FF", "lamps F3"}));

    ASSERT_EQ(engine->StartRead(), 1);
    ASSERT_TRUE(WaitTold("lamps FC"));

    // The lamps and the sounder of a document's read come from the state
    // machine: the good read and the bad decode are checked on the document
    // timelines, the mis-read rule on the lamp object's own table.
    EXPECT_EQ(engine->Terminate(), 1);
    ASSERT_TRUE(WaitTold("lamps FF", 2)); // the runner's clean-up
    EXPECT_EQ(HeadSignals(),
              (std::vector<std::string>{"sounder pattern 6", "lamps FF", "lamps F3", "lamps FC", "lamps FF"}));
}

TEST_F(LampsAndSounder, direct_lamps_on_a_hid_head_are_indicator_commands_and_leave_the_nvram)
{
    Start(0x2004, 0);
    ASSERT_TRUE(WaitTold("lamps F3"));
    const auto block0 = sim->Head()->NvramBlock(0);
    const unsigned badWrites = sim->Head()->BadCrcWrites();

    EXPECT_EQ(engine->SetBeacon(0, 1, 0), 1);
    EXPECT_EQ(engine->SetBeacon(1, 5, 2000), 1);
    EXPECT_EQ(engine->SetBeacon(0, 0, 0), 1);
    EXPECT_EQ(engine->SetBeacon(1, 0, 0), 1);
    ASSERT_TRUE(WaitTold("lamps FF", 3));
    EXPECT_EQ(sim->Head()->NvramBlock(0), block0);
    EXPECT_EQ(sim->Head()->BadCrcWrites(), badWrites);

    // The lamp object does not learn of them: its next change takes over.
    ASSERT_EQ(engine->StartRead(), 1);
    ASSERT_TRUE(WaitTold("lamps FC"));
    EXPECT_EQ(HeadSignals(), (std::vector<std::string>{"lamps FF", "lamps F3", "lamps 3F", "lamps CF", "lamps FF",
                                                       "lamps FF", "lamps FC"}));

    // A command that does not go out is no success. The head is unplugged
    // and the lamp asked for before the runner notices.
    const int sent = engine->OnCamera([&](CCamera* camera) {
        std::string error;
        if (camera == nullptr || !sim->Command("unplug", error))
            return -1;
        if (!e2e::WaitUntil([] { return platform::hid::EnumerateVirtualDevices().empty(); }, kWaitMs))
            return -2;
        return engine->SetBeacon(0, 1, 0);
    });
    EXPECT_EQ(sent, 0);
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
    EXPECT_EQ(engine->SetBeacon(0, 1, 0), 0); // no camera
}

TEST_F(LampsAndSounder, sounder_flag_service_sounder_and_direct_patterns)
{
    Start(0x2004, 0);
    ASSERT_TRUE(WaitTold("lamps F3"));
    // The sounder is off: the good-read pattern is not played, a direct one is.
    EXPECT_EQ(engine->OnCamera([&](CCamera*) { return engine->Sound(kSoundGoodRead); }), 1);
    EXPECT_EQ(engine->SounderDirect(1), 1);
    EXPECT_EQ(engine->SounderDirect(2), 1);
    EXPECT_EQ(engine->SounderDirect(0x107), 1); // its low byte
    engine->SetSounder(1);
    EXPECT_EQ(engine->OnCamera([&](CCamera*) { return engine->Sound(kSoundGoodRead); }), 0);
    engine->SetSounder(0);
    EXPECT_EQ(engine->OnCamera([&](CCamera*) { return engine->Sound(kSoundBadRead); }), 1);
    // Without the service sounder, patterns 1 and 2 go out as they are.
    EXPECT_EQ(engine->EnableServiceSounder(0), 1);
    EXPECT_EQ(engine->SounderDirect(1), 1);
    EXPECT_EQ(engine->SounderDirect(2), 1);
    ASSERT_TRUE(WaitTold("sounder pattern 2"));
    std::vector<std::string> sounds;
    for (const std::string& line : HeadSignals())
        if (line.rfind("sounder", 0) == 0)
            sounds.push_back(line);
    EXPECT_EQ(sounds, (std::vector<std::string>{"sounder pattern 6", "sounder pattern 5", "sounder pattern 7",
                                                "sounder pattern 6", "sounder pattern 1", "sounder pattern 2"}));

    // A new camera starts with the service sounder set again.
    Command("unplug");
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
    EXPECT_EQ(engine->SounderDirect(1), 0);     // no camera
    EXPECT_EQ(engine->EnableServiceSounder(1), 0);
    Command("plug");
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY, 2));
    EXPECT_EQ(engine->SounderDirect(1), 1);
    EXPECT_TRUE(WaitTold("sounder pattern 6", 3));
}

TEST_F(LampsAndSounder, head_without_hid_takes_lamps_and_sounder_through_its_command_register)
{
    Start(0x1003, 1);
    ASSERT_TRUE(WaitTold("command 00000600")); // pattern 6, its bytes swapped
    EXPECT_EQ(engine->SetBeacon(0, 1, 0), 1);
    EXPECT_EQ(engine->SetBeacon(1, 0, 0), 1);
    ASSERT_TRUE(WaitTold("command 00030300"));
    EXPECT_EQ(Told("command 00030201"), 1);

    // No lamp object: the mis-read rule of a head without lamps plays the
    // bad-read pattern. Reading as far as the status words go: the rule needs
    // no frames.
    OnRunner([&] {
        engine->status.Set(StatusWords::Reading, 1);
        engine->status.Set(StatusWords::DocumentInProcess, 1);
        engine->status.Set(StatusWords::DecodeInProgress, 1);
    });
    OnRunner([&] {
        engine->status.Set(StatusWords::DecodeInProgress, 0);
        engine->status.Set(StatusWords::DocumentInProcess, 0);
    });
    ASSERT_TRUE(WaitTold("command 00000500")) << Log() << e2e::ReadFile(root.Dir() + "/camsim.log");
    EXPECT_EQ(Told("command 00000500"), 1);
    EXPECT_EQ(HeadSignals(), std::vector<std::string>{});
}

TEST_F(LampsAndSounder, chip_reader_shown_by_chipsim_is_found_at_camera_start_and_kept_until_the_next)
{
    // Its card goes to a driver of its own, which never answers.
    chipsim::testing::Driver chipsim;
    ASSERT_NE(chipsim.port, 0);
    ASSERT_TRUE(chipsim.Start({"--usb-pid", "0138"}));
    ASSERT_TRUE(e2e::WaitUntil([] { return !platform::usb::EnumeratePresentDevices().empty(); }, kWaitMs));

    Start(0x2004, 0);
    EXPECT_EQ(engine->RfidHardwareStatus(), 1);

    // Gone, but the result stays until the next camera start.
    kill(chipsim.pid, SIGTERM);
    int exit = -1;
    ASSERT_EQ(waitpid(chipsim.pid, &exit, 0), chipsim.pid);
    chipsim.pid = -1;
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
    EXPECT_TRUE(platform::usb::EnumeratePresentDevices().empty());
    EXPECT_EQ(engine->RfidHardwareStatus(), 1);
    Command("unplug");
    ASSERT_TRUE(WaitFor(RN_CAMERA_LOST));
    EXPECT_EQ(engine->RfidHardwareStatus(), 1);
    Command("plug");
    ASSERT_TRUE(WaitFor(RN_CAMERA_READY, 2));
    EXPECT_EQ(engine->RfidHardwareStatus(), 0); // the camera head itself is a USB device
}
