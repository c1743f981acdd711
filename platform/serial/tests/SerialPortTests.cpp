// The serial port over a tty linked as ports/COMn: opening, exclusivity,
// data, and the lines of a tty that has none.
#include "TempRoot.h"
#include "serial/SerialPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using namespace platform::serial;

class SerialPortTest : public ::testing::Test {
protected:
    platform::testing::TempRoot root;
    int master = -1;

    // Links ports/<name> to the slave of a new pty.
    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        ASSERT_EQ(symlink(ptsname(master), (root.Dir() + "/ports/COM3").c_str()), 0);
    }
    void TearDown() override { close(master); }

    std::string ReadMaster(size_t count)
    {
        std::string out;
        char buf[256];
        while (out.size() < count) {
            pollfd p {master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                break;
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
};

TEST_F(SerialPortTest, second_open_of_a_port_is_refused_until_the_first_closes)
{
    SerialPort first, second;
    ASSERT_EQ(first.Open("com3"), kOk);
    EXPECT_EQ(first.Name(), "COM3");
    EXPECT_EQ(second.Open("\\\\.\\COM3"), kAccessDenied);
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_EQ(second.Open("\\\\.\\COM3"), kOk);
}

TEST_F(SerialPortTest, missing_and_malformed_names_fail_with_their_codes)
{
    SerialPort port;
    EXPECT_EQ(port.Open("COM4"), kFileNotFound);
    EXPECT_EQ(port.Open("COM3/.."), kInvalidName);
    EXPECT_EQ(port.Open("ports"), kInvalidName);
    // A link to something that is not a tty is not a port.
    const std::string file = root.Dir() + "/plain";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(symlink(file.c_str(), (root.Dir() + "/ports/COM5").c_str()), 0);
    EXPECT_EQ(port.Open("COM5"), kGenFailure);
    // A dangling link is a port that is not there.
    ASSERT_EQ(symlink("/dev/pts/999999", (root.Dir() + "/ports/COM6").c_str()), 0);
    EXPECT_EQ(port.Open("COM6"), kFileNotFound);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, bytes_pass_unchanged_both_ways)
{
    SerialPort port;
    ASSERT_EQ(port.Open("COM3"), kOk);
    ASSERT_EQ(port.Configure("baud=9600 parity=N data=8 stop=1"), kOk);
    // CR, LF, DEL and control bytes pass untranslated and unechoed.
    const std::string out("\x02\r\n\x7f\x03\x00\x11\x13\xff", 9);
    ASSERT_EQ(port.WriteAll(out.data(), out.size(), 2000), kOk);
    EXPECT_EQ(ReadMaster(out.size()), out);
    const std::string in("\r\n\x04\x1a\x00", 5);
    ASSERT_EQ(write(master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    std::string got;
    char buf[64];
    while (got.size() < in.size()) {
        size_t n = 0;
        ASSERT_EQ(port.Read(buf, sizeof buf, n, 2000), kOk);
        got.append(buf, n);
    }
    EXPECT_EQ(got, in);
    size_t n = 0;
    EXPECT_EQ(port.Read(buf, sizeof buf, n, 0), kSemTimeout);
    EXPECT_EQ(n, 0u);
}

TEST_F(SerialPortTest, bytes_waiting_before_the_open_are_dropped)
{
    {
        SerialPort port;
        ASSERT_EQ(port.Open("COM3"), kOk); // raw, so the stale bytes stay as bytes
    }
    ASSERT_EQ(write(master, "stale", 5), 5);
    SerialPort port;
    ASSERT_EQ(port.Open("COM3"), kOk);
    char buf[16];
    size_t n = 0;
    EXPECT_EQ(port.Read(buf, sizeof buf, n, 50), kSemTimeout);
}

TEST_F(SerialPortTest, configure_refuses_bad_descriptions_and_closed_ports)
{
    SerialPort port;
    EXPECT_EQ(port.Configure("baud=9600"), kInvalidHandle);
    ASSERT_EQ(port.Open("COM3"), kOk);
    EXPECT_EQ(port.Configure("baud=9600 parity=Q"), kInvalidParameter);
    EXPECT_EQ(port.Configure("baud=9600 data=8 stop=1.5"), kInvalidParameter);
    ASSERT_EQ(port.Configure("baud=38400 parity=N data=8 stop=2"), kOk);
    PortSettings s;
    ASSERT_TRUE(port.GetSettings(s));
    EXPECT_EQ(s, (PortSettings {38400, 'N', 8, kTwoStopBits}));
}

TEST_F(SerialPortTest, lines_of_a_pty_nobody_serves_cannot_be_set)
{
    SerialPort port;
    EXPECT_FALSE(port.SetRts(true)); // closed
    ASSERT_EQ(port.Open("COM3"), kOk);
    // No vcomd in this root: a pty's lines have nowhere to go.
    EXPECT_FALSE(port.SetRts(true));
    uint32_t status = 0;
    EXPECT_FALSE(port.GetModemStatus(status));
}

} // namespace
