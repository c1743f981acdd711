/*
 * Exercises the service frame against a scratch registry and event log set up by TempRoot:
 * command-line parsing into a kind code, control dispatch to overridable handlers, status
 * building, install and uninstall records, and reading of multi-string values. Each test that
 * touches the registry or log builds its TempRoot before any service object, so every Key call and
 * log write lands in that scratch area. Results are checked either by reading keys back or by
 * comparing the tab-separated lines the log collects. The static HandlerEx reaches the live
 * service object, and the status test confirms that Instance() returns the object just
 * constructed.
 */
#include "CNTService.h"
#include "CTrevalo.h"
#include "EventSourceKey.h"
#include "TempRoot.h"

#include "scm/ServiceControl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace platform::reg;
using namespace platform::scm;
using platform::testing::TempRoot;

namespace {

const char* const kApplication = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
const char* const kSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarsel Serial Ports";

// Event-log lines without their time: type, id, source, user, text.
std::vector<std::string> EventLines()
{
    // The whole file is read on each call, so the result holds every entry written since the root
    // was created. A missing file gives an empty vector, because the first getline fails.
    std::ifstream in(platform::EventLogPath());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '\t');)
            f.push_back(x);
        // A well-formed entry has exactly six fields, and only type, id and text are kept, so
        // source and user never reach a comparison. Any other field count keeps the raw line with
        // a prefix, so it shows as a mismatch instead of vanishing.
        out.push_back(f.size() == 6 ? f[1] + " " + f[2] + " " + f[5] : "bad line: " + line);
    }
    return out;
}

// Records the operations the dispatch reaches.
class RecordingService : public CNTService {
public:
    RecordingService() : CNTService("Trevalo", "Tarsel Serial Ports", 69, "Tarsel Serial Ports Service Manager") {}
    std::vector<std::string> calls;
    void OnStop() override { calls.push_back("stop"); }
    void OnPause() override { calls.push_back("pause"); }
    void OnContinue() override { calls.push_back("continue"); }
    bool ReportStatus() override
    {
        calls.push_back("report");
        return true;
    }
    void OnShutdown() override { calls.push_back("shutdown"); }
    void OnUserControl(uint32_t code) override { calls.push_back("user " + std::to_string(code)); }
    void OnPowerResumeAutomatic() override { calls.push_back("resume"); }
    void OnPowerLogEvent(uint32_t type) override { calls.push_back("power " + std::to_string(type)); }
    void OnDeviceArrival() override { calls.push_back("arrival"); }
};

// Returns an empty list when the Application key cannot be opened. The read's own result is
// ignored, so a failed read shows as whatever ReadMultiString left in the empty vector.
std::vector<std::string> SourcesValue()
{
    Key app;
    std::vector<std::string> sources;
    if (Key::Open(Hive::LocalMachine, kApplication, kKeyRead, app) == kSuccess)
        ReadMultiString(app, "Sources", sources);
    return sources;
}

} // namespace

