/*
 * Tests the service control layer end to end. It covers service records in the registry, rights
 * and name checks, command-line splitting and failure-action encoding, and the state and accept
 * rules of CheckControl. Live services run through the host with the scm_test_service program.
 * Other tests cover the dispatcher under systemd, svcctl's printed output and the host protocol's
 * packet checks. Each test runs in its own TempRoot. The test program takes a mode word on its
 * command line and reports through files in the root: starts.log gets a line per start, and
 * controls.log gets "control eventType data" per control, with '-' for no data. A file named
 * proceed lets a waiting program go on.
 */
#include "scm/ServiceControl.h"
#include "scm/ServiceDispatcher.h"
#include "scm/ServiceHost.h"
#include "scm/ServiceProtocol.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace platform::scm;
using platform::testing::TempRoot;
namespace reg = platform::reg;

namespace {

// This is the name the fixture installs and HostRunning is asked about; Create's default name has
// the same spelling.
const std::string kName = "TestSvc";

struct Handle {
    ScHandle h = 0;
    // A default of zero lets the fixture declare its handles first and fill them in Install.
    explicit Handle(ScHandle handle = 0) : h(handle) {}
    ~Handle()
    {
        if (h != 0)
            CloseServiceHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

std::string TestProgram() { return platform::testing::BinDirectory() + "/scm_test_service"; }

// Uses demand start and ignore error control. The image path is passed as given, so callers quote
// the program themselves.
ScHandle Create(ScHandle scm, const std::string& imagePath, const char* name = "TestSvc",
                const char* display = "Test Service")
{
    return CreateService(scm, name, display, kServiceAllAccess, kServiceWin32OwnProcess, kServiceDemandStart,
                         kServiceErrorIgnore, imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Waits (at most 20 s, a bound, not a measure) until the service is in `state`.
bool WaitForState(ScHandle service, uint32_t state, ServiceStatus* last = nullptr)
{
    ServiceStatus s;
    // 2000 polls 10 ms apart give the 20 s bound.
    for (int i = 0; i < 2000; ++i) {
        // For kServiceStopped the host process must also have ended, so the wait covers the host's
        // own exit and not just the reported state.
        const bool ok = QueryServiceStatus(service, s) && s.currentState == state &&
                        (state != kServiceStopped || !HostRunning(kName));
        if (ok) {
            if (last != nullptr)
                *last = s;
            return true;
        }
        usleep(10000);
    }
    // On time-out, last still gets the final status read, so a failing assertion can show it.
    if (last != nullptr)
        *last = s;
    return false;
}

std::vector<std::string> FileLines(const std::string& name)
{
    // A file that does not exist reads as no lines, which the polling loops below rely on.
    std::ifstream in(platform::RootDirectory() + "/" + name);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

using platform::testing::RunProgram;

// A root with the test service installed; stops it at the end if it runs.
class ServiceFixture : public ::testing::Test {
protected:
    // The image path is the quoted test program followed by its mode. With restartOnFailure, the
    // failure actions become a reset period of 0 and one restart after 250 ms.
    void Install(const std::string& mode, bool restartOnFailure = false)
    {
        scm.h = OpenSCManager(nullptr, nullptr, kScManagerAllAccess);
        ASSERT_NE(scm.h, 0u);
        service.h = Create(scm.h, "\"" + TestProgram() + "\" " + mode);
        ASSERT_NE(service.h, 0u) << LastError();
        if (restartOnFailure) {
            ASSERT_TRUE(ChangeServiceFailureActions(service.h, {0, {{kScActionRestart, 250}}}));
        }
    }
    // While the host runs, proceed is written first so a program held in slow-start can reach
    // running and accept a stop. Stop is then sent every 10 ms for at most 5 s until the host has
    // gone.
    void TearDown() override
    {
        if (service.h != 0 && HostRunning(kName)) {
            std::ofstream(platform::RootDirectory() + "/proceed").put('x');
            ServiceStatus s;
            for (int i = 0; i < 500 && HostRunning(kName); ++i) {
                ControlService(service.h, kControlStop, s);
                usleep(10000);
            }
        }
    }
    // Declared before the handles, so the handles are closed before the temporary root is removed.
    TempRoot root;
    Handle scm;
    Handle service;
};

} // namespace

TEST(ServiceRecords, create_writes_the_record_and_refuses_a_second_one)
{
    TempRoot root;
    // ServicesActive is accepted as a database name; the rights cover create and connect only.
    Handle scm(OpenSCManager(nullptr, "ServicesActive", kScManagerCreateService | kScManagerConnect));
    ASSERT_NE(scm.h, 0u);
    {
        // The settings readers make the Parameters key before any install.
        reg::Key params;
        // The key is made by hand under the service's path, yet OpenService must still report the
        // service missing: a Parameters key alone is not a record.
        ASSERT_EQ(reg::Key::Create(reg::Hive::LocalMachine, ServiceKeyPath(kName) + "\\Parameters",
                                   reg::kKeyAllAccess, params),
                  reg::kSuccess);
        Handle none(OpenService(scm.h, kName.c_str(), kServiceQueryStatus));
        EXPECT_EQ(none.h, 0u);
        EXPECT_EQ(LastError(), kErrorServiceDoesNotExist);
    }
    Handle created(Create(scm.h, "/opt/x/Trevalo"));
    ASSERT_NE(created.h, 0u) << LastError();
    reg::Key record;
    ASSERT_EQ(reg::Key::Open(reg::Hive::LocalMachine, ServiceKeyPath(kName), reg::kKeyRead, record), reg::kSuccess);
    // error starts at 9, so reading 0 shows that ErrorControl was written with the ignore setting.
    uint32_t type = 0, start = 0, error = 9, valueType = 0;
    std::string image, display, account;
    EXPECT_EQ(record.GetDword("Type", type), reg::kSuccess);
    EXPECT_EQ(record.GetDword("Start", start), reg::kSuccess);
    EXPECT_EQ(record.GetDword("ErrorControl", error), reg::kSuccess);
    EXPECT_EQ(record.GetString("ImagePath", image), reg::kSuccess);
    // Only the value type of ImagePath is asked for; it must be the expandable string type.
    EXPECT_EQ(record.QueryValue("ImagePath", &valueType, nullptr, nullptr), reg::kSuccess);
    EXPECT_EQ(record.GetString("DisplayName", display), reg::kSuccess);
    EXPECT_EQ(record.GetString("ObjectName", account), reg::kSuccess);
    EXPECT_EQ(type, kServiceWin32OwnProcess);
    EXPECT_EQ(start, kServiceDemandStart);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(image, "/opt/x/Trevalo");
    EXPECT_EQ(valueType, reg::kRegExpandSz);
    EXPECT_EQ(display, "Test Service");
    // With no account given, ObjectName is LocalSystem.
    EXPECT_EQ(account, "LocalSystem");

    // Service names compare without regard to case, so testsvc clashes with TestSvc.
    Handle again(Create(scm.h, "/opt/x/Trevalo", "testsvc"));
    EXPECT_EQ(again.h, 0u);
    EXPECT_EQ(LastError(), kErrorServiceExists);
    // A new name whose display name matches an existing one, again ignoring case, gets the
    // duplicate-name error instead.
    Handle sameDisplay(Create(scm.h, "/opt/x/Other", "Other", "TEST SERVICE"));
    EXPECT_EQ(sameDisplay.h, 0u);
    EXPECT_EQ(LastError(), kErrorDuplicateServiceName);

    ServiceStatus s;
    ASSERT_TRUE(QueryServiceStatus(created.h, s));
    EXPECT_EQ(s.currentState, kServiceStopped);
    // A service that never ran reports the never-started code as its exit code.
    EXPECT_EQ(s.win32ExitCode, kErrorServiceNeverStarted);
    FailureActions fa;
    // A reset period of 0 and one restart after 250 ms are read back unchanged.
    ASSERT_TRUE(ChangeServiceFailureActions(created.h, {0, {{kScActionRestart, 250}}}));
    ASSERT_TRUE(QueryServiceFailureActions(created.h, fa));
    ASSERT_EQ(fa.actions.size(), 1u);
    EXPECT_EQ(fa.actions[0].type, kScActionRestart);
    EXPECT_EQ(fa.actions[0].delayMs, 250u);

    // The service is not running, so deletion removes the record at once.
    ASSERT_TRUE(DeleteService(created.h));
    EXPECT_EQ(reg::Key::Open(reg::Hive::LocalMachine, ServiceKeyPath(kName), reg::kKeyRead, record),
              reg::kFileNotFound);
    // The handle stays open after deletion but now only gets the marked-for-delete error.
    EXPECT_FALSE(DeleteService(created.h));
    EXPECT_EQ(LastError(), kErrorServiceMarkedForDelete);
    Handle gone(OpenService(scm.h, kName.c_str(), kServiceAllAccess));
    EXPECT_EQ(gone.h, 0u);
    EXPECT_EQ(LastError(), kErrorServiceDoesNotExist);
}

TEST(ServiceRecords, rights_names_and_machines_are_checked)
{
    TempRoot root;
    // Any other machine name fails with the remote-unavailable code, and ServicesFailed is not a
    // known database.
    EXPECT_EQ(OpenSCManager("OTHERPC", nullptr, kScManagerConnect), 0u);
    EXPECT_EQ(LastError(), kErrorRemoteUnavailable);
    EXPECT_EQ(OpenSCManager(nullptr, "ServicesFailed", kScManagerConnect), 0u);
    EXPECT_EQ(LastError(), kErrorDatabaseDoesNotExist);

    Handle connectOnly(OpenSCManager(nullptr, nullptr, kScManagerConnect));
    ASSERT_NE(connectOnly.h, 0u);
    // A connect-only manager handle cannot create.
    EXPECT_EQ(Create(connectOnly.h, "/bin/true"), 0u);
    EXPECT_EQ(LastError(), kErrorAccessDenied);

    Handle scm(OpenSCManager(nullptr, nullptr, kScManagerAllAccess));
    // An empty name, separators of either kind, ".." and a line break are each refused as invalid
    // names.
    for (const char* bad : {"", "a/b", "a\\b", "..", "x\ny"}) {
        EXPECT_EQ(Create(scm.h, "/bin/true", bad), 0u) << bad;
        EXPECT_EQ(LastError(), kErrorInvalidName) << bad;
    }
    Handle created(Create(scm.h, "/bin/true"));
    ASSERT_NE(created.h, 0u);
    // Opened in upper case; ServiceNameOf gives back the spelling stored with the record.
    Handle queryOnly(OpenService(scm.h, "TESTSVC", kServiceQueryStatus));
    ASSERT_NE(queryOnly.h, 0u);
    EXPECT_EQ(ServiceNameOf(queryOnly.h), kName); // the record's own spelling
    ServiceStatus s;
    // Every call runs inside the initializer with a query-only handle and each must fail. The
    // error code is then checked on a second delete alone.
    struct {
        bool ok;
        const char* what;
    } refusals[] = {
        {DeleteService(queryOnly.h), "delete"},
        {StartService(queryOnly.h, 0, nullptr), "start"},
        {ControlService(queryOnly.h, kControlStop, s), "stop"},
        {ControlService(queryOnly.h, 200, s), "user control"},
        {ChangeServiceFailureActions(queryOnly.h, {}), "failure actions"},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(r.ok) << r.what;
    }
    EXPECT_FALSE(DeleteService(queryOnly.h));
    EXPECT_EQ(LastError(), kErrorAccessDenied);
    // Codes 0 and 256 are refused as bad parameters even though the service is stopped, so the
    // range check comes before the state check.
    EXPECT_FALSE(ControlService(created.h, 0, s));
    EXPECT_EQ(LastError(), kErrorInvalidParameter);
    EXPECT_FALSE(ControlService(created.h, 256, s));
    EXPECT_EQ(LastError(), kErrorInvalidParameter);
    // A valid stop on a stopped service gets not-active.
    EXPECT_FALSE(ControlService(created.h, kControlStop, s));
    EXPECT_EQ(LastError(), kErrorServiceNotActive);
}

TEST(ServiceRecords, command_lines_and_failure_actions_are_read_back_safely)
{
    // Quotes group words and are dropped, and runs of spaces and tabs separate words. An empty
    // quoted program name gives no words at all, not an empty first word.
    struct {
        const char* line;
        std::vector<std::string> words;
    } lines[] = {
        {"/opt/t/Trevalo", {"/opt/t/Trevalo"}},
        {"\"/opt/my dir/Trevalo\" -x  y", {"/opt/my dir/Trevalo", "-x", "y"}},
        {"  /bin/prog a\t\"b c\"", {"/bin/prog", "a", "b c"}},
        {"", {}},
        {"\"\" arg", {}},
    };
    for (const auto& c : lines)
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;

    // A reset period of one day and two actions; the encoding is 20 bytes plus 8 per action.
    const FailureActions two {86400, {{kScActionRestart, 250}, {kScActionNone, 0}}};
    std::vector<uint8_t> data = EncodeFailureActions(two);
    ASSERT_EQ(data.size(), 20u + 16u);
    FailureActions back;
    ASSERT_TRUE(DecodeFailureActions(data, back));
    EXPECT_EQ(back.resetPeriodSec, 86400u);
    ASSERT_EQ(back.actions.size(), 2u);
    EXPECT_EQ(back.actions[0].delayMs, 250u);
    // A count that claims more actions than the data holds is refused.
    data.resize(data.size() - 1);
    EXPECT_FALSE(DecodeFailureActions(data, back));
    // 19 bytes fall below the 20-byte header and are refused as well.
    EXPECT_FALSE(DecodeFailureActions(std::vector<uint8_t>(19, 0), back));
}

TEST(ServiceHost, controls_are_checked_against_state_and_accept_mask)
{
    // This is the accept mask the test program reports in run mode: stop, shutdown and power
    // events.
    const uint32_t mask69 = kAcceptStop | kAcceptShutdown | kAcceptPowerEvent;
    // Stopped gives not-active whatever the mask, and a pending state refuses every control, even
    // 200. When running, stop, pause and power events each need their accept bit. Interrogate,
    // shutdown and device events pass with mask69. Codes 128 and 255 pass with no bits at all,
    // while 6 and 100 are refused.
    struct {
        uint32_t state, accepted, control, expected;
    } cases[] = {
        {kServiceStopped, mask69, kControlStop, kErrorServiceNotActive},
        {kServiceStartPending, 0, kControlStop, kErrorServiceCannotAcceptCtrl},
        {kServiceStopPending, 0, 200, kErrorServiceCannotAcceptCtrl},
        {kServiceRunning, mask69, kControlStop, 0},
        {kServiceRunning, 0, kControlStop, kErrorInvalidServiceControl},
        {kServiceRunning, mask69, kControlPause, kErrorInvalidServiceControl},
        {kServiceRunning, mask69, kControlInterrogate, 0},
        {kServiceRunning, mask69, kControlShutdown, 0},
        {kServiceRunning, mask69, kControlDeviceEvent, 0},
        {kServiceRunning, mask69, kControlPowerEvent, 0},
        {kServiceRunning, kAcceptStop, kControlPowerEvent, kErrorInvalidServiceControl},
        {kServiceRunning, mask69, 128, 0},
        {kServiceRunning, 0, 255, 0},
        {kServiceRunning, mask69, 6, kErrorInvalidServiceControl},
        {kServiceRunning, mask69, 100, kErrorInvalidServiceControl},
    };
    for (const auto& c : cases) {
        ServiceStatus s;
        s.currentState = c.state;
        s.controlsAccepted = c.accepted;
        EXPECT_EQ(CheckControl(s, c.control), c.expected) << "state " << c.state << " control " << c.control;
    }
}

TEST_F(ServiceFixture, start_control_and_stop_reach_the_program_through_its_host)
{
    // In run mode the program reports running with mask69's controls and logs each control it
    // gets.
    Install("run");
    const char* args[] = {"one", "two"};
    // Two start arguments are passed; a second start while the first is live gets already-running.
    ASSERT_TRUE(StartService(service.h, 2, args)) << LastError();
    EXPECT_FALSE(StartService(service.h, 0, nullptr));
    EXPECT_EQ(LastError(), kErrorServiceAlreadyRunning);
    ServiceStatus s;
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning, &s));
    EXPECT_EQ(s.controlsAccepted, kAcceptStop | kAcceptShutdown | kAcceptPowerEvent);

    ASSERT_TRUE(ControlService(service.h, 200, s)) << LastError();
    // The device event type is logged as its number, 32772, with no data.
    ASSERT_TRUE(ControlService(service.h, kControlDeviceEvent, s, kDbtDeviceRemoveComplete));
    const char data[] = "payload";
    // data includes its terminating zero, 8 bytes in all, and the log shows it as the text
    // payload.
    ASSERT_TRUE(ControlService(service.h, kControlPowerEvent, s, kPbtApmResumeAutomatic, data, sizeof data));
    // Pause is not in the accept mask and is refused before the program sees it, so it is missing
    // from the log.
    EXPECT_FALSE(ControlService(service.h, kControlPause, s));
    EXPECT_EQ(LastError(), kErrorInvalidServiceControl);
    // Stop answers at once with STOP_PENDING; the stopped state and exit code 0 come after the
    // program ends.
    ASSERT_TRUE(ControlService(service.h, kControlStop, s));
    EXPECT_EQ(s.currentState, kServiceStopPending);
    ASSERT_TRUE(WaitForState(service.h, kServiceStopped, &s));
    EXPECT_EQ(s.win32ExitCode, 0u);
    // Each accepted control reached the handler in order, ending with the stop as "1 0 -".
    EXPECT_EQ(FileLines("controls.log"),
              (std::vector<std::string> {"200 0 -", "11 32772 -", "13 18 payload", "1 0 -"}));
    // The program started once.
    EXPECT_EQ(FileLines("starts.log").size(), 1u);
    EXPECT_FALSE(ControlService(service.h, kControlStop, s));
    EXPECT_EQ(LastError(), kErrorServiceNotActive);
}

TEST_F(ServiceFixture, stop_is_refused_while_the_service_is_start_pending)
{
    // slow-start holds the program in START_PENDING, accepting nothing, until the proceed file
    // appears.
    Install("slow-start");
    ASSERT_TRUE(StartService(service.h, 0, nullptr)) << LastError();
    ServiceStatus s;
    ASSERT_TRUE(QueryServiceStatus(service.h, s));
    EXPECT_EQ(s.currentState, kServiceStartPending);
    EXPECT_EQ(s.controlsAccepted, 0u);
    EXPECT_FALSE(ControlService(service.h, kControlStop, s));
    EXPECT_EQ(LastError(), kErrorServiceCannotAcceptCtrl);
    // After proceed the program reaches running, and then stop is accepted.
    std::ofstream(platform::RootDirectory() + "/proceed").put('x');
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning));
    ASSERT_TRUE(ControlService(service.h, kControlStop, s)) << LastError();
    ASSERT_TRUE(WaitForState(service.h, kServiceStopped));
}

TEST_F(ServiceFixture, a_program_that_fails_is_restarted_once_as_the_failure_action_says)
{
    // crash-once fails on its first run only; the restart action starts it a second time, and that
    // run goes on normally.
    Install("crash-once", true);
    ASSERT_TRUE(StartService(service.h, 0, nullptr)) << LastError();
    // Waits up to 20 s for the second start, so the running state checked next belongs to the
    // restarted program.
    for (int i = 0; i < 2000 && FileLines("starts.log").size() < 2; ++i)
        usleep(10000);
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning));
    EXPECT_EQ(FileLines("starts.log").size(), 2u);
    ServiceStatus s;
    ASSERT_TRUE(ControlService(service.h, kControlStop, s));
    ASSERT_TRUE(WaitForState(service.h, kServiceStopped, &s));
    EXPECT_EQ(s.win32ExitCode, 0u);
}

