/*
 * Drives the HID interface class against a virtual bus: each test plugs virtual devices, finds
 * them by walking the HID class interface indexes, opens the handle the walk returned, and checks
 * report queueing, write framing, reader threads and log lines. A handle from a walk is only
 * usable after the walk has set the path, and OpenDevice must be given that handle. The fixture's
 * Open helper then waits until the device sees the host and the reader runs. The queueing tests
 * skip opening and call QueueReport directly, and the path the last walk set decides how reports
 * are split into bytes or texts.
 */
#include "CHIDInterface.h"
#include "CLogFile.h"
#include "Log.h"
#include "Root.h"
#include "TempRoot.h"
#include "hid/VirtualBus.h"
#include "registry/Registry.h"

#include "ServiceLogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace hid = platform::hid;
namespace reg = platform::reg;
using platform::testing::TempRoot;
using Bytes = std::vector<uint8_t>;

namespace {

// Path of interface 0 of the device plugged with Descriptor(1, 0x0120, 0, ...). Walks,
// held-interface checks and log lines are all compared against it, so instance 1, product 0x0120
// and interface 0 must stay in step with the tests that plug that device.
const std::string kAtbOcrPath0 = "\\\\?\\hid#vid_0db5&pid_0120&mi_00#0&1#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Vendor, version and interface count are fixed, so devices differ only by instance, product,
// interface number and report lengths. Version 0x0102 is what the walk turns into device number
// 102.
hid::VirtualDescriptor Descriptor(uint32_t instance, uint16_t product, int interfaceNumber, uint16_t in, uint16_t out)
{
    hid::VirtualDescriptor d;
    d.instance = instance;
    d.vendorId = 0x0DB5;
    d.productId = product;
    d.versionNumber = 0x0102;
    d.interfaceNumber = interfaceNumber;
    d.interfaceCount = 2;
    d.inputReportLength = in;
    d.outputReportLength = out;
    return d;
}

// The initializer list is copied over the front of a zeroed report and must not be longer than
// length. For example, Report(8, {0, 0xFF}) gives {0, 0xFF, 0, 0, 0, 0, 0, 0}.
Bytes Report(size_t length, std::initializer_list<uint8_t> start)
{
    Bytes r(length, 0);
    std::copy(start.begin(), start.end(), r.begin());
    return r;
}

// Polls every 2 ms and returns false once the time is up, so a caller can ASSERT on the result
// instead of hanging on a thread that never gets there.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A fresh root with the service log switched on, and helpers to find and open
// virtual interfaces through the walk.
class CHIDInterfaceTest : public ::testing::Test {
protected:
    // Every test starts with the service log switched on, because several tests judge the class by
    // the exact lines it logs.
    void SetUp() override { ASSERT_TRUE(common::testing::SetUpServiceLog(1)); }

    static std::string LogText() { return common::testing::ServiceLogText(); }
    static size_t Count(const std::string& text, const std::string& what)
    {
        return common::testing::CountOf(text, what);
    }

    // Walks the interfaces as discovery does and gives the handle of the one
    // with this path (null when it is not found or cannot be opened).
    CHIDInterface::HANDLE Walk(CHIDInterface& link, const std::string& path)
    {
        // A null handle with an empty path means the index is past the last interface, so the walk
        // ends. A null handle with a path means the interface exists but could not be opened. If
        // that path matches, Walk returns the null handle; the cap of 100 bounds the loop either
        // way.
        for (uint32_t i = 0; i < 100; ++i) {
            CHIDInterface::HANDLE h = link.GetDeviceViaInterface(hid::kHidClassGuid, i);
            if (!h && link.GetDevicePath().empty())
                return nullptr;
            if (link.GetDevicePath() == path)
                return h;
        }
        return nullptr;
    }

    // Opens the device on the link and waits until the device sees the host.
    void Open(CHIDInterface& link, hid::VirtualDeviceEndpoint& dev)
    {
        // The path is built from the device's own descriptor, the same way the walk reports it, so
        // the comparison in Walk can match.
        const std::string path = hid::VirtualDeviceInfo(dev.Descriptor()).path;
        CHIDInterface::HANDLE h = Walk(link, path);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(link.OpenDevice(h));
        ASSERT_TRUE(dev.WaitConnected(5000));
        // OpenDevice starts the reader on another thread; waiting here keeps tests from sending
        // input or unplugging before the reader is in place.
        ASSERT_TRUE(WaitUntil([&] { return link.IsReaderRunning(); }));
    }

