// The eleven firmware exports and the update mode over an engine object of
// the test's own (no camera), with the stub updaters as program directory:
// missing and broken updaters, the values passed through, programming polled
// from a second thread, one programming at a time, and the start of reading
// left for the camera of the engine brought back.
#include "ApiState.h"
#include "CFwDll.h"
#include "EngineLogRoot.h"
#include "FirmwareStub.h"

#include "E2eSupport.h"
#include "Root.h"
#include "module/Module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using fwDLLGlobal::FwDll;

namespace {

using e2e::Count;

// Upper bound in milliseconds for every WaitUntil here.
constexpr int kWaitMs = 30000;
// Marks a row that is not run in that state.
constexpr int kNotRun = -1000;

// Values wider than 32 bits: the exports pass them through untouched.
constexpr intptr_t kA = intptr_t{0x123456789};
// A negative value, checked to come through with its sign intact.
constexpr intptr_t kB = -2;
constexpr intptr_t kC = intptr_t{0x7FFF00000001};
constexpr intptr_t kD = 4;

// Each test gets a new engine object, installed as the engine the exports use and marked
// uninitialised.
struct FirmwareExports : EngineLogRoot {
    std::shared_ptr<CReaderEngine> engine = CReaderEngine::Create();
    FirmwareStubFn stub = nullptr;

    void SetUp() override
    {
        EngineLogRoot::SetUp();
        docuvane::SetEngine(engine.get());
        docuvane::InitialisedFlag() = 0;
    }
    void TearDown() override
    {
        // Update mode is left before terminating, so the next test starts outside it.
        if (FwDll().IsInUpdateMode() != 0)
            rdExitFirmwareUpdateMode();
        engine->Terminate();
        docuvane::SetEngine(nullptr);
        docuvane::InitialisedFlag() = 0;
        // The program directory is reset, so later tests load no updater by accident.
        platform::SetProgramDirectory("");
        EngineLogRoot::TearDown();
    }

    // Loads the updater from a program directory holding the stub `kind`
    // (null: none); binds the stub's script export.
    bool Use(const char* kind)
    {
        // Null points the program directory at the test root, which holds no updater module.
        platform::SetProgramDirectory(kind != nullptr ? std::string(FIRMWARE_STUB_DIR) + "/" + kind : root.Dir());
        stub = nullptr;
        const bool loaded = FwDll().LoadUpdater(0, 0);
        const std::string path = platform::Module::PathOf(FIRMWARE_UPDATER_MODULE);
        // RTLD_NOLOAD finds the module only if LoadUpdater already loaded it, so the stub stays
        // null otherwise; dlclose drops just the reference taken here.
        if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            stub = reinterpret_cast<FirmwareStubFn>(dlsym(module, "FirmwareStub"));
            dlclose(module);
        }
        return loaded;
    }
    void Script(int programMs = 0, int hold = 0)
    {
        FirmwareStubScript script {};
        // Slot s answers 11 times s: slot 7, the percentage, gives 77.
        for (int slot = 0; slot < 10; ++slot)
            script.results[slot] = 10 * slot + slot; // 22, 33, ...
        script.programMs = programMs;
        script.hold = hold;
        stub(&script, 0, nullptr, 0);
    }
    // The stub's record since the last call, emptied.
    std::string TakeRecord()
    {
        if (stub == nullptr)
            return "";
        char text[4096];
        // Mode 0 copies the record into text and mode 1 empties it.
        stub(nullptr, 0, text, sizeof text);
        stub(nullptr, 1, nullptr, 0);
        return text;
    }
    bool Initialise()
    {
        // Initialises with only colour images wished for.
        return rdInitialiseReader(0, 1, 0, 0, 0) == 1;
    }
};

// Line(5, {4}) gives "5 4\n", the form the stub records a call in.
std::string Line(int slot, std::initializer_list<intptr_t> values)
{
    std::string text = std::to_string(slot);
    for (const intptr_t v : values)
        text += " " + std::to_string(v);
    return text + "\n";
}

} // namespace

