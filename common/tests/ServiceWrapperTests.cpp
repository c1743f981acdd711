/*
 * Exercises the service manager, service handle and event log wrappers inside a temporary root
 * that each test creates first. The service tests install the Trevalo service and read its record
 * back through the reg::Key wrapper. They also check the code each wrapper keeps in LastError
 * after a refused call. The event log test installs a message table and reports through a
 * registered source. It then reads the log file back and compares each line after its first tab.
 */
#include "CEventLogSource.h"
#include "CSCManager.h"
#include "CServiceHandle.h"
#include "TempRoot.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform::scm;
using platform::testing::TempRoot;
namespace reg = platform::reg;

namespace {

// Reads the event log back as lines without their leading time field. A line with no tab stays
// whole, because find returns npos and npos plus one wraps to zero.
std::vector<std::string> EventLines()
{
    std::ifstream in(platform::EventLogPath());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line.substr(line.find('\t') + 1)); // without the time
    return out;
}

// The same call serves the first install and the duplicate attempt below, so the two differ only
// in the handle they fill.
bool Install(const CSCManager& scm, CServiceHandle& service)
{
    return service.Create(scm, "Trevalo", "Tarsel Serial Ports", kServiceChangeConfig | kServiceQueryStatus,
                          0x110, kServiceAutoStart, kServiceErrorIgnore, "/opt/t/Trevalo", nullptr, nullptr,
                          nullptr, nullptr, nullptr);
}

} // namespace

TEST(ServiceWrappers, create_open_restart_on_failure_and_delete)
{
    TempRoot root;
    CSCManager scm;
    ASSERT_TRUE(scm.Open(nullptr, kScManagerCreateService | kScManagerConnect | kScManagerLock));
    CServiceHandle service;
    ASSERT_TRUE(Install(scm, service));
    CServiceHandle second;
    // A second create under the same name must fail with kErrorServiceExists and leave that handle
    // closed.
    EXPECT_FALSE(Install(scm, second));
    EXPECT_EQ(second.LastError(), kErrorServiceExists);
    EXPECT_FALSE(second.IsOpen());

    // The failure actions are stored as one binary value under the service's key. Decoding it
    // shows that SetRestartOnFailure wrote one restart after 250 ms and no reset period.
    ASSERT_TRUE(service.SetRestartOnFailure());
    reg::Key record;
    ASSERT_EQ(reg::Key::Open(reg::Hive::LocalMachine, ServiceKeyPath("Trevalo"), reg::kKeyRead, record),
              reg::kSuccess);
    std::vector<uint8_t> data;
    ASSERT_EQ(record.GetBinary("FailureActions", data), reg::kSuccess);
    FailureActions actions;
    ASSERT_TRUE(DecodeFailureActions(data, actions));
    EXPECT_EQ(actions.resetPeriodSec, 0u);
    ASSERT_EQ(actions.actions.size(), 1u);
    EXPECT_EQ(actions.actions[0].type, kScActionRestart);
    EXPECT_EQ(actions.actions[0].delayMs, 250u);
    record.Close();

    // Stop and start need rights the creating handle lacks; a stopped service
    // refuses stop.
    EXPECT_FALSE(service.Stop());
    EXPECT_EQ(service.LastError(), kErrorAccessDenied);
    CServiceHandle control;
    // TREVALO finds the service installed as Trevalo, so the name matches without regard to case.
    // The calls below show that this access grants stop but not start.
    ASSERT_TRUE(control.Open(scm, "TREVALO", 0x10024));
    EXPECT_FALSE(control.Stop());
    EXPECT_EQ(control.LastError(), kErrorServiceNotActive);
    EXPECT_FALSE(control.Start());
    EXPECT_EQ(control.LastError(), kErrorAccessDenied);

    // A failed open leaves no handle behind.
    EXPECT_FALSE(control.Open(scm, "Missing", 0x10024));
    EXPECT_EQ(control.LastError(), kErrorServiceDoesNotExist);
    EXPECT_FALSE(control.IsOpen());
    ASSERT_TRUE(control.Open(scm, "Trevalo", 0x10024));
    // Deleting removes the service's registry key at once, so opening the key afterwards reports
    // kFileNotFound.
    ASSERT_TRUE(control.Delete());
    EXPECT_EQ(reg::Key::Open(reg::Hive::LocalMachine, ServiceKeyPath("Trevalo"), reg::kKeyRead, record),
              reg::kFileNotFound);

    // The manager lock is exclusive across manager handles. While scm holds it, another handle's
    // Lock fails with 1055, and after Unlock the same call succeeds.
    ASSERT_TRUE(scm.Lock());
    CSCManager other;
    ASSERT_TRUE(other.Open(nullptr, kScManagerLock));
    EXPECT_FALSE(other.Lock());
    EXPECT_EQ(other.LastError(), 1055u);
    EXPECT_TRUE(scm.Unlock());
    EXPECT_TRUE(other.Lock());
}

TEST(ServiceWrappers, manager_on_another_machine_is_unavailable)
{
    TempRoot root;
    CSCManager scm;
    // A named machine makes Open fail with kErrorRemoteUnavailable. The manager left unopened then
    // makes a service Open fail with kErrorInvalidHandle.
    EXPECT_FALSE(scm.Open("FARAWAY", kScManagerConnect));
    EXPECT_EQ(scm.LastError(), kErrorRemoteUnavailable);
    CServiceHandle service;
    EXPECT_FALSE(service.Open(scm, "Trevalo", kServiceQueryStatus));
    EXPECT_EQ(service.LastError(), kErrorInvalidHandle);
}

TEST(EventLogSource, entries_carry_the_process_user_and_the_insertion_text)
{
    TempRoot root;
    static const platform::evlog::MessageEntry table[] = {
        {0xC0000008, "Failed to open the service, ErrorCode:%1.\r\n"},
        {0x4000000A, "%1\r\n"},
    };
    // The message table is process-wide, so it is cleared once the source is gone. The messages
    // end in CRLF, and the expected lines show them without it.
    platform::evlog::SetMessageTable(table, 2);
    const std::string user = CEventLogSource::CurrentUserName();
    ASSERT_FALSE(user.empty());
    {
        CEventLogSource source;
        // Before Register, a report fails with LastError 6 and adds no line, as the three expected
        // lines show.
        EXPECT_FALSE(source.ReportNumber(platform::evlog::kError, 0xC0000008, 1060));
        EXPECT_EQ(source.LastError(), 6u);
        ASSERT_TRUE(source.Register(nullptr, "Trevalo"));
        ASSERT_TRUE(source.ReportNumber(platform::evlog::kError, 0xC0000008, 1060));
        ASSERT_TRUE(source.ReportText(platform::evlog::kInformation, 0x4000000A, "6"));
        const char* strings[] = {"-5"};
        // The user name passed here does not reach the entry: every line carries CurrentUserName's
        // user.
        ASSERT_TRUE(source.Report(platform::evlog::kInformation, 0, 0x4000000A, "somebody", 1, 0, strings, nullptr));
    }
    platform::evlog::SetMessageTable(nullptr, 0);
    // Each expected line holds the type, the hex event id, the source, the user and the message,
    // with %1 replaced by the insertion text.
    EXPECT_EQ(EventLines(), (std::vector<std::string> {
                                "Error\t0xC0000008\tTrevalo\t" + user + "\tFailed to open the service, ErrorCode:1060.",
                                "Information\t0x4000000A\tTrevalo\t" + user + "\t6",
                                "Information\t0x4000000A\tTrevalo\t" + user + "\t-5",
                            }));
}