    // Takes queued bytes until GetNextByte reports none, so it is empty when nothing is queued. It
    // also takes nothing in text mode, where reports become texts instead.
    static Bytes Drain(CHIDInterface& link)
    {
        Bytes out;
        uint8_t b;
        while (link.GetNextByte(b))
            out.push_back(b);
        return out;
    }

    // Each test gets its own machine root, so registry values and log files from one test never
    // reach another.
    TempRoot m_root;
};

} // namespace

TEST_F(CHIDInterfaceTest, walk_lists_interfaces_by_member_index_with_device_number_from_revision)
{
    hid::VirtualDeviceEndpoint a, b;
    ASSERT_TRUE(a.Plug(Descriptor(1, 0x0120, 0, 64, 64)));
    ASSERT_TRUE(b.Plug(Descriptor(2, 0x0120, 1, 64, 64)));

    CHIDInterface walk;
    std::vector<std::string> paths;
    uint32_t index = 0;
    for (; index < 100; ++index) {
        CHIDInterface::HANDLE h = walk.GetDeviceViaInterface(hid::kHidClassGuid, index);
        if (!h && walk.GetDevicePath().empty())
            break;
        EXPECT_NE(h, nullptr);
        // Only interfaces of the virtual devices, whose instance part starts "#0&", are collected.
        // Both must report device number 102, from REV_0102.
        if (walk.GetDevicePath().find("#0&") != std::string::npos) {
            paths.push_back(walk.GetDevicePath());
            EXPECT_EQ(walk.GetDeviceNumber(), 102u);
        }
    }
    // The walk must end on the empty-path case, not by running into the cap.
    EXPECT_LT(index, 100u);
    EXPECT_EQ(paths, (std::vector<std::string>{
                         kAtbOcrPath0,
                         "\\\\?\\hid#vid_0db5&pid_0120&mi_01#0&2#{4d1e55b2-f16f-11cf-88cb-001111000030}"}));
    EXPECT_EQ(walk.GetDeviceViaInterface("{00000000-0000-0000-0000-000000000000}", 0), nullptr);

    // The hardware ID carries REV_0102, which gives the device number, while the instance ID does
    // not. The MI_01 hardware line comes from the second device.
    const std::string log = LogText();
    EXPECT_NE(log.find("CHIDInterface::GetDeviceViaInterface - Hardware ID is HID\\VID_0DB5&PID_0120&REV_0102&MI_01\n"),
              std::string::npos);
    EXPECT_NE(log.find("CHIDInterface::GetDeviceViaInterface - Instance ID is HID\\VID_0DB5&PID_0120&MI_00\\0&1\n"),
              std::string::npos);
    EXPECT_NE(log.find("CHIDInterface::GetDeviceViaInterface - Symbolic link is " + kAtbOcrPath0 + "\n"),
              std::string::npos);
}

// Digits after REV, with or without an underscore, are read as decimal: REV_0102 gives 102, not
// 0x102. No digits give 0, no REV at all gives 255, and a run longer than nine digits stops at
// 999999999.
TEST(CHIDInterfaceNumbers, device_number_is_the_decimal_after_rev)
{
    const struct {
        const char* id;
        uint32_t number;
    } cases[] = {
        {"HID\\VID_0DB5&PID_0120&REV_0102&MI_00", 102},
        {"hid\\vid_0db5&pid_813b&rev_0001", 1},
        {"HID\\VID_0DB5&PID_0120&REV0345", 345},
        {"HID\\VID_0DB5&PID_0120&REV_", 0},
        {"HID\\VID_0DB5&PID_0120", 255},
        {"HID\\VID_0DB5&PID_0120&REV_99999999999999", 999999999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHIDInterface::DeviceNumberFromHardwareId(c.id), c.number) << c.id;
}

// While one link holds the interface, a second walk still reaches its path, but the open fails.
// Walk then returns that null handle, and the sharing failure is logged.
TEST_F(CHIDInterfaceTest, an_interface_held_by_one_link_is_skipped_by_the_next_walk)
{
    hid::VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(Descriptor(1, 0x0120, 0, 64, 64)));
    CHIDInterface first;
    Open(first, dev);

    CHIDInterface walk;
    EXPECT_EQ(Walk(walk, kAtbOcrPath0), nullptr);
    EXPECT_EQ(walk.GetDevicePath(), kAtbOcrPath0);  // there, but held
    EXPECT_NE(LogText().find("CHIDInterface::GetDeviceViaInterface - XXX  Could not write value (The process "
                             "cannot access the file because it is being used by another process.)\n"),
              std::string::npos);

    // Once the holder closes, the same walk opens the interface again.
    first.CloseDevice();
    EXPECT_NE(Walk(walk, kAtbOcrPath0), nullptr);
}