TEST_F(ServiceFixture, a_program_that_keeps_failing_is_restarted_only_once)
{
    // crash-always fails on every run. One restart is made, and the second failure leaves the
    // service stopped with the process-aborted code.
    Install("crash-always", true);
    ASSERT_TRUE(StartService(service.h, 0, nullptr)) << LastError();
    ServiceStatus s;
    // The host ends once no restart is left; waiting for that first makes the stopped state final.
    for (int i = 0; i < 2000 && HostRunning(kName); ++i)
        usleep(10000);
    ASSERT_TRUE(WaitForState(service.h, kServiceStopped, &s));
    EXPECT_EQ(s.win32ExitCode, kErrorProcessAborted);
    EXPECT_EQ(FileLines("starts.log").size(), 2u);
}

TEST_F(ServiceFixture, without_failure_actions_a_failed_program_stays_stopped)
{
    // Without failure actions there is no restart: one start line, then stopped with
    // process-aborted.
    Install("crash-always");
    ASSERT_TRUE(StartService(service.h, 0, nullptr)) << LastError();
    for (int i = 0; i < 2000 && HostRunning(kName); ++i)
        usleep(10000);
    ServiceStatus s;
    ASSERT_TRUE(WaitForState(service.h, kServiceStopped, &s));
    EXPECT_EQ(s.win32ExitCode, kErrorProcessAborted);
    EXPECT_EQ(FileLines("starts.log").size(), 1u);
}

