// libFuzzer target over what a HID reader sends: input reports queued by the
// link's rules (length-byte reports of the ATB/OCR readers with and without
// whole reply reports, text reports of the imagers, plain reports), then the
// queued bytes through the identification reply (its kind, the device
// information text into the store), the keyboard reader's version and serial
// replies, the boot loader's report deframer, the fixed-size reports of the
// light-swipe and 0x0744 managers, and the message framer; the imager texts
// through the menu reply check and the code letter.
//
// Input: byte 0 picks the interface (bits 0-1: ATB/OCR, ATB/OCR with whole
// replies, imager text, plain) and, with bit 2, makes the last report a text
// that goes on past the longest text the link keeps before it ends; byte 1
// the input report length of the boot loader; then reports, each a length
// byte and that many bytes.

#include "CData.h"
#include "CDeviceInfoStore.h"
#include "CHIDInterface.h"
#include "Clock.h"
#include "HHPCodeLetter.h"
#include "HHPMenu.h"
#include "KeyboardReplyParser.h"
#include "LoaderReports.h"
#include "ManagerCommon.h"
#include "ReportQueue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::ManualClock clock(1000);
    static bool once = [] {
        platform::SetClock(&clock);
        return true;
    }();
    (void)once;
    if (size < 2)
        return 0;
    const unsigned mode = data[0] & 3;
    const uint16_t loaderReportLength = data[1];

    CHIDInterface link;
    link.SetDevicePath(mode <= 1 ? "\\\\?\\hid#vid_0db5&pid_0120&mi_00#7&1&0&0000#{4d1e55b2}"
                                 : "\\\\?\\hid#vid_0c2e&pid_0b07#7&1&0&0000#{4d1e55b2}");
    link.SetRawReports(mode == 1);
    link.SetTextMode(mode == 2);
    std::vector<uint8_t> last;
    for (size_t i = 2; i < size;) {
        const size_t length = data[i++];
        const size_t n = length < size - i ? length : size - i;
        link.QueueReport(data + i, n);
        last.assign(data + i, data + i + n);
        i += n;
    }
    if ((data[0] & 4) != 0) {
        // A device that never ends its text: full reports with byte 63 set,
        // then one that ends it.
        last.resize(64);
        last[1] = 59;
        last[63] = 1;
        for (size_t r = 0; r < CHIDInterface::kMaxTextBytes / 59 + 2; ++r)
            link.QueueReport(last.data(), last.size());
        last[63] = 0;
        link.QueueReport(last.data(), last.size());
    }

    // The queued bytes, as each reader of them takes them.
    std::string raw;
    for (uint8_t b = 0; link.GetNextByte(b);)
        raw.push_back(static_cast<char>(b));

    // The identification reply as ReadReplyText collects it.
    std::string text;
    bool complete = false;
    for (const char c : raw) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b >= 0x20 || b == 0x02 || b == 0x03) {
            text.push_back(c);
            if (b == 0x03) {
                complete = true;
                break;
            }
        } else if (b == 0x1D || b == 0x0F || b == 0x1F) {
            complete = true;
            break;
        }
    }
    const managers::ReplyKind kind = managers::ClassifyReply(raw, text, complete);
    if (kind == managers::ReplyKind::DeviceInfo) {
        COwnedDeviceInfoStore store;
        const int slot = store.DeviceInfoStoreAppendQueryString(link.GetDevicePath(), text);
        DeviceRecord record;
        if (slot >= 0 && !store.DeviceInfoStoreGet(slot, record))
            __builtin_trap();
        store.DeviceInfoStoreRemove(slot);
    }

    managers::KeyboardReplyParser keyboard;
    CReportDeframer deframer;
    std::unique_ptr<CData> message = std::make_unique<CData>();
    size_t framed = 0;
    for (const char c : raw) {
        const uint8_t b = static_cast<uint8_t>(c);
        keyboard.Add(b);
        deframer.Take(b, loaderReportLength);
        if (loaderReportLength > 0 && deframer.Position() >= loaderReportLength)
            __builtin_trap();
        clock.Advance(1);
        if (message->AddByte(b) != 0) {
            message = std::make_unique<CData>();
            ++framed;
        }
    }
    (void)keyboard.Version();

    // Fixed-size reports as the light-swipe (65 bytes) and 0x0744 (33 bytes)
    // managers take them; their end index comes from the device.
    const std::vector<uint8_t> bytes(raw.begin(), raw.end());
    for (const size_t reportLength : {size_t {65}, size_t {33}}) {
        std::unique_ptr<CData> m = std::make_unique<CData>();
        for (size_t at = 0; at + reportLength <= bytes.size(); at += reportLength) {
            const std::vector<uint8_t> report(bytes.begin() + at, bytes.begin() + at + reportLength);
            const size_t first = reportLength == 65 ? 2 : 3;
            const size_t end = reportLength == 65 ? (report[1] & 0x3F) + 2u : report[2] + 3u;
            managers::FeedReport(report, first, end, m, [](std::unique_ptr<CData> done) {
                if (done->GetLineCount() > CData::kMaxLines)
                    __builtin_trap();
            });
        }
    }

    // The imager's texts.
    for (std::string t; link.GetNextText(t);) {
        if (t.size() > CHIDInterface::kMaxTextBytes)
            __builtin_trap();
        (void)hhp::ClassifyReply(t, "REV_WA", '?');
        (void)hhp::ClassifyReply(t, "VQR_BO", '.');
        if (t.size() >= 3)
            (void)hhp::HHPCodeLetter(t[1], t[2]);
    }
    return 0;
}