// For the ATB/OCR path, byte 1 of a report is a count. Its low seven bits give how many data bytes
// from byte 2 are queued, and bit 7 is ignored here: 0x83 queues three. Byte 1 of 0xFF marks a
// reply report, which is dropped. With the raw switch on, kinds 2 and 3 are queued whole instead.
TEST_F(CHIDInterfaceTest, atb_ocr_reports_queue_their_data_bytes)
{
    hid::VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(Descriptor(1, 0x0120, 0, 64, 64)));
    CHIDInterface link;
    // The walk is needed only to set the path; the handle is never given to OpenDevice.
    ASSERT_NE(Walk(link, kAtbOcrPath0), nullptr);  // the path decides how reports are queued

    // A count of 0x7F asks for 127 bytes, but a 64-byte report holds only 62 after the two header
    // bytes, so 62 are queued.
    Bytes full(64, 0x41);
    full[0] = 0;
    full[1] = 0x7F;
    const struct {
        const char* name;
        Bytes report;
        bool raw;
        Bytes queued;
    } cases[] = {
        {"length byte 0x83: three bytes, more to follow", Report(64, {0, 0x83, 'A', 'B', 'C', 'D'}), false, {'A', 'B', 'C'}},
        {"length byte 2", Report(64, {0, 0x02, 'x', 'y', 'z'}), false, {'x', 'y'}},
        {"length byte 0", Report(64, {0, 0x00, 'x'}), false, {}},
        {"count beyond the report is cut", full, false, Bytes(62, 0x41)},
        {"count beyond a short report is cut", {0, 0x05, 'a', 'b'}, false, {'a', 'b'}},
        {"report of one byte", {0}, false, {}},
        {"reply report dropped", Report(64, {0, 0xFF, 0x02, 0x10}), false, {}},
        {"reply report kind 2 whole with the raw switch", Report(8, {0, 0xFF, 0x02, 0x10}), true,
         Report(8, {0, 0xFF, 0x02, 0x10})},
        {"reply report kind 3 whole with the raw switch", Report(4, {0, 0xFF, 0x03, 0x11}), true, {0, 0xFF, 0x03, 0x11}},
        {"reply report kind 4 dropped even with the raw switch", Report(64, {0, 0xFF, 0x04}), true, {}},
        {"reply report without a kind byte", {0, 0xFF}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw switch stays on the link between calls, so every case sets it.
        link.SetRawReports(c.raw);
        link.QueueReport(c.report.data(), c.report.size());
        EXPECT_EQ(Drain(link), c.queued);
    }
}

TEST_F(CHIDInterfaceTest, other_interfaces_queue_whole_reports_or_texts)
{
    // Without a walk the path is empty, and each report is queued whole, byte 0 included.
    CHIDInterface link;  // no path: not an ATB/OCR interface
    const Bytes report = Report(64, {0x02, 0x10, 0x20});
    link.QueueReport(report.data(), report.size());
    EXPECT_EQ(Drain(link), report);

    // In text mode, byte 1 is the data count, bytes 2 to 4 are a header, and byte 63 non-zero
    // means the text goes on. In the first report, the count 10 gives "HDR" plus ten digits, and
    // 'X' is left out.
    link.SetTextMode(true);
    // One report: header, ten data bytes, byte 63 zero: one complete text.
    Bytes one = Report(64, {0, 10, 'H', 'D', 'R', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'X'});
    link.QueueReport(one.data(), one.size());
    std::string text;
    ASSERT_TRUE(link.GetNextText(text));
    EXPECT_EQ(text, "HDR0123456789");
    EXPECT_FALSE(link.GetNextText(text));

    // Two reports: the header comes from the first only; byte 63 non-zero
    // keeps the text open; a count past the end stops at the end.
    Bytes first = Report(64, {0, 3, 'A', 'B', 'C', 'a', 'b', 'c', 'd'});
    first[63] = 1;
    // In a continuing report the three header bytes are skipped. The count 200 is cut to the 59
    // bytes from byte 5 to the end, giving 'e' and 58 zeros after "ABCabc".
    Bytes second = Report(64, {0, 200, 'Q', 'Q', 'Q', 'e'});
    second[63] = 0;
    link.QueueReport(first.data(), first.size());
    EXPECT_FALSE(link.GetNextText(text));
    link.QueueReport(second.data(), second.size());
    ASSERT_TRUE(link.GetNextText(text));
    EXPECT_EQ(text, std::string("ABCabc") + "e" + std::string(58, '\0'));

    // A report shorter than 64 bytes holds no byte 63: it is dropped.
    const Bytes shortReport = Report(32, {0, 4, 'S', 'H', 'T', 'x', 'y', 'z', 'w'});
    // Without byte 63 the short report can neither end nor continue a text. It leaves nothing
    // behind, so the next report gives a complete text.
    link.QueueReport(shortReport.data(), shortReport.size());
    link.QueueReport(one.data(), one.size());
    ASSERT_TRUE(link.GetNextText(text));
    EXPECT_EQ(text, "HDR0123456789");
    EXPECT_TRUE(Drain(link).empty());
}

