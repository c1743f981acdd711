// chipsim over the virtual reader driver's TCP protocol: the test stands in
// for the driver, listens, and talks to the program it started.
#include "VpcdDriver.h"

#include "E2eSupport.h"
#include "TempRoot.h"
#include "usb/VirtualUsb.h"

#include <gtest/gtest.h>

using namespace chipsim;
using chipsim::testing::Driver;

namespace {

// Returns empty when the write fails or no answer comes within 5 s, so a silent program fails the
// comparisons instead of hanging the test.
Bytes Exchange(int fd, const Bytes& message)
{
    Bytes answer;
    if (!WriteMessage(fd, message) || !chipsim::testing::ReadMessageWithin(fd, answer))
        return {};
    return answer;
}

} // namespace

TEST(Chipsim, answers_power_atr_and_commands_over_tcp)
{
    Driver driver;
    // A port of 0 means the constructor could not bind, listen or read back the address.
    ASSERT_NE(driver.port, 0);
    ASSERT_TRUE(driver.Start({}));
    SocketFd link = driver.Accept();
    ASSERT_TRUE(link.valid());
    // Only written; no answer is read for it.
    ASSERT_TRUE(WriteMessage(link.get(), {0x01})); // power on
    EXPECT_EQ(Exchange(link.get(), {0x04}), Bytes({0x3B, 0x80, 0x80, 0x01, 0x01}));
    EXPECT_EQ(Exchange(link.get(), {0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01}),
              Bytes({0x90, 0x00}));
    // Only the length and the trailing status are checked; the eight bytes before the status are
    // not compared.
    const Bytes challenge = Exchange(link.get(), {0x00, 0x84, 0x00, 0x00, 0x08});
    ASSERT_EQ(challenge.size(), 10u);
    EXPECT_EQ(challenge[8], 0x90);
    EXPECT_EQ(challenge[9], 0x00);
    // A plain file read is refused before access control.
    EXPECT_EQ(Exchange(link.get(), {0x00, 0xA4, 0x02, 0x0C, 0x02, 0x01, 0x1E}), Bytes({0x69, 0x82}));
}

TEST(Chipsim, rejects_unknown_switches)
{
    Driver driver;
    ASSERT_TRUE(driver.Start({"--fault", "no-such-fault"}));
    int status = 0;
    // The child is reaped here and pid is reset to -1, so the Driver destructor neither signals it
    // nor waits for it again.
    ASSERT_EQ(waitpid(driver.pid, &status, 0), driver.pid);
    driver.pid = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(Chipsim, usb_pid_shows_the_chip_reader_while_it_runs)
{
    platform::testing::TempRoot root;
    Driver driver;
    ASSERT_TRUE(driver.Start({"--usb-pid", "0128"}));
    const auto present = [] {
        const std::vector<platform::usb::PresentDevice> devices = platform::usb::EnumeratePresentDevices();
        return devices.size() == 1 && devices[0].vendorId == 0x0DB5 && devices[0].productId == 0x0128;
    };
    // Polls for up to 20 s while the program starts.
    EXPECT_TRUE(e2e::WaitUntil(present, 20000));
    kill(driver.pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(driver.pid, &status, 0), driver.pid);
    driver.pid = -1;
    // SIGTERM is a clean stop: the program exits with 0, and the device is gone afterwards.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(platform::usb::EnumeratePresentDevices().empty());
}

TEST(Chipsim, usb_pid_takes_only_the_two_chip_readers)
{
    // A wrong value, a three-digit form, a 0x-prefixed form and an empty argument each make the
    // program exit with 2.
    for (const char* pid : {"0139", "138", "0x0138", ""}) {
        SCOPED_TRACE(pid);
        Driver driver;
        ASSERT_TRUE(driver.Start({"--usb-pid", pid}));
        int status = 0;
        ASSERT_EQ(waitpid(driver.pid, &status, 0), driver.pid);
        driver.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    }
}
