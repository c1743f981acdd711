// The boarding-gate reader's upgrade report: in process over the virtual HID
// bus, and from the program to a simulated reader.
#include "HidBgrLink.h"
#include "TestServiceRoot.h"

#include "RunProgram.h"
#include "TempRoot.h"
#include "hid/VirtualBus.h"
#include "process/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hid = platform::hid;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;
using qels::testing::WaitFor;

namespace {

// The report has `length` bytes, all zero except bytes 2, 3 and 4, which take the fixed values the
// link must send.
std::vector<uint8_t> UpgradeReport(size_t length)
{
    std::vector<uint8_t> r(length, 0);
    r[2] = 0x08;
    r[3] = 0xAA;
    r[4] = 0x55;
    return r;
}

// The instance is taken from the product id, so two readers plugged with different products count
// as separate devices. The input report is always 64 bytes, and the output length is the caller's.
hid::VirtualDescriptor Reader(uint16_t product, uint16_t out)
{
    hid::VirtualDescriptor d;
    d.instance = product;
    d.vendorId = 0x0DB5;
    d.productId = product;
    d.versionNumber = 0x0100;
    d.interfaceNumber = 0;
    d.interfaceCount = 1;
    d.inputReportLength = 64;
    d.outputReportLength = out;
    return d;
}

// A log that does not exist yet reads as an empty string, so a WaitFor loop over it keeps polling
// instead of failing.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(BgrLink, the_upgrade_report_goes_to_the_reader_and_to_no_other_device)
{
    TempRoot root;
    hid::VirtualDeviceEndpoint other, bgr;
    // Both devices share the vendor id and differ only in product, so the link must choose the
    // reader by product 0x0123.
    ASSERT_TRUE(other.Plug(Reader(0x0120, 64)));
    ASSERT_TRUE(bgr.Plug(Reader(0x0123, 64)));
    HidBgrLink link;
    ASSERT_TRUE(link.SendUpgradeReport());
    std::vector<uint8_t> got;
    ASSERT_EQ(bgr.ReceiveOutput(got, 5000), hid::kHidOk);
    EXPECT_EQ(got, UpgradeReport(64));
    // A timeout of 0 only polls, which confirms that nothing was queued for the other device.
    EXPECT_EQ(other.ReceiveOutput(got, 0), hid::kHidTimeout);
}

TEST(BgrLink, without_the_reader_nothing_is_sent)
{
    TempRoot root;
    hid::VirtualDeviceEndpoint other;
    ASSERT_TRUE(other.Plug(Reader(0x0120, 64)));
    HidBgrLink link;
    // The only plugged device has the wrong product, so the link reports failure and writes no
    // report at all.
    EXPECT_FALSE(link.SendUpgradeReport());
    std::vector<uint8_t> got;
    EXPECT_EQ(other.ReceiveOutput(got, 0), hid::kHidTimeout);
}

TEST(BgrLink, the_program_sends_the_upgrade_report_to_a_simulated_reader)
{
    TempRoot root;
    const std::string script = root.Dir() + "/bgr.script";
    const std::string log = root.Dir() + "/hidsim.log";
    // The script holds only a comment line, so the simulated reader answers nothing and only logs
    // what it receives.
    std::ofstream(script) << "# a boarding-gate reader that only listens\n";
    platform::process::Process sim;
    uint32_t error = 0;
    ASSERT_TRUE(platform::process::Process::Spawn(BinDirectory() + "/hidsim",
                                                  {"--vid", "0db5", "--pid", "0123", "--out", "64", "--framing",
                                                   "raw", "--script", script, "--log", log},
                                                  sim, error))
        << error;
    // The program is started only once the simulator's device can be enumerated. Otherwise it
    // could miss the reader and fail to communicate.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& info : hid::EnumerateDevices()) {
            if (info.productId == 0x0123)
                return true;
        }
        return false;
    }));

    std::string err;
    const int status = platform::testing::RunProgram({BinDirectory() + "/Qels", "upgradebgr"}, err, 2);
    EXPECT_EQ(err.find("Unable to communicate with BGR"), std::string::npos) << err;
    EXPECT_EQ(status, 0);
    // The log holds the 64-byte report as hex: 10 digits for bytes 0 to 4, plus 118 zeros, makes
    // 128 digits, that is 64 bytes.
    const std::string expected = "out 0 000008AA55" + std::string(118, '0') + "\n";
    EXPECT_TRUE(WaitFor([&] { return ReadAll(log).find(expected) != std::string::npos; })) << ReadAll(log);
    // The simulator runs until it is told to stop, so it is terminated and reaped, with a 5 s
    // bound on the wait.
    sim.Terminate(0);
    sim.Wait(5000);
}