TEST_F(ServiceFixture, events_posted_inside_the_program_reach_its_handler)
{
    // post mode posts an event to its own handler once running; the test waits up to 20 s for its
    // log line.
    Install("post");
    ASSERT_TRUE(StartService(service.h, 0, nullptr)) << LastError();
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning));
    for (int i = 0; i < 2000 && FileLines("controls.log").empty(); ++i)
        usleep(10000);
    // Event type 32768, with the posted text as data.
    EXPECT_EQ(FileLines("controls.log"), (std::vector<std::string> {"11 32768 \\\\?\\hid#vid_0db5&pid_0139"}));
}

TEST_F(ServiceFixture, an_event_posted_before_the_handler_is_registered_waits_for_it)
{
    // post-early posts control 200 with event type 7 before registering its handler; the log line
    // shows it was delivered once the handler existed.
    Install("post-early");
    ASSERT_TRUE(StartService(service.h, 0, nullptr)) << LastError();
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning));
    for (int i = 0; i < 2000 && FileLines("controls.log").empty(); ++i)
        usleep(10000);
    EXPECT_EQ(FileLines("controls.log"), (std::vector<std::string> {"200 7 -"}));
}

TEST_F(ServiceFixture, deleting_a_running_service_removes_it_when_it_stops)
{
    Install("run");
    ASSERT_TRUE(StartService(service.h, 0, nullptr));
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning));
    // The service runs, so DeleteService only marks the record: DeleteFlag becomes 1 and the
    // record stays.
    ASSERT_TRUE(DeleteService(service.h));
    reg::Key record;
    uint32_t flag = 0;
    ASSERT_EQ(reg::Key::Open(reg::Hive::LocalMachine, ServiceKeyPath(kName), reg::kKeyRead, record), reg::kSuccess);
    EXPECT_EQ(record.GetDword("DeleteFlag", flag), reg::kSuccess);
    EXPECT_EQ(flag, 1u);
    record.Close();
    // While the record is marked, its name cannot be used again and a second delete gets the same
    // error.
    EXPECT_EQ(Create(scm.h, "/bin/true"), 0u);
    EXPECT_EQ(LastError(), kErrorServiceMarkedForDelete);
    EXPECT_FALSE(DeleteService(service.h));
    EXPECT_EQ(LastError(), kErrorServiceMarkedForDelete);
    ServiceStatus s;
    // Stopping lets the deletion finish. After the host ends, the record is polled for up to 2 s
    // until it can no longer be opened.
    ASSERT_TRUE(ControlService(service.h, kControlStop, s));
    for (int i = 0; i < 2000 && HostRunning(kName); ++i)
        usleep(10000);
    for (int i = 0; i < 200 && reg::Key::Open(reg::Hive::LocalMachine, ServiceKeyPath(kName), reg::kKeyRead,
                                              record) == reg::kSuccess; ++i) {
        record.Close();
        usleep(10000);
    }
    EXPECT_EQ(reg::Key::Open(reg::Hive::LocalMachine, ServiceKeyPath(kName), reg::kKeyRead, record),
              reg::kFileNotFound);
}