TEST_F(CHIDInterfaceTest, a_text_that_never_ends_is_cut_at_its_bound_and_the_link_goes_on)
{
    CHIDInterface link;
    link.SetTextMode(true);
    // 59 data bytes a report, byte 63 non-zero: the text never ends.
    Bytes more = Report(64, {0, 59, 'H', 'D', 'R'});
    std::fill(more.begin() + 5, more.end(), 'x');
    // Each report adds 59 bytes, so this sends 50 reports more than the bound holds. For example,
    // 16384 / 59 = 277 reports, plus 50 gives 327.
    const size_t reports = CHIDInterface::kMaxTextBytes / 59 + 50;
    for (size_t i = 0; i < reports; ++i)
        link.QueueReport(more.data(), more.size());
    std::string text;
    EXPECT_FALSE(link.GetNextText(text));

    // The report that ends it gives the text as far as the bound.
    Bytes last = Report(64, {0, 2, 'E', 'N', 'D', 'y', 'y'});
    link.QueueReport(last.data(), last.size());
    ASSERT_TRUE(link.GetNextText(text));
    ASSERT_EQ(text.size(), CHIDInterface::kMaxTextBytes);
    EXPECT_EQ(text.substr(0, 4), "HDRx");
    // The ending report's data lies past the bound, so none of its 'y' bytes appear, and the cut
    // is logged only once for the whole text.
    EXPECT_EQ(text.find('y'), std::string::npos);
    EXPECT_EQ(Count(LogText(), "CHIDInterface::QueueReport - Text longer than 16384 bytes, the rest is dropped\n"),
              1u);

    // The next text is whole again.
    Bytes one = Report(64, {0, 4, 'A', 'B', 'C', 'd', 'a', 't', 'a'});
    link.QueueReport(one.data(), one.size());
    ASSERT_TRUE(link.GetNextText(text));
    EXPECT_EQ(text, "ABCdata");
}

// Byte 0 of the output report is the report id. When data exactly fills the rest of the report and
// there are no flags, no length byte is sent. Otherwise byte 1 is the length or-ed with the flags,
// and the rest is zero-padded. Flags with data that fills the report leave no room for that byte,
// so the write fails.
TEST_F(CHIDInterfaceTest, write_frames_reports_by_output_length_and_flags)
{
    const Bytes d8 = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* name;
        uint16_t orl;
        uint8_t id;
        size_t length;
        uint8_t flags;
        bool ok;
        Bytes sent;
    } cases[] = {
        {"data fills the report: id and data", 9, 0, 8, 0, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"shorter data: length byte and zeros", 9, 0, 5, 0, true, {0, 5, 1, 2, 3, 4, 5, 0, 0}},
        {"flags with data that fills: too long", 9, 0, 8, 0x80, false, {}},
        {"flags are or-ed into the length byte", 9, 2, 7, 0x80, true, {2, 0x87, 1, 2, 3, 4, 5, 6, 7}},
        {"no data", 9, 0, 0, 0x40, true, {0, 0x40, 0, 0, 0, 0, 0, 0, 0}},
        {"eight bytes need more than a length byte holds", 64, 0, 8, 0, false, {}},
        {"output report of one byte takes no length byte", 1, 5, 0, 0, true, {5}},
    };
    // Every case plugs a new device with a new instance, so its path differs from earlier cases
    // and no earlier link can hold it.
    uint32_t instance = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hid::VirtualDeviceEndpoint dev;
        ASSERT_TRUE(dev.Plug(Descriptor(instance++, 0x0999, 0, 64, c.orl)));
        CHIDInterface link;
        Open(link, dev);
        EXPECT_EQ(link.Write(c.id, d8.data(), static_cast<uint32_t>(c.length), c.flags), c.ok);
        Bytes got;
        if (c.ok) {
            ASSERT_EQ(dev.ReceiveOutput(got, 5000), hid::kHidOk);
            EXPECT_EQ(got, c.sent);
        }
        // Nothing beyond the one expected report reaches the device, and a failed write sends
        // nothing at all.
        EXPECT_EQ(dev.ReceiveOutput(got, 0), hid::kHidTimeout);
    }
}

