// The load sequence against the boot-loader model on an injected clock: the
// version question, the choice of the loader load, retries and the run
// command at the end.
#include "CXModemLoad.h"
#include "ModelLoaderLink.h"

#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using common::testing::CountOf;
using common::testing::ServiceLogText;
using firmware_testing::ModelLoaderLink;
using hidsim::BootLoaderModel;

// The version the sequence is told to want; each case sets the model's answer against it.
const char kWanted[] = "QLLD001 2.1";

// Each test gets its own temp folder and a manual clock at 5000000 ms. It also gets a 3000-byte
// firmware and a 1500-byte loader, which go as three and two 1024-byte data blocks.
class XModemLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is set up before anything runs, so ServiceLogText holds the lines the tests look
        // for.
        ASSERT_TRUE(common::testing::SetUpServiceLog(1, 3));
        // From here platform time and sleeps go through the manual clock, so the sequence's waits
        // take no real time.
        platform::SetClock(&clock);
        firmwarePath = root.Dir() + "/engine.bin";
        loaderPath = root.Dir() + "/qlldxxx_b.bin";
        std::ofstream(firmwarePath, std::ios::binary) << std::string(3000, 'F');
        std::ofstream(loaderPath, std::ios::binary) << std::string(1500, 'L');
    }
    // Unhooks the clock, a member that dies with the fixture.
    void TearDown() override { platform::SetClock(nullptr); }

    // Every path and option is set before Start; in the table below, a false validate or an empty
    // wanted version each give no version question.
    void Configure(CXModemLoad& load, const std::string& wanted = kWanted, bool validate = true)
    {
        load.SetFirmwarePath(firmwarePath);
        load.SetLoaderPath(loaderPath);
        load.SetLoaderVersion(wanted);
        load.SetValidate(validate);
        load.Start();
    }

    // Runs the sequence as the manager does, every 20 ms, until it has
    // finished. While a file is sent only the sender moves the clock.
    static void RunToEnd(CXModemLoad& load)
    {
        // The cap keeps a sequence that never ends from hanging the test; the assertion after the
        // loop then reports it.
        for (int i = 0; i < 100000 && !load.IsFinished(); ++i) {
            load.Run();
            // State 4 is treated as sending: there the sender's own sleeps move the clock, so a
            // short real sleep only yields.
            if (load.GetState() == 4)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            else
                platform::SleepMs(20);
        }
        ASSERT_TRUE(load.IsFinished());
    }

    static std::vector<std::string> LoadNames(const BootLoaderModel& model)
    {
        std::vector<std::string> names;
        for (const auto& load : model.Loads())
            names.push_back(load.name);
        return names;
    }

    platform::testing::TempRoot root;
    platform::ManualClock clock{5000000};
    std::string firmwarePath;
    std::string loaderPath;
};

} // namespace

TEST_F(XModemLoadTest, the_loader_answer_decides_whether_the_loader_is_loaded_first)
{
    // Each row holds the model's answer, the wanted version and whether to validate. It also holds
    // the version questions the model should count, the names it should keep in order, and a line
    // the log should hold.
    struct Case {
        const char* answer;  // empty: the loader never answers
        const char* wanted;
        bool validate;
        unsigned questions;
        std::vector<std::string> loads;
        const char* logged;
    };
    const std::vector<std::string> firmwareOnly = {"engine.bin"};
    const std::vector<std::string> loaderFirst = {"QLLDxxx_b.bin", "engine.bin"};
    const Case cases[] = {
        {"QLLDXXX 3.0", kWanted, true, 1, firmwareOnly,
         "CXModemLoad::Run - Loader version not supported for loader upgrades\n"},
        {"qlld001 2.1", kWanted, true, 1, firmwareOnly, "Received: 'qlld001 2.1' - To Find: 'QLLD001 2.1' \n"},
        {"QLLD001 2.0", kWanted, true, 1, loaderFirst, "CXModemLoad::Run - Start Load - "},
        {"QLLD1 9", kWanted, true, 4, loaderFirst, "Received: 'QLLD1 9' - To Find: 'QLLD001 2.1' \n"},
        {"", kWanted, true, 4, firmwareOnly, "CXModemLoad::Run - No answer from the loader - Loader not loaded\n"},
        {"QLLD001 2.0", kWanted, false, 0, firmwareOnly, "CXModemLoad::Run - Load Complete - Successful\n"},
        {"QLLD001 2.0", "", true, 0, firmwareOnly, "CXModemLoad::Run - Load Complete - Sending Run Application\n"},
    };
    for (const Case& c : cases) {
        // A fresh model and link per row, so counts and loads start from zero; the log is not
        // reset between rows.
        BootLoaderModel model(c.answer, 50);
        ModelLoaderLink link(model);
        {
            // The inner scope ends the load before the checks, so whatever its destruction does to
            // the link is counted in closes.
            CXModemLoad load("hid#vid_0db5&pid_813b#1", &link);
            Configure(load, c.wanted, c.validate);
            RunToEnd(load);
        }
        EXPECT_EQ(model.VersionQuestions(), c.questions) << c.answer;
        EXPECT_EQ(LoadNames(model), c.loads) << c.answer;
        for (const auto& load : model.Loads())
            EXPECT_EQ(load.data.size() % 1024, 0u);
        // The run command goes out exactly once whatever the answer, even when the loader is not
        // loaded.
        EXPECT_EQ(model.RunCommands(), 1u) << c.answer;
        EXPECT_EQ(link.closes, 1) << c.answer;
        EXPECT_NE(ServiceLogText().find(c.logged), std::string::npos) << c.answer;
    }
}