TEST(ServiceDispatcher, a_program_started_without_a_host_cannot_connect)
{
    TempRoot root;
    // Without NOTIFY_SOCKET the program looks for a host, finds none and exits with 1063, seen
    // here as 1063 & 0xff.
    unsetenv("NOTIFY_SOCKET");
    std::string out;
    EXPECT_EQ(RunProgram({TestProgram(), "run"}, out), 1063 & 0xff);
    EXPECT_EQ(out, "dispatcher failed 1063\n");
    // The test process has no dispatcher either, so posting a control fails with not-active.
    EXPECT_FALSE(PostServiceControl(kControlStop, 0));
    EXPECT_EQ(LastError(), kErrorServiceNotActive);
}

TEST(Svcctl, create_start_query_control_stop_and_delete_print_as_sc_does)
{
    TempRoot root;
    const std::string svcctl = platform::testing::BinDirectory() + "/svcctl";
    std::string out;
    // Exit codes are compared modulo 256, since a process exit status holds only 8 bits.
    EXPECT_EQ(RunProgram({svcctl, "query", "TestSvc"}, out), 1060 & 0xff);
    EXPECT_EQ(out, "[SC] OpenService FAILED 1060:\n\nThe specified service does not exist as an installed "
                   "service.\n\n");
    // Options are given as separate "key=" and value words, as sc takes them; the binPath value
    // keeps the program quoted.
    ASSERT_EQ(RunProgram({svcctl, "create", "TestSvc", "binPath=", "\"" + TestProgram() + "\" run", "DisplayName=",
                   "Test Service", "start=", "auto", "type=", "own"},
                  out),
              0);
    EXPECT_EQ(out, "[SC] CreateService SUCCESS\n");
    // A second create with the same name fails with 1073.
    EXPECT_EQ(RunProgram({svcctl, "create", "TestSvc", "binPath=", "/bin/true"}, out), 1073 & 0xff);
    EXPECT_EQ(out, "[SC] CreateService FAILED 1073:\n\nThe specified service already exists.\n\n");

    ASSERT_EQ(RunProgram({svcctl, "start", "TestSvc"}, out), 0) << out;
    Handle scm(OpenSCManager(nullptr, nullptr, kScManagerConnect));
    Handle service(OpenService(scm.h, "TestSvc", kServiceQueryStatus | kServiceStop));
    // Stops the service when the test leaves it running.
    struct Stopper {
        ScHandle h;
        // Declared after service, so this destructor runs before that handle is closed and can
        // still send stop through it.
        ~Stopper()
        {
            ServiceStatus s;
            for (int i = 0; i < 500 && HostRunning(kName); ++i) {
                ControlService(h, kControlStop, s);
                usleep(10000);
            }
        }
    } stopper {service.h};
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning));
    ASSERT_EQ(RunProgram({svcctl, "query", "TestSvc"}, out), 0);
    // Type 10 is printed in hex, and the controls line appears because the service is not stopped.
    EXPECT_EQ(out, "\nSERVICE_NAME: TestSvc\n"
                   "        TYPE               : 10  WIN32_OWN_PROCESS\n"
                   "        STATE              : 4  RUNNING\n"
                   "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\n"
                   "        WIN32_EXIT_CODE    : 0  (0x0)\n"
                   "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
                   "        CHECKPOINT         : 0x0\n"
                   "        WAIT_HINT          : 0x0\n");
    // Control 11 with event type 0x8000, given in hex, reaches the program as 11 32768.
    ASSERT_EQ(RunProgram({svcctl, "control", "TestSvc", "11", "0x8000"}, out), 0) << out;
    // Control 2 is refused with 1052 and never reaches the program, as controls.log shows below.
    EXPECT_EQ(RunProgram({svcctl, "control", "TestSvc", "2"}, out), 1052 & 0xff);
    EXPECT_EQ(out, "[SC] ControlService FAILED 1052:\n\nThe requested control is not valid for this service.\n\n");
    ASSERT_EQ(RunProgram({svcctl, "stop", "TestSvc"}, out), 0) << out;
    // stop prints the status returned with the stop request, still STOP_PENDING.
    EXPECT_NE(out.find("STATE              : 3  STOP_PENDING\n"), std::string::npos) << out;
    ASSERT_TRUE(WaitForState(service.h, kServiceStopped));
    EXPECT_EQ(FileLines("controls.log"), (std::vector<std::string> {"11 32768 -", "1 0 -"}));
    ASSERT_EQ(RunProgram({svcctl, "delete", "TestSvc"}, out), 0);
    EXPECT_EQ(out, "[SC] DeleteService SUCCESS\n");
}