// Unlike Write, WriteReport and WriteText copy bytes straight into the output report. They cut at
// its length (9 here) and pad with zeros: three bytes give {0, 1, 2} and six zeros.
TEST_F(CHIDInterfaceTest, write_report_and_text_fill_the_whole_output_report)
{
    hid::VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(Descriptor(1, 0x0999, 0, 64, 9)));
    CHIDInterface link;
    EXPECT_FALSE(link.WriteReport(Bytes{1}.data(), 1));  // nothing open
    Open(link, dev);

    const Bytes longer = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_TRUE(link.WriteReport(longer.data(), 3));
    ASSERT_TRUE(link.WriteReport(longer.data(), static_cast<uint32_t>(longer.size())));
    ASSERT_TRUE(link.WriteText(std::string("\0AB", 3)));
    Bytes got;
    ASSERT_EQ(dev.ReceiveOutput(got, 5000), hid::kHidOk);
    EXPECT_EQ(got, (Bytes{0, 1, 2, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(dev.ReceiveOutput(got, 5000), hid::kHidOk);
    EXPECT_EQ(got, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(dev.ReceiveOutput(got, 5000), hid::kHidOk);
    EXPECT_EQ(got, (Bytes{0, 'A', 'B', 0, 0, 0, 0, 0, 0}));
}

// OpenByIds opens the first interface whose vendor and product match, with vendor 0 matching any
// vendor, and whose path contains both texts. The silent device matches its ids but has no report
// lengths, so the search ends without opening. The devices that do not match must never be
// connected.
TEST_F(CHIDInterfaceTest, open_by_ids_opens_only_the_interface_with_those_ids_and_path_texts)
{
    hid::VirtualDeviceEndpoint other, bgr, silent;
    ASSERT_TRUE(other.Plug(Descriptor(1, 0x0120, 0, 64, 64)));
    ASSERT_TRUE(bgr.Plug(Descriptor(2, 0x0123, 1, 64, 65)));
    ASSERT_TRUE(silent.Plug(Descriptor(3, 0x0124, 0, 0, 0)));
    const std::string bgrPath = hid::VirtualDeviceInfo(bgr.Descriptor()).path;

    struct Case {
        const char* name;
        uint16_t vendor, product;
        const char* text1;
        const char* text2;
        const std::string* path; // null: nothing opens
    };
    const std::string none;
    const Case cases[] = {
        {"vendor and product", 0x0DB5, 0x0123, "", "", &bgrPath},
        {"vendor 0 is any vendor", 0, 0x0123, "", "", &bgrPath},
        {"both path texts held", 0x0DB5, 0x0123, "pid_0123", "mi_01", &bgrPath},
        {"a path text missing", 0x0DB5, 0x0123, "pid_0123", "mi_00", nullptr},
        {"another vendor", 0x0C2E, 0x0123, "", "", nullptr},
        {"no such product", 0x0DB5, 0x0999, "", "", nullptr},
        {"no reports end the search", 0x0DB5, 0x0124, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHIDInterface link;
        EXPECT_EQ(link.OpenByIds(c.vendor, c.product, c.text1, c.text2), c.path != nullptr);
        if (c.path != nullptr) {
            EXPECT_EQ(link.GetDevicePath(), *c.path);
            // The output report is 65 bytes, so 64 bytes from WriteReport arrive with one zero
            // appended.
            EXPECT_EQ(link.GetOutputReportLength(), 65);
            ASSERT_TRUE(bgr.WaitConnected(5000));
            // The BGR takes 64 bytes and a zero as its 65-byte report.
            Bytes sent(64, 0);
            sent[2] = 0x08;
            sent[3] = 0xAA;
            sent[4] = 0x55;
            EXPECT_TRUE(link.WriteReport(sent.data(), 64));
            Bytes got;
            ASSERT_EQ(bgr.ReceiveOutput(got, 5000), hid::kHidOk);
            sent.push_back(0);
            EXPECT_EQ(got, sent);
        }
        link.CloseDevice();
        EXPECT_FALSE(link.IsOpen());
        EXPECT_FALSE(other.IsConnected());
        EXPECT_FALSE(silent.IsConnected());
    }
}

// Unplugging fails the reader's pending read. The reader logs "Device not Connected" once and
// exits, and the link closes itself, so writes fail. CloseDevice is still the owner's job; it logs
// the path and resets the device number.
TEST_F(CHIDInterfaceTest, unplug_while_a_read_is_pending_ends_the_reader_and_the_link)
{
    hid::VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(Descriptor(1, 0x0120, 0, 64, 64)));
    CHIDInterface link;
    Open(link, dev);
    ASSERT_TRUE(link.IsOpen());

    dev.Unplug();
    ASSERT_TRUE(WaitUntil([&] { return !link.IsReaderRunning(); }));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.Write(0, nullptr, 0, 0));
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "CHIDInterface::Reader - XXX  Device not Connected"), 1u);
    EXPECT_NE(log.find("CHIDInterface::Reader - Thread Exit... (Input Size 64) (NotExit 0)"), std::string::npos);

    // The owner closes what the reader left.
    link.CloseDevice();
    EXPECT_EQ(Count(LogText(), "CHIDInterface::CloseDevice - " + kAtbOcrPath0 + "\n"), 1u);
    EXPECT_EQ(link.GetDeviceNumber(), CHIDInterface::kNoDeviceNumber);
}