TEST_F(XModemLoadTest, a_slow_answer_is_waited_for_until_its_line_end)
{
    BootLoaderModel model(kWanted, 50);
    ModelLoaderLink link(model);
    // The answer comes 300 ms late; one question and a firmware-only load show the sequence waited
    // rather than asking again.
    link.answerDelayMs = 300;
    CXModemLoad load("hid#vid_0db5&pid_813b#1", &link);
    Configure(load);
    RunToEnd(load);
    EXPECT_EQ(model.VersionQuestions(), 1u);
    EXPECT_EQ(LoadNames(model), std::vector<std::string>{"engine.bin"});
}

TEST_F(XModemLoadTest, a_receiver_that_never_answers_gets_four_loads_then_the_run_command)
{
    BootLoaderModel model(kWanted, 50);
    // A silent model never acknowledges. Four loads of kMaxSends packets each are the first try
    // plus the three retries logged below, after which the run command still goes.
    model.SetSilent(true);
    ModelLoaderLink link(model);
    CXModemLoad load("hid#vid_0db5&pid_813b#1", &link);
    Configure(load);
    RunToEnd(load);
    EXPECT_EQ(model.Packets(), 4u * CXModem::kMaxSends);
    EXPECT_TRUE(model.Loads().empty());
    EXPECT_EQ(model.RunCommands(), 1u);
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "CXModemLoad::Run - Unsuccessful Load- Trying again\n"), 3u);
    EXPECT_EQ(CountOf(log, "CXModemLoad::Run - Load Complete - Unsuccessful\n"), 1u);
    EXPECT_EQ(CountOf(log, "CXModemLoad::Run - Load Complete - Sending Run Application\n"), 1u);
}

TEST_F(XModemLoadTest, a_nak_to_the_eot_still_completes_the_load_and_the_file_goes_once)
{
    BootLoaderModel model("", 50);
    // Packet 5 is the EOT of the 3000-byte firmware; five packets in all show the NAK brought no
    // repeat of the file.
    model.SetFault(5, BootLoaderModel::Fault::Nak);  // name block, three blocks, then the EOT
    ModelLoaderLink link(model);
    {
        CXModemLoad load("hid#vid_0db5&pid_813b#1", &link);
        Configure(load, "", false);
        RunToEnd(load);
    }
    EXPECT_EQ(model.Packets(), 5u);
    EXPECT_EQ(model.RunCommands(), 1u);
    const std::string log = ServiceLogText();
    EXPECT_EQ(CountOf(log, "CXModemLoad::Run - Load Complete - Successful\n"), 1u);
    EXPECT_EQ(CountOf(log, "CXModemLoad::Run - Unsuccessful Load- Trying again\n"), 0u);
    EXPECT_EQ(CountOf(log, "CXModemLoad::Run - Load Complete - Unsuccessful\n"), 0u);
}

TEST_F(XModemLoadTest, a_link_that_cannot_be_opened_ends_the_sequence)
{
    BootLoaderModel model(kWanted, 50);
    ModelLoaderLink link(model);
    link.openable = false;
    CXModemLoad load("hid#vid_0db5&pid_813b#1", &link);
    Configure(load);
    // Run returns 0 at once and finishes; no run command goes out over a link that never opened.
    EXPECT_EQ(load.Run(), 0);
    EXPECT_TRUE(load.IsFinished());
    EXPECT_EQ(model.RunCommands(), 0u);
    EXPECT_NE(ServiceLogText().find("CXModemLoad::Run - FAILED - Unable to Open Device\n"), std::string::npos);
}

TEST_F(XModemLoadTest, a_report_cut_short_by_a_lost_link_does_not_hold_the_sequence)
{
    // A 3600000 ms interval lets the model say 'C' only once, and Poll takes that one, so nothing
    // arrives unasked.
    BootLoaderModel model("", 3600000);
    model.Poll(clock.NowMs());  // its first 'C' has gone by
    ModelLoaderLink link(model);
    CXModemLoad load("hid#vid_0db5&pid_813b#1", &link);
    Configure(load);
    load.Run();  // opens
    // The start of a report and its first data byte; the rest never comes.
    link.Inject({0x00, 0x01, 'C'});
    load.Run();  // takes up to the 'C' and asks for the version
    ASSERT_EQ(load.GetState(), 2u);
    link.gone = true;
    // Up to 1000 runs of 20 ms, 20 s on the clock, for the version wait to end without the rest of
    // the cut report.
    for (int i = 0; i < 1000 && load.GetState() != 3; ++i) {
        load.Run();
        platform::SleepMs(20);
    }
    ASSERT_EQ(load.GetState(), 3u);
    load.Run();
    EXPECT_EQ(load.GetState(), 4u);
}