TEST(ServiceDispatcher, under_systemd_status_goes_to_notify_and_sigterm_stops_the_service)
{
    TempRoot root;
    // The test binds a datagram socket at this path and names it in NOTIFY_SOCKET, then reads each
    // notify message the program sends.
    const std::string path = root.Dir() + "/notify";
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    std::vector<std::string> env;
    // The program gets the test's own environment minus TARSEL_SERVICE_* and any NOTIFY_SOCKET, so
    // only the socket set here decides how it runs. 15 and 14 are the lengths of those two
    // prefixes.
    for (char** p = environ; *p != nullptr; ++p)
        if (std::strncmp(*p, "TARSEL_SERVICE_", 15) != 0 && std::strncmp(*p, "NOTIFY_SOCKET=", 14) != 0)
            env.emplace_back(*p);
    env.push_back("NOTIFY_SOCKET=" + path);
    std::vector<char*> ev;
    for (std::string& s : env)
        ev.push_back(s.data());
    ev.push_back(nullptr);
    std::string program = TestProgram();
    std::string mode = "run";
    char* av[] = {program.data(), mode.data(), nullptr};
    pid_t pid = -1;
    // The program is started directly, with no host.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, av, ev.data()), 0);
    // Ends the program by its pid when the test leaves it running.
    struct Reaper {
        // A reference, so clearing pid after a successful waitpid keeps the destructor from
        // killing a pid that may have been reused.
        pid_t& pid;
        ~Reaper()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                int status = 0;
                waitpid(pid, &status, 0);
            }
        }
    } reaper {pid};

    // Each message within a bound of 20 s.
    auto next = [fd]() {
        // A time-out returns "(nothing)", so a missing message fails the comparison with readable
        // text.
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            return std::string("(nothing)");
        char buf[512];
        // Each datagram is one notify message; up to 512 bytes are read.
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    };
    // The order follows the program's status reports through SystemdNotifyText: start pending,
    // running, then stop pending and stopped.
    EXPECT_EQ(next(), "STATUS=Starting\n");
    EXPECT_EQ(next(), "READY=1\nSTATUS=Running\n");
    // SIGTERM acts as a stop: the handler logs "1 0 -" and the program exits with 0.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(next(), "STOPPING=1\nSTATUS=Stopping\n");
    EXPECT_EQ(next(), "STATUS=Stopped (exit code 0)\n");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(fd);
    EXPECT_EQ(FileLines("controls.log"), (std::vector<std::string> {"1 0 -"}));
}

