// The single-interface reader, light-swipe engine and 0x0744 device models:
// the paths discovery looks for, their answers and framing, and the host-ready
// reports they record.
#include "InputOutputReaderModel.h"
#include "LightSwipeModel.h"
#include "ModelFraming.h"
#include "Vendor0744Model.h"

#include "hid/VirtualBus.h"

#include <gtest/gtest.h>

namespace {

using hidsim::Bytes;
using hidsim::InputOutputReaderModel;

// Puts the head bytes first and pads with zeros up to length; a head longer than length is cut
// short.
Bytes Out(size_t length, std::initializer_list<uint8_t> head)
{
    Bytes r(head);
    r.resize(length, 0);
    return r;
}

// Builds the device info that discovery sees for the model's single interface, with the instance
// fixed at 9, and returns its path. When hardwareId is given, it also receives the hardware id.
std::string PathOf(const hidsim::DeviceModel& model, std::string* hardwareId = nullptr)
{
    auto interfaces = model.Interfaces();
    EXPECT_EQ(interfaces.size(), 1u);
    interfaces[0].instance = 9;
    const platform::hid::DeviceInfo info = platform::hid::VirtualDeviceInfo(interfaces[0]);
    if (hardwareId != nullptr)
        *hardwareId = info.hardwareId;
    return info.path;
}

TEST(InputModels, interfaces_carry_the_paths_discovery_looks_for)
{
    struct Case {
        std::unique_ptr<hidsim::DeviceModel> model;
        const char* path;
    };
    // The reader's product id decides the interface suffix: mi_02, mi_00 or none. The light-swipe
    // model's first argument does not appear in the path; it shows up as the REV_ part of the
    // hardware id (0x0102 gives REV_0102).
    Case cases[] = {
        {std::make_unique<InputOutputReaderModel>(0x0156, 0x0107), "\\hid#vid_0db5&pid_0156&mi_02#"},
        {std::make_unique<InputOutputReaderModel>(0x015b, 0x0107), "\\hid#vid_0db5&pid_015b&mi_00#"},
        {std::make_unique<InputOutputReaderModel>(0x013e, 0x0107), "\\hid#vid_0db5&pid_013e#"},
        {std::make_unique<InputOutputReaderModel>(0x0127, 0x0107), "\\hid#vid_0db5&pid_0127&mi_02#"},
        {std::make_unique<hidsim::LightSwipeModel>(0x0107, ""), "\\hid#vid_0db5&pid_0130#"},
        {std::make_unique<hidsim::Vendor0744Model>(), "\\hid#vid_0744&pid_001d&mi_02#"},
    };
    for (const Case& c : cases)
        EXPECT_NE(PathOf(*c.model).find(c.path), std::string::npos) << c.path;
    std::string hardwareId;
    PathOf(hidsim::LightSwipeModel(0x0102, ""), &hardwareId);
    EXPECT_NE(hardwareId.find("REV_0102"), std::string::npos) << hardwareId;
}

TEST(InputModels, keyboard_reader_answers_its_version_and_serial_requests_in_reply_reports)
{
    InputOutputReaderModel model(0x0156, 0x0107);
    // The version request is answered in a 64-byte report. It echoes the three request bytes, then
    // a length of 4, then revision 0x0107 as "1.07".
    const auto version = model.OnOutputReport(0, Out(8, {0x00, 0xFF, 0x02}));
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0].second, Out(64, {0x00, 0xFF, 0x02, 4, '1', '.', '0', '7'}));
    const auto serial = model.OnOutputReport(0, Out(8, {0x00, 0xFF, 0x03}));
    ASSERT_EQ(serial.size(), 1u);
    // The serial reply has its length, 10, at index 3 and its text from index 4; the text starts
    // with the product id.
    EXPECT_EQ(serial[0].second[3], 10);
    EXPECT_EQ(std::string(serial[0].second.begin() + 4, serial[0].second.begin() + 14), "0156000123");
    // The requests are not host-ready reports; a silent reader counts them.
    EXPECT_EQ(model.HostReadyReports(), 0u);
    model.SetSilent();
    EXPECT_TRUE(model.OnOutputReport(0, Out(8, {0x00, 0xFF, 0x02})).empty());
    // A silent reader stops answering but still counts requests, so the total is two.
    EXPECT_EQ(model.VersionRequests(), 2u);
}