TEST(ServiceFrame, command_line_flags_in_any_case_and_the_last_match_wins)
{
    // The table fixes the parsing rules. A flag needs exactly one leading '-' or '/', and letter
    // case is ignored. Unknown words leave the kind unchanged, and a later recognised flag
    // overrides an earlier one: install then debug gives 3, while debug then install gives 1.
    const CTrevalo service;
    struct {
        std::vector<const char*> args;
        uint32_t kind;
    } cases[] = {
        {{}, 0},
        {{"install"}, 0},
        {{"-install"}, 1},
        {{"/INSTALL"}, 1},
        {{"-InStAlL"}, 1},
        {{"--install"}, 0},
        {{"-remove"}, 2},
        {{"/Uninstall"}, 2},
        {{"-debug"}, 3},
        {{"-bogus", "/debug"}, 3},
        {{"/debug", "-bogus", "status"}, 3},
        {{"-help"}, 4},
        {{"/?"}, 4},
        {{"-status"}, 5},
        {{"-install", "-debug"}, 3},
        {{"-debug", "/install"}, 1},
        {{"-"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv {"Trevalo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A fresh info object per case lets the empty-argument case check the default kind of 0.
        CNTServiceCommandLineInfo info;
        service.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
        std::string joined;
        for (const char* a : c.args)
            joined += std::string(a) + " ";
        // The joined arguments are streamed on failure so the failing case can be identified.
        EXPECT_EQ(info.m_kind, c.kind) << joined;
    }
}

TEST(ServiceFrame, control_dispatch_reaches_the_operation_then_reports_status)
{
    TempRoot root;
    RecordingService service;
    // Code 4 only reports, so it shows as two reports. Code 11 reaches OnDeviceArrival only for
    // event type 0x8000 and skips the handler for 0x8004. Code 13 sends 18 to
    // OnPowerResumeAutomatic and other types to OnPowerLogEvent. Every other listed code, from 0
    // up to 255, goes to OnUserControl, and each case ends with exactly one report.
    struct {
        uint32_t code, eventType;
        std::vector<std::string> calls;
    } cases[] = {
        {1, 0, {"stop", "report"}},
        {2, 0, {"pause", "report"}},
        {3, 0, {"continue", "report"}},
        {4, 0, {"report", "report"}},
        {5, 0, {"shutdown", "report"}},
        {11, 0x8000, {"arrival", "report"}},
        {11, 0x8004, {"report"}},
        {13, 18, {"resume", "report"}},
        {13, 4, {"power 4", "report"}},
        {13, 10, {"power 10", "report"}},
        {0, 0, {"user 0", "report"}},
        {6, 0, {"user 6", "report"}},
        {12, 0, {"user 12", "report"}},
        {128, 0, {"user 128", "report"}},
        {200, 0, {"user 200", "report"}},
        {255, 0, {"user 255", "report"}},
    };
    for (const auto& c : cases) {
        // The one object keeps its calls across cases, so they are cleared before each dispatch.
        service.calls.clear();
        // Null event data and context are enough here, and 0 is expected back for every code.
        EXPECT_EQ(CNTService::HandlerEx(c.code, c.eventType, nullptr, nullptr), 0u);
        EXPECT_EQ(service.calls, c.calls) << "control " << c.code << " event " << c.eventType;
    }
}

TEST(ServiceFrame, status_reports_accept_nothing_while_start_pending)
{
    TempRoot root;
    CTrevalo service;
    EXPECT_EQ(CNTService::Instance(), &service);
    // A newly built service is stopped before any status is sent.
    EXPECT_EQ(service.CurrentState(), kServiceStopped);
    // For states 1 to 7 the exit code and check point pass through unchanged. Only the
    // start-pending state accepts no controls, so nothing can be dispatched before start-up
    // finishes; every other state expects 69.
    for (uint32_t state = 1; state <= 7; ++state) {
        const ServiceStatus s = service.MakeStatus(state, 5, 0, 1, 0);
        EXPECT_EQ(s.serviceType, 0x10u);
        EXPECT_EQ(s.currentState, state);
        EXPECT_EQ(s.controlsAccepted, state == kServiceStartPending ? 0u : 69u) << state;
        EXPECT_EQ(s.win32ExitCode, 5u);
        EXPECT_EQ(s.checkPoint, 1u);
    }
    // Without a dispatcher there is no status handle, so reports fail.
    EXPECT_FALSE(service.RegisterHandler());
    EXPECT_FALSE(service.ReportStatus());
}

TEST(ServiceFrame, base_handlers_and_user_controls_report_their_texts)
{
    TempRoot root;
    // The base class is built directly with an empty description to check its default handler
    // texts.
    CNTService base("Trevalo", "Tarsel Serial Ports", 69, "");
    base.OnStop();
    base.OnPause();
    base.OnContinue();
    base.OnShutdown();
    // Each base handler writes one information entry naming the display name, so the log keeps
    // call order, and id 0x40000001 produces the started text.
    base.ReportInformation(0x40000001);
    CTrevalo service;
    // The expected log shows 129 logged as 6 on both calls and 255 as 12, all under id 0x4000000A.
    service.OnUserControl(129);
    service.OnUserControl(129);
    service.OnUserControl(255);
    EXPECT_EQ(EventLines(), (std::vector<std::string> {
                                "Information 0x40000004 \"Tarsel Serial Ports\" stopped successfully.",
                                "Information 0x40000005 \"Tarsel Serial Ports\" paused successfully.",
                                "Information 0x40000006 \"Tarsel Serial Ports\" continued successfully.",
                                "Information 0x4000000B \"Tarsel Serial Ports\" was successfully shutdown.",
                                "Information 0x40000001 \"Tarsel Serial Ports\" started successfully.",
                                "Information 0x4000000A 6",
                                "Information 0x4000000A 12",
                                "Information 0x4000000A 6",
                            }));
}

TEST(ServiceFrame, install_writes_record_and_event_source_and_a_second_install_fails_quietly)
{
    TempRoot root;
    {
        Key app;
        ASSERT_EQ(Key::Open(Hive::LocalMachine, kApplication, kKeyAllAccess, app), kSuccess);
        // Sources is seeded with one entry so the test can show Install appends its name instead
        // of replacing the list.
        ASSERT_TRUE(WriteMultiString(app, "Sources", {"Application"}));
    }
    CTrevalo service;
    ASSERT_TRUE(service.Install());
    Key record;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, ServiceKeyPath("Trevalo"), kKeyRead, record), kSuccess);
    // error starts at 1, and type and start expect nonzero values, so an absent value cannot pass
    // by leaving its preset.
    uint32_t type = 0, start = 0, error = 1;
    std::string image, display, description;
    record.GetDword("Type", type);
    record.GetDword("Start", start);
    record.GetDword("ErrorControl", error);
    record.GetString("ImagePath", image);
    record.GetString("DisplayName", display);
    record.GetString("Description", description);
    EXPECT_EQ(type, 0x110u);
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(error, 0u);
    // The image path and the event message file are both the test binary's own path.
    EXPECT_EQ(image, platform::ProgramPath("service_tests"));
    EXPECT_EQ(display, "Tarsel Serial Ports");
    EXPECT_EQ(description, "Tarsel Serial Ports Service Manager");
    std::vector<uint8_t> actions;
    // The failure actions are only checked for presence, not content.
    EXPECT_EQ(record.GetBinary("FailureActions", actions), kSuccess);

    Key source;
    ASSERT_EQ(Key::Open(Hive::LocalMachine, kSourceKey, kKeyRead, source), kSuccess);
    std::string messageFile;
    uint32_t types = 0;
    source.GetString("EventMessageFile", messageFile);
    source.GetDword("TypesSupported", types);
    EXPECT_EQ(messageFile, platform::ProgramPath("service_tests"));
    EXPECT_EQ(types, 7u);
    EXPECT_EQ(SourcesValue(), (std::vector<std::string> {"Application", "Tarsel Serial Ports"}));

    // The second install fails without duplicating the source name. Since the log holds only the
    // first install's entry, the failure writes nothing to it.
    EXPECT_FALSE(service.Install());
    EXPECT_EQ(SourcesValue(), (std::vector<std::string> {"Application", "Tarsel Serial Ports"}));
    EXPECT_EQ(EventLines(), (std::vector<std::string> {
                                "Information 0x40000002 \"Tarsel Serial Ports\" was successfully installed.",
                            }));
}

TEST(ServiceFrame, uninstall_deletes_the_service_and_fails_when_its_source_key_cannot_be_deleted)
{
    TempRoot root;
    CTrevalo service;
    ASSERT_TRUE(service.Install());
    {
        Key app;
        ASSERT_EQ(Key::Open(Hive::LocalMachine, kApplication, kKeyAllAccess, app), kSuccess);
        // Rewriting Sources drops this service's name, so the later check shows Uninstall leaves
        // the other entries as they are.
        ASSERT_TRUE(WriteMultiString(app, "Sources", {"Application", "Other"}));
    }
    ASSERT_TRUE(service.Uninstall());
    Key probe;
    // Uninstall removes both the service record and the event-source key.
    EXPECT_EQ(Key::Open(Hive::LocalMachine, ServiceKeyPath("Trevalo"), kKeyRead, probe), kFileNotFound);
    EXPECT_EQ(Key::Open(Hive::LocalMachine, kSourceKey, kKeyRead, probe), kFileNotFound);
    EXPECT_EQ(SourcesValue(), (std::vector<std::string> {"Application", "Other"}));

    // The service goes even when its event source's key is already gone, but
    // the key could not be deleted: the uninstall reports the failure.
    ASSERT_TRUE(service.Install());
    {
        Key app;
        ASSERT_EQ(Key::Open(Hive::LocalMachine, kApplication, kKeyAllAccess, app), kSuccess);
        ASSERT_EQ(app.DeleteTree("Tarsel Serial Ports"), kSuccess);
    }
    EXPECT_FALSE(service.Uninstall());
    EXPECT_EQ(Key::Open(Hive::LocalMachine, ServiceKeyPath("Trevalo"), kKeyRead, probe), kFileNotFound);
    EXPECT_EQ(SourcesValue(), (std::vector<std::string> {"Application", "Other"}));

    // Not installed: the open fails and says so.
    EXPECT_FALSE(service.Uninstall());
    // Only the second and fifth of the five entries are pinned down.
    const auto lines = EventLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Information 0x40000003 \"Tarsel Serial Ports\" was successfully uninstalled.");
    // The not-installed case logs an error that carries the code from the failed open.
    EXPECT_EQ(lines[4], "Error 0xC0000008 Failed to open the service, ErrorCode:1060.");
}

