// The tests' own pcscd beside the machine's: its socket in a run directory
// of the test process's own, which the client library is pointed at, and the
// machine's /run/pcscd left as it was.
#include "PcscdFixture.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace pcscd_testing;

namespace {

constexpr const char* kMachineSocket = "/run/pcscd/pcscd.comm";
constexpr const char* kMachinePidFile = "/run/pcscd/pcscd.pid";

// What is at a path: "absent", or its device, inode and type.
std::string State(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return "absent";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mode & S_IFMT);
}

} // namespace

TEST(PcscdFixture, the_daemon_serves_the_process_own_socket_and_leaves_the_machines_run_directory_alone)
{
    const std::string skip = SkipReason();
    if (!skip.empty())
        GTEST_SKIP() << skip;
    ASSERT_EQ(MissingPrograms(), "") << "./dev setup installs pcscd and vsmartcard-vpcd";
    ASSERT_FALSE(PrivateSocket().empty());
    const char* named = std::getenv("PCSCLITE_CSOCK_NAME");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named, PrivateSocket());

    const std::string socketBefore = State(kMachineSocket);
    const std::string pidFileBefore = State(kMachinePidFile);
    platform::testing::TempRoot root;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first daemon" : "a second daemon of the same process");
        PcscdFixture daemon(root.Dir(), platform::testing::BinDirectory());
        ASSERT_EQ(daemon.Start(), "");
        ASSERT_TRUE(daemon.StartChip()) << daemon.Log();
        EXPECT_EQ(ListedReaders(), (std::vector<std::string> {kReaderName, kSecondReaderName}));
        struct stat st {};
        ASSERT_EQ(stat(PrivateSocket().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(State(kMachineSocket), socketBefore);
        EXPECT_EQ(State(kMachinePidFile), pidFileBefore);
        daemon.StopDaemon();
        EXPECT_FALSE(CardPresent(kReaderName));
    }
    EXPECT_EQ(State(kMachineSocket), socketBefore);
    EXPECT_EQ(State(kMachinePidFile), pidFileBefore);
}