TEST(InputModels, ack_form_query_is_answered_by_the_qcr_and_ocr_readers_only)
{
    const Bytes query = Out(8, {0x00, 0x06, 0x0E, 0x02, 0x1B, 0x51, 0x03, 0x0F});
    // Only product ids 0x015b and 0x013e answer the query, using DefaultReply(pid) with its length
    // at index 1 and its text from index 2. 0x0127 neither answers the query nor counts it.
    for (uint16_t pid : {0x015b, 0x013e}) {
        InputOutputReaderModel model(pid, 0x0100);
        const auto answers = model.OnOutputReport(0, query);
        const std::string reply = InputOutputReaderModel::DefaultReply(pid);
        ASSERT_EQ(answers.size(), 1u) << pid;
        EXPECT_EQ(answers[0].second[1], reply.size());
        EXPECT_EQ(std::string(answers[0].second.begin() + 2, answers[0].second.begin() + 2 + reply.size()), reply);
        EXPECT_EQ(model.Queries(), 1u);
    }
    InputOutputReaderModel plain(0x0127, 0x0100);
    EXPECT_TRUE(plain.OnOutputReport(0, query).empty());
    EXPECT_EQ(plain.Queries(), 0u);
}

TEST(InputModels, host_ready_reports_are_recorded)
{
    const Bytes device0744Ready = Out(33, {0x00, 0x10, 0x00, 0x00, 0xf8, 0x4c, 0x68, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8,
                                           0x54, 0x68, 0x00, 0xb4, 0xff, 0xb8, 0x00, 0x86, 0x5f, 0x40, 0x00, 0x01});
    const Bytes device0744NotReady = Out(33, {0x00, 0x20, 0x00, 0x00, 0xe0, 0x49, 0x71, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x20, 0x4f, 0x71, 0x00, 0xb4, 0xff, 0xc1, 0x00, 0x86, 0x5f, 0x40, 0x00, 0x01});
    InputOutputReaderModel reader(0x0127, 0x0100);
    hidsim::LightSwipeModel engine(0x0100, "");
    hidsim::Vendor0744Model device;
    const auto states = [&] { return std::vector<int>{reader.HostReady(), engine.HostReady(), device.HostReady()}; };
    // -1 means no host-ready report has been seen yet. After one arrives, 1 means ready and 0
    // means not ready.
    EXPECT_EQ(states(), (std::vector<int>{-1, -1, -1}));
    struct Step {
        Bytes reader, engine, device;
        int state;  // every model's state after the step
    };
    // The reader sends 8-byte reports and the engine 65-byte ones, each with the state in byte 1
    // (0x80 for ready, 0x00 for not ready). The 0x0744 device uses its own 33-byte blocks.
    const Step steps[] = {
        {Out(8, {0x00, 0x80}), Out(65, {0x00, 0x80}), device0744Ready, 1},
        {Out(8, {0x00, 0x00}), Out(65, {0x00, 0x00}), device0744NotReady, 0},
        // Not host-ready reports: other bytes behind the state, a block cut short.
        {Out(8, {0x00, 0x80, 0x01}), Out(65, {0x00, 0x80, 0x00, 0x01}), Out(33, {0x00, 0x10}), 0},
    };
    for (const Step& s : steps) {
        reader.OnOutputReport(0, s.reader);
        engine.OnOutputReport(0, s.engine);
        device.OnOutputReport(0, s.device);
        EXPECT_EQ(states(), (std::vector<int>{s.state, s.state, s.state}));
    }
    // Only the first two steps are counted; the third leaves the state at the 0 set by step two.
    EXPECT_EQ(reader.HostReadyReports(), 2u);
    EXPECT_EQ(engine.HostReadyReports(), 2u);
    EXPECT_EQ(device.HostReadyReports(), 2u);
}

TEST(InputModels, counted_reports_split_the_data_and_pad_with_zeros)
{
    // The data bytes are 1 to 70, so each value shows its own position.
    Bytes data(70);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    const auto engine = hidsim::LightSwipeModel(0x0100, "").Frame(data);
    // The engine uses 65-byte reports with a count at index 1 and data from index 2. Since 63 + 7
    // = 70, the second report's data ends at index 8 (value 70) and index 9 is a zero pad.
    ASSERT_EQ(engine.size(), 2u);
    EXPECT_EQ(engine[0].size(), 65u);
    EXPECT_EQ(engine[0][1], 63);
    EXPECT_EQ(engine[0][2], 1);
    EXPECT_EQ(engine[1][1], 7);
    EXPECT_EQ(engine[1][8], 70);
    EXPECT_EQ(engine[1][9], 0);
    const auto device = hidsim::Vendor0744Model().Frame(data);
    // The 0x0744 device uses 33-byte reports with '0' at index 1, a count at index 2 and data from
    // index 3. The counts are 30 + 30 + 10, and the third report starts with value 61.
    ASSERT_EQ(device.size(), 3u);
    EXPECT_EQ(device[0][2], 30);
    EXPECT_EQ(device[0][3], 1);
    for (const Bytes& r : device) {
        EXPECT_EQ(r.size(), 33u);
        EXPECT_EQ(r[1], '0');
    }
    EXPECT_EQ(device[2][2], 10);
    EXPECT_EQ(device[2][3], 61);
    EXPECT_TRUE(hidsim::FrameCounted(data, 2, {0x00}, 63).empty());  // no room for a byte
}

} // namespace