TEST_F(FirmwareExports, a_missing_or_broken_updater_leaves_every_export_at_its_missing_value)
{
    // A missing module, a module without the export, and an export giving null; only the last is
    // called, with 0 0.
    struct Case {
        const char* kind;     // the stub in the program directory; null: none
        bool moduleLoaded;
        const char* record;   // what the stub took
    } cases[] = {
        {nullptr, false, ""},
        {"NoExport", true, ""},
        {"NullUpdater", true, "GetFirmwareUpdater 0 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind != nullptr ? c.kind : "none");
        EXPECT_FALSE(Use(c.kind));
        EXPECT_EQ(FwDll().IsLoaded(), c.moduleLoaded);
        EXPECT_EQ(TakeRecord(), c.record);
        // The runner, which loads the updater when no module is loaded, finds
        // the same.
        ASSERT_TRUE(Initialise());
        const size_t logFrom = Log().size();
        EXPECT_EQ(rdIsFirmwareDllLoaded(), 0);
        EXPECT_EQ(rdEnterFirmwareUpdateMode(), 0);
        EXPECT_EQ(FwDll().IsInUpdateMode(), 0);
        EXPECT_EQ(docuvane::InitialisedFlag(), 1) << "the engine is left running";
        // With no updater the engine stays initialised and reading is never stopped.
        EXPECT_EQ(Log().find("rdStopRead Called", logFrom), std::string::npos) << "reading is not stopped";
        EXPECT_EQ(rdGetFPGAFirmwareVersion(kA, kB, kC), 0);
        EXPECT_EQ(rdGetCameraFirmwareVersion(kA, kB, kC), 0);
        EXPECT_EQ(rdGetFirmwareFileVersion(kA, kB, kC, kD), 0);
        EXPECT_EQ(rdProgramFirmware(kA), 0);
        EXPECT_EQ(rdGetPercentageComplete(), -1);
        EXPECT_EQ(rdGetSystemStatus(), -1);
        EXPECT_EQ(rdGetProgrammingStatus(), -1);
        EXPECT_EQ(rdIsUnitProgramming(), 0);
        // Exiting still fails without an updater, yet logs that it is leaving and asks for reading
        // to start.
        EXPECT_EQ(rdExitFirmwareUpdateMode(), 0);
        EXPECT_NE(Log().find("\n Exiting Firmware Mode ", logFrom), std::string::npos);
        EXPECT_NE(Log().find("rdStartRead Called", logFrom), std::string::npos) << "leaving asks for reading";
        EXPECT_EQ(TakeRecord(), "");
        EXPECT_FALSE(FwDll().HasUpdater());
        // The runner is gone before the next module is put in.
        EXPECT_EQ(rdTerminate(), 1);
    }
}

// The four states: no updater; the stub loaded, in update mode; another
// thread programming; the stub loaded, outside update mode.
TEST_F(FirmwareExports, each_export_in_each_state_calls_its_slot_once_or_answers_without_it)
{
    // The rows run in order, so in kLoaded the enter row puts the later rows in update mode and
    // the last row leaves it.
    enum { kNone, kLoaded, kProgramming, kOutside, kStates };
    struct Row {
        const char* name;
        std::function<int()> call;
        int expected[kStates];
        std::string record[kStates]; // the stub's record after the call
    };
    const std::string fpga = Line(2, {kA, kB, kC});
    const std::string camera = Line(3, {kA, kB, kC});
    const std::string file = Line(4, {kA, kB, kC, kD});
    // While another thread programs, the version and program exports answer 0 without reaching the
    // stub, and the percentage shows the stub's held 50. Outside update mode, programming alone is
    // refused.
    const std::vector<Row> rows = {
        {"rdIsFirmwareDllLoaded", [] { return rdIsFirmwareDllLoaded(); }, {0, 1, 1, 1}, {"", "", "", ""}},
        {"rdEnterFirmwareUpdateMode", [] { return rdEnterFirmwareUpdateMode(); }, {0, 1, kNotRun, kNotRun},
         {"", "", "", ""}},
        {"rdGetFPGAFirmwareVersion", [] { return rdGetFPGAFirmwareVersion(kA, kB, kC); }, {0, 22, 0, 22},
         {"", fpga, "", fpga}},
        {"rdGetCameraFirmwareVersion", [] { return rdGetCameraFirmwareVersion(kA, kB, kC); }, {0, 33, 0, 33},
         {"", camera, "", camera}},
        {"rdGetFirmwareFileVersion", [] { return rdGetFirmwareFileVersion(kA, kB, kC, kD); }, {0, 44, 0, 44},
         {"", file, "", file}},
        {"rdProgramFirmware", [] { return rdProgramFirmware(kC); }, {0, 55, 0, 0}, {"", Line(5, {kC}), "", ""}},
        {"rdGetPercentageComplete", [] { return rdGetPercentageComplete(); }, {-1, 77, 50, 77},
         {"", "7\n", "7\n", "7\n"}},
        {"rdGetSystemStatus", [] { return rdGetSystemStatus(); }, {-1, 88, 88, 88}, {"", "8\n", "8\n", "8\n"}},
        {"rdGetProgrammingStatus", [] { return rdGetProgrammingStatus(); }, {-1, 99, 99, 99},
         {"", "9\n", "9\n", "9\n"}},
        {"rdIsUnitProgramming", [] { return rdIsUnitProgramming(); }, {0, 0, 1, 0}, {"", "", "", ""}},
        {"rdExitFirmwareUpdateMode", [] { return rdExitFirmwareUpdateMode(); }, {0, 1, kNotRun, kNotRun},
         {"", "", "", ""}},
    };
    const auto runRows = [&](int state) {
        for (const Row& row : rows) {
            if (row.expected[state] == kNotRun)
                continue;
            SCOPED_TRACE(std::string(row.name) + " in state " + std::to_string(state));
            EXPECT_EQ(row.call(), row.expected[state]);
            EXPECT_EQ(TakeRecord(), row.record[state]);
        }
    };
    // Nothing loaded: every export answers without an updater.
    EXPECT_FALSE(Use(nullptr));
    ASSERT_TRUE(Initialise());
    runRows(kNone);
    // The runner is gone before the stub is put in.
    ASSERT_EQ(rdTerminate(), 1);

    ASSERT_TRUE(Use("Whole"));
    ASSERT_NE(stub, nullptr);
    // Loading made one call to GetFirmwareUpdater, with 0 0.
    EXPECT_EQ(TakeRecord(), "GetFirmwareUpdater 0 0\n");
    Script();
    ASSERT_TRUE(Initialise());
    runRows(kLoaded);
    EXPECT_EQ(FwDll().IsInUpdateMode(), 0) << "the last row left update mode";

    // Programming on another thread, held half-way by the stub.
    ASSERT_EQ(rdEnterFirmwareUpdateMode(), 1);
    Script(0, 1);
    std::atomic<int> programmed{-1};
    std::thread programmer([&] { programmed = rdProgramFirmware(kD); });
    // A percentage of 50 shows the stub has reached its hold, not merely that the flag is set.
    const bool held = e2e::WaitUntil([] { return rdIsUnitProgramming() == 1 && rdGetPercentageComplete() == 50; },
                                     kWaitMs);
    EXPECT_TRUE(held);
    if (held) {
        // This takes the program call's own line, so the rows start from an empty record.
        TakeRecord();
        runRows(kProgramming);
    }
    Script(0, 0);
    programmer.join();
    EXPECT_EQ(programmed, 55);
    // If the hold was seen, the program line was taken at 840 and is gone; if not, it is still in
    // the record.
    EXPECT_EQ(Count(TakeRecord(), Line(5, {kD})), held ? 0u : 1u);
    EXPECT_EQ(rdIsUnitProgramming(), 0);

    ASSERT_EQ(rdExitFirmwareUpdateMode(), 1);
    TakeRecord();
    // Outside update mode every row should answer as in its kOutside column.
    runRows(kOutside);
}

TEST_F(FirmwareExports, two_hosts_programming_at_once_run_one_programming)
{
    ASSERT_TRUE(Use("Whole"));
    ASSERT_TRUE(Initialise());
    ASSERT_EQ(rdEnterFirmwareUpdateMode(), 1);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Script(0, 1);
        TakeRecord();
        // go starts both hosts together, so their calls overlap.
        std::atomic<int> go{0};
        std::atomic<int> results[2] = {-1, -1};
        std::vector<std::thread> hosts;
        for (int i = 0; i < 2; ++i)
            hosts.emplace_back([&, i] {
                while (go == 0)
                    std::this_thread::yield();
                results[i] = rdProgramFirmware(100 + i);
            });
        go = 1;
        // One host returns at once with 0; the other programs, held by the stub.
        EXPECT_TRUE(e2e::WaitUntil([&] { return results[0] == 0 || results[1] == 0; }, kWaitMs));
        Script(0, 0);
        for (std::thread& t : hosts)
            t.join();
        // 0 plus 55: exactly one host reached the updater.
        EXPECT_EQ(results[0] + results[1], 55);
        const std::string record = TakeRecord();
        // "5 10" matches the line of either host, 100 or 101, so a count of one means one
        // programming.
        EXPECT_EQ(Count(record, "5 10"), 1u) << record;
    }
}