TEST(ServiceProtocol, packets_of_the_wrong_size_kind_or_bounds_are_refused)
{
    int sv[2];
    // SOCK_SEQPACKET keeps message bounds, so a short send arrives as a short packet.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    protocol::Packet good;
    good.kind = protocol::kControl;
    good.control = 200;
    good.dataSize = 3;
    std::memcpy(good.data, "abc", 3);
    // Each case either changes one field of a valid control packet or sends it one byte short;
    // only the whole, unchanged packet is accepted.
    struct {
        const char* what;
        protocol::Packet packet;
        size_t size;
        int expected;
    } cases[] = {
        {"a whole control", good, sizeof good, 1},
        {"one byte short", good, sizeof good - 1, -1},
        {"unknown kind", [&] { auto p = good; p.kind = 99; return p; }(), sizeof good, -1},
        {"kind zero", [&] { auto p = good; p.kind = 0; return p; }(), sizeof good, -1},
        {"data size past the buffer", [&] { auto p = good; p.dataSize = kMaxEventData + 1; return p; }(),
         sizeof good, -1},
        {"name without its zero", [&] { auto p = good; std::memset(p.name, 'x', sizeof p.name); return p; }(),
         sizeof good, -1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(send(sv[0], &c.packet, c.size, 0), static_cast<ssize_t>(c.size)) << c.what;
        protocol::Packet got;
        EXPECT_EQ(protocol::Receive(sv[1], got, 1000), c.expected) << c.what;
        if (c.expected == 1) {
            EXPECT_EQ(got.control, 200u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data), got.dataSize), "abc");
        }
    }
    // A longer datagram is refused too.
    std::vector<uint8_t> big(sizeof good + 8, 0);
    std::memcpy(big.data(), &good, sizeof good);
    ASSERT_EQ(send(sv[0], big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
    protocol::Packet got;
    // Receive reads one byte more than a packet, so the longer datagram is seen and refused. Its
    // excess goes with it, so a zero time-out then finds nothing waiting.
    EXPECT_EQ(protocol::Receive(sv[1], got, 1000), -1);
    EXPECT_EQ(protocol::Receive(sv[1], got, 0), 0);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(ServiceFixture, only_the_started_program_may_report_status)
{
    Install("run");
    ASSERT_TRUE(StartService(service.h, 0, nullptr)) << LastError();
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning));
    // Another process on the host's socket claims the service stopped.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The host listens on the service's runtime socket, and another process can connect to it.
    const std::string path = RuntimePath(kName, ".sock");
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    protocol::Packet forged;
    forged.kind = protocol::kStatus;
    forged.status.currentState = kServiceStopped;
    // A status from a process other than the started program is dropped: the host closes the
    // connection without a reply, which Receive sees as -1.
    ASSERT_TRUE(protocol::Send(fd, forged));
    protocol::Packet reply;
    EXPECT_EQ(protocol::Receive(fd, reply, 20000), -1); // dropped without an answer
    close(fd);
    ServiceStatus s;
    ASSERT_TRUE(QueryServiceStatus(service.h, s));
    EXPECT_EQ(s.currentState, kServiceRunning);
    // Interrogate asks the program itself, and it still reports running.
    ASSERT_TRUE(ControlService(service.h, kControlInterrogate, s));
    EXPECT_EQ(s.currentState, kServiceRunning);
}

TEST_F(ServiceFixture, an_answer_goes_to_the_control_it_belongs_to)
{
    Install("run");
    ASSERT_TRUE(StartService(service.h, 0, nullptr)) << LastError();
    ASSERT_TRUE(WaitForState(service.h, kServiceRunning));
    ServiceStatus s;
    // In run mode control 250 is slow and its handler fails with 1234, which reaches the caller as
    // the error.
    EXPECT_FALSE(ControlService(service.h, 250, s));
    EXPECT_EQ(LastError(), 1234u);

    // A controller sends the slow control and goes away before its answer.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string path = RuntimePath(kName, ".sock");
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    protocol::Packet slow;
    slow.kind = protocol::kControl;
    slow.control = 250;
    // The controller closes after 50 ms, before the slow answer; the control is still delivered
    // and the program logs it.
    ASSERT_TRUE(protocol::Send(fd, slow));
    usleep(50000);
    close(fd);
    // The next control gets its own answer, not the one left over.
    EXPECT_TRUE(ControlService(service.h, 200, s)) << LastError();
    EXPECT_EQ(FileLines("controls.log"), (std::vector<std::string> {"250 0 -", "250 0 -", "200 0 -"}));
}
