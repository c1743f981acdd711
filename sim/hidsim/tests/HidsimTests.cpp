/*
 * Covers hidsim's script parser, GenericModel's framing of data into input reports, report
 * matching, and the Player that drives a model on the virtual bus. ParseScript turns text into
 * Commands, each keeping its source line. A Player plugs the model onto the bus, Run carries out
 * the Commands in order and logs them, and Serve answers output reports for a given number of
 * milliseconds. When TakeSuccessor hands back a model, the device leaves the bus and comes back as
 * that model.
 */
#include "GenericModel.h"
#include "Player.h"
#include "Script.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

using namespace hidsim;
using platform::testing::TempRoot;

TEST(HidsimScript, commands_parse_and_bad_lines_name_their_line)
{
    std::vector<Command> cmds;
    std::string error;
    ASSERT_TRUE(ParseScript("# a device\n"
                            "send 41 42 43\n"
                            "report 0003414243   # raw\n"
                            "\n"
                            "wait 250\n"
                            "expect 00 05 AA timeout 700\n"
                            "expect 0001\n"
                            "unplug\n"
                            "plug\n",
                            cmds, error))
        << error;
    ASSERT_EQ(cmds.size(), 7u);
    EXPECT_EQ(cmds[0].kind, Command::Kind::Send);
    EXPECT_EQ(cmds[0].data, (Bytes{0x41, 0x42, 0x43}));
    EXPECT_EQ(cmds[1].kind, Command::Kind::Report);
    EXPECT_EQ(cmds[1].data, (Bytes{0x00, 0x03, 0x41, 0x42, 0x43}));
    EXPECT_EQ(cmds[2].kind, Command::Kind::Wait);
    EXPECT_EQ(cmds[2].ms, 250u);
    EXPECT_EQ(cmds[3].kind, Command::Kind::Expect);
    EXPECT_EQ(cmds[3].data, (Bytes{0x00, 0x05, 0xAA}));
    EXPECT_EQ(cmds[3].ms, 700u);
    // An expect with no timeout gets kDefaultExpectMs.
    EXPECT_EQ(cmds[4].ms, kDefaultExpectMs);
    EXPECT_EQ(cmds[5].kind, Command::Kind::Unplug);
    EXPECT_EQ(cmds[6].kind, Command::Kind::Plug);
    EXPECT_EQ(cmds[6].line, 9);

    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"send 4\n", "line 1: bad hex"},
        {"wait 10\nsend 4G\n", "line 2: bad hex"},
        {"send\n", "line 1: bad hex"},
        {"wait soon\n", "line 1: wait needs milliseconds"},
        {"wait 10 20\n", "line 1: wait needs milliseconds"},
        {"expect 00 timeout\n", "line 1: timeout needs milliseconds"},
        {"unplug now\n", "line 1: unplug takes nothing"},
        {"jump 3\n", "line 1: unknown command jump"},
        {"send 0 001\n", "line 1: bad hex"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(ParseScript(b.script, cmds, error)) << b.script;
        EXPECT_EQ(error, b.error) << b.script;
    }
}

TEST(HidsimGenericModel, bytes_are_framed_with_a_length_byte_or_raw)
{
    platform::hid::VirtualDescriptor d;
    d.inputReportLength = 8;
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

    const GenericModel lengthByte(d, GenericModel::Framing::LengthByte);
    // With 8-byte reports, the report id and length byte leave 6 data bytes each, so 13 bytes
    // split 6, 6, 1; 0x86 is 6 with bit 7 marking more, and the last report is padded with zeros.
    EXPECT_EQ(lengthByte.Frame(data), (std::vector<Bytes>{{0, 0x86, 1, 2, 3, 4, 5, 6},
                                                          {0, 0x86, 7, 8, 9, 10, 11, 12},
                                                          {0, 0x01, 13, 0, 0, 0, 0, 0}}));
    // Empty data yields no reports at all.
    EXPECT_TRUE(lengthByte.Frame({}).empty());

    const GenericModel raw(d, GenericModel::Framing::Raw);
    // Raw framing puts 7 data bytes after the report id, so 13 bytes split 7 and 6, and the second
    // report is padded with one zero.
    EXPECT_EQ(raw.Frame(data), (std::vector<Bytes>{{0, 1, 2, 3, 4, 5, 6, 7}, {0, 8, 9, 10, 11, 12, 13, 0}}));

    // A length byte counts at most 127 data bytes, whatever the report holds.
    d.inputReportLength = 200;
    const GenericModel wide(d, GenericModel::Framing::LengthByte);
    const std::vector<Bytes> reports = wide.Frame(Bytes(130, 0x55));
    ASSERT_EQ(reports.size(), 2u);
    // 0xFF is 127 with bit 7 set, and the remaining 3 make 130.
    EXPECT_EQ(reports[0][1], 0xFF);
    EXPECT_EQ(reports[1][1], 0x03);

    d.inputReportLength = 2;  // no room for data
    EXPECT_TRUE(GenericModel(d, GenericModel::Framing::LengthByte).Frame(data).empty());
}

