// The ATB/OCR reader models: their interfaces, their answer to the
// identification query and the host-ready reports they record.
#include "AtbOcrReaderModel.h"

#include "hid/HidPaths.h"
#include "hid/VirtualBus.h"

#include <gtest/gtest.h>

namespace {

using hidsim::AtbOcrReaderModel;
using hidsim::Bytes;

// Builds a full output report, zero-filled, with the given bytes at its start; the head must be no
// longer than kOutputReportLength, or std::copy writes past the buffer.
Bytes Report(std::initializer_list<uint8_t> head)
{
    Bytes r(AtbOcrReaderModel::kOutputReportLength, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

// The bytes the input reports carry, joined, and whether bit 7 marks all but
// the last.
Bytes Unframe(const std::vector<std::pair<size_t, Bytes>>& answers, bool& continuationOk)
{
    Bytes data;
    continuationOk = true;
    // Each answer must arrive on interface 0 as a full input report with report id 0; the low
    // seven bits of byte 1 count the data bytes that start at byte 2.
    for (size_t i = 0; i < answers.size(); ++i) {
        const Bytes& r = answers[i].second;
        EXPECT_EQ(answers[i].first, 0u);
        EXPECT_EQ(r.size(), AtbOcrReaderModel::kInputReportLength);
        EXPECT_EQ(r[0], 0);
        const bool more = (r[1] & 0x80) != 0;
        // Stays true only while bit 7 is set on every report but the last and clear on the last;
        // for example, a length byte of 0xBE carries 62 bytes and marks more to come.
        continuationOk = continuationOk && more == (i + 1 < answers.size());
        data.insert(data.end(), r.begin() + 2, r.begin() + 2 + (r[1] & 0x7F));
    }
    return data;
}

// The product id picks the interface pair: 0x0122 puts its pair on mi_02 and mi_03, where the
// other two products use mi_00 and mi_01.
TEST(AtbOcrReaderModel, interfaces_carry_the_paths_discovery_looks_for)
{
    struct Case {
        uint16_t pid;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {0x0120, "hid#vid_0db5&pid_0120&mi_00", "hid#vid_0db5&pid_0120&mi_01"},
        {0x0137, "hid#vid_0db5&pid_0137&mi_00", "hid#vid_0db5&pid_0137&mi_01"},
        {0x0122, "hid#vid_0db5&pid_0122&mi_02", "hid#vid_0db5&pid_0122&mi_03"},
    };
    for (const Case& c : cases) {
        AtbOcrReaderModel model(c.pid, 0x0102, "");
        auto interfaces = model.Interfaces();
        ASSERT_EQ(interfaces.size(), 2u);
        // The instance numbers are set on the returned copies before any path is built from them.
        interfaces[0].instance = 7;
        interfaces[1].instance = 8;
        EXPECT_NE(platform::hid::VirtualDeviceInfo(interfaces[0]).path.find(c.input), std::string::npos);
        EXPECT_NE(platform::hid::VirtualDeviceInfo(interfaces[1]).path.find(c.output), std::string::npos);
        // The second constructor argument, 0x0102, shows up as REV_0102 in the input interface's
        // hardware id.
        EXPECT_NE(platform::hid::VirtualDeviceInfo(interfaces[0]).hardwareId.find("REV_0102"), std::string::npos);
    }
}

TEST(AtbOcrReaderModel, query_of_its_form_is_answered_on_the_input_interface)
{
    // Longer than one report holds (62 bytes).
    const std::string reply = std::string(AtbOcrReaderModel::DefaultReply(0x0120)) + std::string(40, 'x');
    AtbOcrReaderModel r0120(0x0120, 0x0100, reply);
    // FS form: report id 2, length byte 0x86.
    bool continuationOk = false;
    // The query is sent on interface 1 and is answered in two input reports, which Unframe joins
    // and checks for matching continuation bits.
    const auto answers = r0120.OnOutputReport(1, Report({2, 0x86, 0x1C, 0x02, 0x1B, 0x51, 0x03, 0x1D}));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(Unframe(answers, continuationOk), Bytes(reply.begin(), reply.end()));
    EXPECT_TRUE(continuationOk);
    EXPECT_EQ(r0120.Queries(), 1u);
    // The SO form, the wrong interface or the wrong report id: no answer.
    EXPECT_TRUE(r0120.OnOutputReport(1, Report({2, 0x06, 0x0E, 0x02, 0x1B, 0x51, 0x03, 0x0F})).empty());
    EXPECT_TRUE(r0120.OnOutputReport(0, Report({2, 0x86, 0x1C, 0x02, 0x1B, 0x51, 0x03, 0x1D})).empty());
    EXPECT_TRUE(r0120.OnOutputReport(1, Report({0, 0x86, 0x1C, 0x02, 0x1B, 0x51, 0x03, 0x1D})).empty());

    // Product 0x0137 answers the SO form that 0x0120 ignored above, so which form is accepted
    // depends on the product id.
    AtbOcrReaderModel r0137(0x0137, 0x0100, AtbOcrReaderModel::DefaultReply(0x0137));
    EXPECT_FALSE(r0137.OnOutputReport(1, Report({2, 0x06, 0x0E, 0x02, 0x1B, 0x51, 0x03, 0x0F})).empty());

    // An empty reply still counts the query but produces no reports at all.
    AtbOcrReaderModel silent(0x0120, 0x0100, "");
    EXPECT_TRUE(silent.OnOutputReport(1, Report({2, 0x86, 0x1C, 0x02, 0x1B, 0x51, 0x03, 0x1D})).empty());
    EXPECT_EQ(silent.Queries(), 1u);
}

TEST(AtbOcrReaderModel, host_ready_reports_are_recorded)
{
    AtbOcrReaderModel model(0x0120, 0x0100, "");
    // Stays -1 until a host-ready report arrives; {2, 0x80} then records 1, and {2, 0x00} records
    // 0.
    EXPECT_EQ(model.HostReady(), -1);
    model.OnOutputReport(1, Report({2, 0x80}));
    EXPECT_EQ(model.HostReady(), 1);
    model.OnOutputReport(1, Report({2, 0x00}));
    EXPECT_EQ(model.HostReady(), 0);
    model.OnOutputReport(1, Report({2, 0x81, 0x55}));  // not a host-ready report
    // The report with 0x81 and a following byte is not counted, which leaves two host-ready
    // reports.
    EXPECT_EQ(model.HostReadyReports(), 2u);
}

} // namespace