TEST(ServiceFrame, multi_strings_are_read_only_as_far_as_the_data_goes)
{
    TempRoot root;
    Key key;
    ASSERT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE\\Test", kKeyAllAccess, key), kSuccess);
    struct {
        std::string bytes;
        uint32_t type;
        bool ok;
        std::vector<std::string> strings;
    } cases[] = {
        {std::string("a\0bc\0\0", 6), kRegMultiSz, true, {"a", "bc"}},
        {std::string("a\0bc", 4), kRegMultiSz, true, {"a", "bc"}},          // no closing zeros
        {std::string("a\0\0late\0\0", 9), kRegMultiSz, true, {"a"}},        // ends at the empty string
        {std::string("", 0), kRegMultiSz, true, {}},
        {std::string("a\0\0", 3), kRegSz, false, {}},
    };
    for (const auto& c : cases) {
        // v is overwritten on each pass, so each case sees only its own bytes.
        ASSERT_EQ(key.SetValue("v", c.type, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), kSuccess);
        // A longer value beside it makes the buffer larger than this value.
        const std::string filler(64, 'x');
        ASSERT_EQ(key.SetValue("w", kRegBinary, filler.data(), 64), kSuccess);
        std::vector<std::string> strings;
        EXPECT_EQ(ReadMultiString(key, "v", strings), c.ok);
        // Strings are compared only on success, since a failed read's output is not part of the
        // contract.
        if (c.ok) {
            EXPECT_EQ(strings, c.strings);
        }
    }
    // Each string ends with a zero and one more zero follows the last, so "one" and "two" take 9
    // bytes, stored with the multi-string type.
    ASSERT_TRUE(WriteMultiString(key, "m", {"one", "two"}));
    std::vector<uint8_t> raw;
    uint32_t type = 0;
    ASSERT_EQ(key.GetBinary("m", raw, &type), kSuccess);
    EXPECT_EQ(type, kRegMultiSz);
    EXPECT_EQ(std::string(raw.begin(), raw.end()), std::string("one\0two\0\0", 9));
}