TEST_F(FirmwareExports, update_mode_needs_an_initialised_engine_and_keeps_the_camera_exports_away)
{
    ASSERT_TRUE(Use("Whole"));
    Script();
    // Entering fails because the engine cannot be terminated yet, and no program call reaches the
    // stub outside update mode.
    EXPECT_EQ(rdEnterFirmwareUpdateMode(), 0) << "rdTerminate refuses before rdInitialiseReader";
    EXPECT_EQ(FwDll().IsInUpdateMode(), 0);
    EXPECT_EQ(rdProgramFirmware(1), 0) << "outside update mode";
    EXPECT_EQ(Count(TakeRecord(), "5 "), 0u);

    ASSERT_EQ(rdInitialiseReader(1, 0, 1, 0, 1), 1);
    ASSERT_EQ(rdEnterFirmwareUpdateMode(), 1);
    EXPECT_EQ(FwDll().IsInUpdateMode(), 1);
    EXPECT_EQ(docuvane::InitialisedFlag(), 0) << "the engine is terminated";
    // In update mode reading and images are refused, while the updater's own exports still answer.
    EXPECT_EQ(rdStartRead(), 0);
    EXPECT_EQ(rdGetImage(1, 0), 0);
    EXPECT_EQ(rdGetPercentageComplete(), 77);
    // New wishes while in update mode are kept, and the engine stays down.
    EXPECT_EQ(rdInitialiseReader(0, 1, 1, 1, 0), 0);
    EXPECT_EQ(docuvane::InitialisedFlag(), 0);

    ASSERT_EQ(rdExitFirmwareUpdateMode(), 1);
    EXPECT_EQ(FwDll().IsInUpdateMode(), 0);
    EXPECT_EQ(docuvane::InitialisedFlag(), 1);
    __DOCUVANESTATUS s {};
    ASSERT_EQ(rdQueryReaderState(&s), 1);
    // The status holds the wishes from the call made in update mode, not those from the first
    // initialise.
    EXPECT_EQ(s.IrImages, 0);
    EXPECT_EQ(s.ColourImages, 1);
    EXPECT_EQ(s.UvImages, 1);
    EXPECT_EQ(s.Rfid, 1);
    EXPECT_EQ(s.AutoStop, 0);
    // Two calls with these wishes: the host's in update mode, then the one ExitUpdateMode makes.
    EXPECT_EQ(Count(Log(), "rdInitialiseReader(0,1,1,1,0) Called"), 2u) << "the host's, then the exit's";
}

