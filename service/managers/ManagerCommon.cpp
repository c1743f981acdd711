/*
 * Puts a reader's received bytes through HandleByte into CData messages, and QueueMessage passes
 * each complete message to the host's data queue. After a manager has sent an identification
 * query, ReadIdentificationReply collects the reply with ReadReplyText and sorts it with
 * ClassifyReply. It then stores a device-information text, puts an early read back through the
 * message, or drains the link with DiscardUntilQuiet, which stops at a read that follows.
 * SignalDeviceRemoved sleeps out the restart back-off in slices before raising the device-removed
 * flag, so a stop or busy flag can cut the wait short.
 */
#include "ManagerCommon.h"

#include "ByteText.h"
#include "CDeviceInfoStore.h"
#include "CRestartBackoff.h"
#include "Clock.h"
#include "Log.h"
#include "ManagerHost.h"

#include <fcntl.h>
#include <unistd.h>

namespace managers {

namespace {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t SO = 0x0E;
constexpr uint8_t SI = 0x0F;
constexpr uint8_t FS = 0x1C;
constexpr uint8_t GS = 0x1D;
constexpr uint8_t RS = 0x1E;
constexpr uint8_t US = 0x1F;
constexpr uint8_t kLeadRfid = 0x81;
constexpr uint8_t kLeadRfidHkid = 0x82;
constexpr uint8_t kFirstArincDevice = 0xA0;
constexpr uint8_t kLastArincDevice = 0xEF;

// Each slice is at most this long, so the stop or busy flag is seen within about 100 ms during a
// back-off.
constexpr uint32_t kBackoffSliceMs = 100;

} // namespace

const uint8_t kQuerySoForm[6] = {0x0E, 0x02, 0x1B, 0x51, 0x03, 0x0F};
const uint8_t kQueryFsForm[6] = {0x1C, 0x02, 0x1B, 0x51, 0x03, 0x1D};

bool PathHas(const std::string& path, const char* text)
{
    return path.find(text) != std::string::npos;
}

bool CanOpenForReading(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::unique_ptr<CData> NewMessage()
{
    return std::make_unique<CData>(std::string(), -1);
}

std::unique_ptr<CData> HandleByte(ManagerHost& host, std::unique_ptr<CData>& message, uint8_t byte)
{
    // In pass-through no message is built, and any half-built message stays as it is until
    // pass-through ends.
    if (host.PassThru() != 0) {
        host.WriteHostByte(byte);
        return nullptr;
    }
    // A reset or moved-from message is made again before the byte is added.
    if (!message)
        message = NewMessage();
    // A zero from AddByte keeps the byte in the current message; any other value marks the message
    // complete.
    if (message->AddByte(byte) == 0)
        return nullptr;
    std::unique_ptr<CData> complete = std::move(message);
    message = NewMessage();
    return complete;
}

void QueueMessage(ManagerHost& host, std::unique_ptr<CData> message, const char* source)
{
    if (!message)
        return;
    // The SITA bytes are taken before the move, because the queue owns the message after AddData.
    const ByteText sita = message->GetSita();
    host.AddData(std::move(message));
    LogTraceData(2, "Rx", source, sita.data(), sita.size());
}

bool ServiceRuns(const ManagerHost& host)
{
    return !host.WantStop() && !host.IsBusy();
}

std::string ReadReplyText(ManagerHost& host, CHIDInterface& link, bool& complete, std::string* raw)
{
    std::string text;
    complete = false;
    const uint64_t start = platform::NowMs();
    platform::SleepMs(kReplyFirstWaitMs);
    while (!complete && ServiceRuns(host)) {
        uint8_t b = 0;
        while (!complete && link.GetNextByte(b)) {
            if (raw != nullptr)
                raw->push_back(static_cast<char>(b));
            // Control bytes other than STX and ETX are left out of the text. ETX is kept and ends
            // the reply, while GS, SI and US end it without being kept.
            if (b >= 0x20 || b == STX || b == ETX) {
                text.push_back(static_cast<char>(b));
                if (b == ETX)
                    complete = true;
            } else if (b == GS || b == SI || b == US) {
                complete = true;
            }
        }
        // The limit counts from the start, including the first wait, so a reply that never
        // completes ends after about 2200 ms plus at most one pass.
        if (complete || platform::NowMs() - start >= kReplyLimitMs)
            break;
        platform::SleepMs(kReplyPassMs);
    }
    return text;
}

bool IsDeviceInfoText(const std::string& text)
{
    if (text.find(static_cast<char>(STX)) == std::string::npos)
        return false;
    // Searching from index 1 means an ETX or '#' in the first position does not count. For
    // example, STX "VD#1" ETX qualifies.
    const size_t etx = text.find(static_cast<char>(ETX), 1);
    const size_t hash = text.find('#', 1);
    return etx != std::string::npos && hash != std::string::npos;
}

bool IsFramedMessage(const std::string& raw)
{
    // Fewer than two bytes cannot show both a lead byte and the byte after it.
    if (raw.size() < 2)
        return false;
    const uint8_t first = static_cast<uint8_t>(raw[0]);
    const uint8_t second = static_cast<uint8_t>(raw[1]);
    switch (first) {
    case SO:
    case FS:
    case RS:
    case kLeadRfid:
    case kLeadRfidHkid:
        return second == STX;
    case STX:
        return second >= kFirstArincDevice && second <= kLastArincDevice;
    default:
        return false;
    }
}

ReplyKind ClassifyReply(const std::string& raw, const std::string& text, bool complete)
{
    // Framed at its first STX: stray bytes before a read do not hide it.
    const size_t first = raw.find(static_cast<char>(STX));
    // The pair before the first STX catches a SITA lead-in, and the pair starting at it catches an
    // ARINC device byte. An STX in the last position yields a one-byte pair, which fails the
    // check.
    const bool framed = first != std::string::npos &&
                        ((first > 0 && IsFramedMessage(raw.substr(first - 1, 2))) ||
                         IsFramedMessage(raw.substr(first, 2)));
    if (complete && IsDeviceInfoText(text)) {
        const size_t stx = text.find(static_cast<char>(STX));
        if (!framed || text.compare(stx + 1, 2, "VD") == 0)
            return ReplyKind::DeviceInfo;
    }
    return framed ? ReplyKind::Read : ReplyKind::Other;
}

void FeedBytes(ManagerHost& host, std::unique_ptr<CData>& message, const std::string& bytes, const char* source)
{
    for (const char c : bytes)
        QueueMessage(host, HandleByte(host, message, static_cast<uint8_t>(c)), source);
}

std::string ReadIdentificationReply(ManagerHost& host, CHIDInterface& link, const std::string& devicePath, int& slot,
                                    std::unique_ptr<CData>* message, const char* source)
{
    bool complete = false;
    std::string raw;
    const std::string text = ReadReplyText(host, link, complete, &raw);
    std::string version;
    // Without a message to take a read, every reply counts as one: the
    // light-swipe engine frames its version reply itself (SO STX "VER: ..." SI).
    const ReplyKind kind = message != nullptr ? ClassifyReply(raw, text, complete)
                           : complete && IsDeviceInfoText(text) ? ReplyKind::DeviceInfo
                                                                : ReplyKind::Other;
    switch (kind) {
    case ReplyKind::DeviceInfo:
        slot = host.DeviceInfoStore().DeviceInfoStoreAppendQueryString(devicePath, text);
        break;
    case ReplyKind::Read:
        // Not a reply: the version falls back as for none. The rest of the
        // message, and the reply behind it, stay on the link.
        LogPrint(1, "ReadIdentificationReply - A read came before the reply (%zu bytes)\n", raw.size());
        // The function returns before DiscardUntilQuiet, so whatever is still on the link is left
        // for the manager's loop.
        FeedBytes(host, *message, raw, source);
        return version;
    case ReplyKind::Other:
        // When a slot already exists, the version stays empty.
        if (slot < 0)
            version = bytetext::Trim(bytetext::Mid(text, 6), " \r\n");
        break;
    }
    DiscardUntilQuiet(host, link, message, source);
    return version;
}

void DiscardUntilQuiet(ManagerHost& host, CHIDInterface& link, std::unique_ptr<CData>* message, const char* source)
{
    uint64_t last = platform::NowMs();
    int held = -1; // a byte that may lead a framed message, waiting for the next
    while (ServiceRuns(host) && platform::NowMs() - last < kQuietMs) {
        uint8_t b = 0;
        if (link.GetNextByte(b)) {
            // The quiet timer restarts on every byte, so a link that keeps sending keeps this loop
            // going until the stop or busy flag is set.
            last = platform::NowMs();
            if (message != nullptr) {
                // While held is still -1, the first character of the pair is meaningless, but the
                // held >= 0 test rejects it first.
                const std::string pair {static_cast<char>(held), static_cast<char>(b)};
                // Each new byte is checked together with the one before it, so a lead-in and the
                // STX after it are caught even when they arrive in different passes.
                if (held >= 0 && IsFramedMessage(pair)) {
                    LogPrint(1, "DiscardUntilQuiet - A read follows the reply\n");
                    FeedBytes(host, *message, pair, source);
                    return;
                }
                held = b;
            }
            platform::SleepMs(1);
        } else {
            platform::SleepMs(10);
        }
    }
}

std::string VersionFromDeviceNumber(uint32_t recordNumber, uint32_t linkNumber)
{
    uint32_t number = 0;
    if (ChosenDeviceNumber(recordNumber, linkNumber, number))
        return std::to_string(static_cast<int>(number));
    return std::string();
}

bool ChosenDeviceNumber(uint32_t recordNumber, uint32_t linkNumber, uint32_t& number)
{
    // The record treats both 0 and 255 as no number, the link only 255. For example, record 0 and
    // link 7 give "7", while record 255 and link 255 give false and an empty version.
    if (recordNumber != 255 && recordNumber != 0)
        number = recordNumber;
    else if (linkNumber != 255)
        number = linkNumber;
    else
        return false;
    return true;
}

bool WaitReaderRunning(const CHIDInterface& link)
{
    const uint64_t end = platform::NowMs() + kReaderStartMs;
    // The wait also ends when the link closes; the result is whatever the reader's state is at the
    // end.
    while (!link.IsReaderRunning() && link.IsOpen() && platform::NowMs() < end)
        platform::SleepMs(5);
    return link.IsReaderRunning();
}

void SignalDeviceRemoved(const ManagerStartRecord& record, uint64_t loopMs)
{
    // Without a service there is nobody to flag, and no back-off is taken.
    if (record.service == nullptr)
        return;
    // The delay is whatever TheRestartBackoff returns for this path and this run length in
    // milliseconds.
    uint32_t delay = TheRestartBackoff().Ended(record.devicePath, loopMs);
    while (delay > 0 && ServiceRuns(*record.service)) {
        const uint32_t slice = delay < kBackoffSliceMs ? delay : kBackoffSliceMs;
        platform::SleepMs(slice);
        delay -= slice;
    }
    // The flag is set even when a stop or busy flag cut the wait short.
    record.service->SignalDeviceRemoved();
}

} // namespace managers