// Reader starts and exits are counted from the log. The first Open starts one reader.
// OpenDevice(nullptr) ends it and fails. Each OpenDevice(h) starts a reader, and the second one
// ends the first. That gives three starts and two exits.
TEST_F(CHIDInterfaceTest, reopening_ends_the_earlier_reader_first)
{
    hid::VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(Descriptor(1, 0x0120, 0, 64, 64)));
    CHIDInterface link;
    Open(link, dev);
    // The firmware loader's case: the same handle again.
    const std::string before = LogText();
    EXPECT_EQ(Count(before, "CHIDInterface::Reader - Thread Starts"), 1u);
    CHIDInterface walk;
    EXPECT_EQ(Walk(walk, kAtbOcrPath0), nullptr);  // still held by the link
    EXPECT_FALSE(link.OpenDevice(nullptr));        // a null handle fails and the old one is closed
    EXPECT_FALSE(link.IsOpen());
    EXPECT_NE(LogText().find("CHIDInterface::OpenDevice::Handle FAILED\n"), std::string::npos);

    CHIDInterface::HANDLE h = Walk(walk, kAtbOcrPath0);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(link.OpenDevice(h));
    ASSERT_TRUE(link.OpenDevice(h));  // the same handle: kept, one reader
    ASSERT_TRUE(dev.WaitConnected(5000));
    ASSERT_TRUE(WaitUntil([&] { return link.IsReaderRunning(); }));
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "CHIDInterface::Reader - Thread Starts"), 3u);
    EXPECT_EQ(Count(log, "CHIDInterface::Reader - Thread Exit"), 2u);

    const Bytes report = Report(64, {0, 2, 'O', 'K'});
    ASSERT_EQ(dev.SendInput(report.data(), report.size()), hid::kHidOk);
    Bytes got;
    // Input can arrive between drains, so bytes are gathered until both are in.
    ASSERT_TRUE(WaitUntil([&] {
        const Bytes more = Drain(link);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, (Bytes{'O', 'K'}));
}

// The device never reads its output, so writes fill the transport until one times out and fails.
// The timeout is logged, and the reader stops as well.
TEST_F(CHIDInterfaceTest, a_device_that_stops_taking_reports_fails_the_write_and_the_link)
{
    hid::VirtualDeviceEndpoint dev;
    ASSERT_TRUE(dev.Plug(Descriptor(1, 0x0120, 1, 64, 64)));
    CHIDInterface link;
    Open(link, dev);
    // The device reads nothing: the socket's buffer fills, and then a write
    // gives up after its bounded wait instead of blocking its caller.
    const uint8_t data[3] = {1, 2, 3};
    int writes = 0;
    // The cap keeps the loop finite should writes never fail; the test then fails on the count.
    while (link.Write(0, data, 3, 0) && writes < 100000)
        ++writes;
    EXPECT_GT(writes, 0);
    EXPECT_LT(writes, 100000);
    EXPECT_NE(LogText().find("CHIDInterface::Write - XXX  Could not read value. This operation returned because "
                             "the timeout period expired."),
              std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return !link.IsReaderRunning(); }));
}