TEST_F(FirmwareExports, leaving_update_mode_leaves_a_start_that_stopping_terminating_or_entering_cancels)
{
    ASSERT_TRUE(Use("Whole"));
    Script();
    ASSERT_TRUE(Initialise());
    struct Case {
        const char* name;
        std::function<void()> cancel;
    } cases[] = {
        {"rdStopRead", [] { rdStopRead(); }},
        {"rdTerminate", [] { rdTerminate(); }},
        {"rdEnterFirmwareUpdateMode", [] { rdEnterFirmwareUpdateMode(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the rdTerminate case the engine is down and is initialised again before entering.
        if (docuvane::InitialisedFlag() == 0) {
            ASSERT_TRUE(Initialise());
        }
        ASSERT_EQ(rdEnterFirmwareUpdateMode(), 1);
        const size_t logFrom = Log().size();
        ASSERT_EQ(rdExitFirmwareUpdateMode(), 1);
        // No camera yet: the start is left for the runner, not tried now.
        EXPECT_EQ(Log().find("rdStartRead Called", logFrom), std::string::npos);
        // With no camera the start is only marked pending; each cancel must clear the mark.
        EXPECT_EQ(engine->startReadWhenReady, 1);
        c.cancel();
        EXPECT_EQ(engine->startReadWhenReady, 0);
        // The entering case leaves the engine in update mode, which is left before the next case.
        if (FwDll().IsInUpdateMode() != 0) {
            ASSERT_EQ(rdExitFirmwareUpdateMode(), 1);
        }
        // Cleared by hand so a case that failed to cancel does not carry the mark into the next.
        engine->startReadWhenReady = 0;
    }
}