TEST(HidsimPlayer, expected_report_matches_with_trailing_zeros_only)
{
    // The first argument may run longer than the expected bytes only with zeros; a shorter report
    // or a differing byte fails.
    EXPECT_TRUE(ReportMatches({0, 5, 1, 0, 0}, {0, 5, 1}));
    EXPECT_TRUE(ReportMatches({0, 5, 1}, {0, 5, 1}));
    EXPECT_FALSE(ReportMatches({0, 5, 1, 0, 7}, {0, 5, 1}));
    EXPECT_FALSE(ReportMatches({0, 5}, {0, 5, 1}));
    EXPECT_FALSE(ReportMatches({0, 6, 1}, {0, 5, 1}));
}

TEST(HidsimPlayer, unmet_expect_fails_the_script_and_is_logged)
{
    TempRoot root;
    const std::string logPath = root.Dir() + "/hidsim.log";
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    ASSERT_NE(log, nullptr);
    {
        platform::hid::VirtualDescriptor d;
        d.vendorId = 0x0DB5;
        d.productId = 0x0120;
        d.inputReportLength = 64;
        d.outputReportLength = 64;
        GenericModel model(d, GenericModel::Framing::LengthByte);
        std::atomic<bool> stop{false};
        // The log is closed only after this block ends, so everything the Player writes, the final
        // unplug included, lands before fclose.
        Player player(model, 5, log, stop);
        ASSERT_TRUE(player.Plug());
        EXPECT_EQ(platform::hid::EnumerateVirtualDevices().size(), 1u);
        std::vector<Command> cmds;
        std::string error;
        ASSERT_TRUE(ParseScript("unplug\nplug\nexpect 0001 timeout 30\nsend 41\n", cmds, error));
        EXPECT_FALSE(player.Run(cmds));
    }
    std::fclose(log);
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "plug\nunplug\nplug\nexpect failed (line 3) 0001\nunplug\n");
    EXPECT_TRUE(platform::hid::EnumerateVirtualDevices().empty());
}

namespace {

// A device that leaves the bus on its first output report and comes back as
// another product, which answers with one report.
class SwitchingModel : public GenericModel {
public:
    SwitchingModel(const platform::hid::VirtualDescriptor& d, uint16_t nextProduct)
        : GenericModel(d, Framing::Raw), m_desc(d), m_nextProduct(nextProduct)
    {
    }

    std::vector<std::pair<size_t, Bytes>> OnOutputReport(size_t, const Bytes& report) override
    {
        // The first model only flags the switch and answers nothing; its successor has no next
        // product and answers with report id 0 and the report's second byte plus one, so 0x41
        // gives 0x42.
        if (m_nextProduct != 0)
            m_switch = true;
        else
            return {{0, Bytes{0x00, static_cast<uint8_t>(report.size() > 1 ? report[1] + 1 : 0)}}};
        return {};
    }

    std::unique_ptr<DeviceModel> TakeSuccessor() override
    {
        // The flag is cleared, so each switch hands over exactly one successor, and that successor
        // never switches again.
        if (!m_switch)
            return nullptr;
        m_switch = false;
        platform::hid::VirtualDescriptor next = m_desc;
        next.productId = m_nextProduct;
        return std::make_unique<SwitchingModel>(next, 0);
    }

private:
    platform::hid::VirtualDescriptor m_desc;
    uint16_t m_nextProduct;
    bool m_switch = false;
};

} // namespace

TEST(HidsimPlayer, a_device_re_enumerates_as_its_successor)
{
    TempRoot root;
    platform::hid::VirtualDescriptor d;
    d.vendorId = 0x0DB5;
    d.productId = 0x013B;
    d.inputReportLength = 8;
    d.outputReportLength = 8;
    SwitchingModel model(d, 0x813B);
    std::atomic<bool> stop{false};
    // Instance 7 with no log file.
    Player player(model, 7, nullptr, stop);
    ASSERT_TRUE(player.Plug());

    // Writes one 8-byte report to the only device on the bus, once it is the wanted product, and
    // reads one report back when asked to.
    auto writeOne = [](uint16_t productId, uint8_t value, Bytes* answer) {
        const auto devices = platform::hid::EnumerateVirtualDevices();
        if (devices.size() != 1 || devices[0].productId != productId)
            return false;
        platform::hid::DeviceHandle h;
        if (platform::hid::OpenVirtualDevice(devices[0], h) != platform::hid::kHidOk)
            return false;
        const uint8_t report[8] = {0x00, value};
        if (h->Write(report, sizeof report, 1000) != platform::hid::kHidOk)
            return false;
        if (answer == nullptr)
            return true;
        uint8_t buf[8] = {};
        size_t got = 0;
        if (h->Read(buf, sizeof buf, got, 3000) != platform::hid::kHidOk)
            return false;
        answer->assign(buf, buf + got);
        return true;
    };

    ASSERT_TRUE(writeOne(0x013B, 0xE0, nullptr));
    // Serve runs on this thread after the write, which is what lets the switch happen.
    player.Serve(300);
    EXPECT_EQ(player.Model().Interfaces()[0].productId, 0x813B);

    Bytes answer;
    // This time Serve runs on another thread, so writeOne can block in Read while the Player
    // answers.
    std::thread serve([&] { player.Serve(1500); });
    EXPECT_TRUE(writeOne(0x813B, 0x41, &answer));
    serve.join();
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(answer[1], 0x42);
    EXPECT_NE(platform::hid::EnumerateVirtualDevices()[0].instanceId.find("PID_813B"), std::string::npos);
}
