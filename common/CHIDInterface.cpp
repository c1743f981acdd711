/*
 * Drives a HID device link. A device is found by enumeration index or by ids and path text, and
 * OpenDevice then starts one reader thread per device. The reader reads input reports into a
 * shared Queue. Queue::Add turns each report into bytes or texts according to the path's report
 * layout and the raw and text modes, and the owner takes them with GetNextByte and GetNextText.
 * Each reader's ReaderRun and the Queue are shared pointers, so a reader that outlives StopReader
 * keeps the device and queue it uses. Writes build a full output report in one of two alternating
 * buffers.
 */
#include "CHIDInterface.h"

#include "Log.h"
#include "hid/HidPaths.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <mutex>

namespace hid = platform::hid;

namespace {

// Interfaces whose input reports carry a length byte after the report id.
const char* const kAtbOcrPaths[] = {
    "hid#vid_0db5&pid_0120&mi_00", "hid#vid_0db5&pid_0127&mi_02", "hid#vid_0db5&pid_0137&mi_00",
    "hid#vid_0db5&pid_013e",       "hid#vid_0db5&pid_0122&mi_02", "hid#vid_0db5&pid_0156&mi_02",
    "hid#vid_0db5&pid_015b&mi_00",
};

// In these interfaces' input reports, this value in byte 1 marks a reply report rather than a data
// count.
constexpr uint8_t kReplyReport = 0xFF;    // length byte of a reply report
constexpr size_t kTextReportLength = 64;  // text mode reads up to byte 63

// The system's text for a status, with trailing blanks, CR, LF and tabs cut.
std::string StatusText(hid::HidStatus status)
{
    std::string text = hid::ErrorText(status);
    // Trailing NULs are trimmed too, so the text prints cleanly inside log lines.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '\t' || text.back() == '\0'))
        text.pop_back();
    return text;
}

bool Disconnected(hid::HidStatus status)
{
    // These statuses are taken as the device being gone; the reader then sets `failed`.
    return status == hid::kHidFileNotFound || status == hid::kHidInvalidHandle ||
           status == hid::kHidDeviceNotConnected;
}

} // namespace

// The byte queue and the texts: the reader appends, the owner takes. The lock
// guards everything here.
struct CHIDInterface::Queue {
    std::mutex lock;
    std::deque<uint8_t> bytes;
    std::string text;              // the text being assembled
    bool textCut = false;          // it reached kMaxTextBytes: the rest is dropped
    std::list<std::string> texts;  // complete texts, oldest first
    // Atomic, so the owner can switch modes while the reader is inside Add without taking the
    // lock.
    std::atomic<uint32_t> rawReports{0};
    std::atomic<uint8_t> textMode{0};

    void Add(const uint8_t* report, size_t length, bool atbOcr);
};

// One reader thread's state. The thread holds it (and through it the device
// and the queue) until it ends, so a reader that outlives a close still finds
// everything it uses.
struct CHIDInterface::ReaderRun {
    std::shared_ptr<Queue> queue;
    // A shared reference to the owner's device, so the device stays open while the thread uses it.
    HANDLE device;
    std::string path;
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    bool atbOcr = false;
    std::atomic<uint32_t> run{1};     // the loop runs while set
    std::atomic<uint32_t> alive{0};   // set while the loop runs
    std::atomic<uint32_t> failed{0};  // the device failed: the link is gone
    std::atomic<uint32_t> lastReadCount{0};
    std::mutex doneLock;
    std::condition_variable doneSignal;
    // Set under doneLock when ReaderProc finishes; StopReader waits on it.
    bool done = false;
};

void CHIDInterface::Queue::Add(const uint8_t* report, size_t length, bool atbOcr)
{
    if (report == nullptr || length == 0)
        return;
    std::lock_guard<std::mutex> guard(lock);
    // The interface layout is checked before text mode, so text mode has no effect on these paths.
    if (atbOcr) {
        // Byte 0 is the report id, byte 1 the length byte.
        if (length < 2)
            return;
        if (report[1] == kReplyReport) {
            // A reply report is kept whole only in raw mode, and only when byte 2 is 2 or 3; any
            // other reply is dropped.
            if (rawReports.load() != 0 && length > 2 && (report[2] == 2 || report[2] == 3))
                bytes.insert(bytes.end(), report, report + length);
            return;
        }
        // The low 7 bits count the data bytes; bit 7 says more follows in
        // later reports, which changes nothing here.
        const size_t count = std::min<size_t>(report[1] & 0x7F, length - 2);
        bytes.insert(bytes.end(), report + 2, report + 2 + count);
        return;
    }
    if (textMode.load() != 0) {
        // Text reports are 64 bytes: header in bytes 2 to 4, count in byte 1,
        // data from byte 5, and byte 63 zero on the last report of a text. A
        // shorter report cannot be one and is dropped.
        if (length < kTextReportLength)
            return;
        // The 3-byte header is taken only from the first report of a text.
        if (text.empty())
            text.append(reinterpret_cast<const char*>(report + 2), 3);
        // The count is capped at length - 5, which is 59 for a 64-byte report. Once the text is
        // full, later reports add nothing until the last one.
        const size_t count = std::min<size_t>(report[1], length - 5);
        const size_t room = kMaxTextBytes - text.size();
        text.append(reinterpret_cast<const char*>(report + 5), std::min(count, room));
        // Logged once per text, because textCut stays set until the text ends.
        if (count > room && !textCut) {
            textCut = true;
            LogPrint(1, "CHIDInterface::QueueReport - Text longer than %zu bytes, the rest is dropped\n",
                     kMaxTextBytes);
        }
        if (report[63] == 0) {
            texts.push_back(std::move(text));
            text.clear();
            textCut = false;
        }
        return;
    }
    // Plain reports are queued whole, report id included.
    bytes.insert(bytes.end(), report, report + length);
}

// The queue outlives any single device, so it is shared with each reader.
CHIDInterface::CHIDInterface() : m_queue(std::make_shared<Queue>()) {}

CHIDInterface::~CHIDInterface()
{
    LogPrint(1, "CHIDInterface::~CHIDInterface - ClosingDevice \n");
    CloseDevice();
    m_outputBuffers[0].clear();
    m_outputBuffers[1].clear();
}

uint32_t CHIDInterface::DeviceNumberFromHardwareId(const std::string& hardwareId)
{
    // Example: "x&rev_0105" takes the digits after "rev_" and gives 105. At most 9 digits are
    // read, so the number stays within uint32_t. "rev" followed by no digits gives 0, and no "rev"
    // at all gives kNoDeviceNumber.
    const std::string lower = hid::ToLower(hardwareId);
    const size_t rev = lower.find("rev");
    if (rev == std::string::npos)
        return kNoDeviceNumber;
    size_t i = rev + 3;
    if (i < lower.size() && lower[i] == '_')
        ++i;
    uint32_t number = 0;
    for (size_t digits = 0; i < lower.size() && lower[i] >= '0' && lower[i] <= '9' && digits < 9; ++i, ++digits)
        number = number * 10 + static_cast<uint32_t>(lower[i] - '0');
    return number;
}

bool CHIDInterface::IsAtbOcrPath(const std::string& devicePath)
{
    return std::any_of(std::begin(kAtbOcrPaths), std::end(kAtbOcrPaths),
                       [&](const char* p) { return devicePath.find(p) != std::string::npos; });
}

CHIDInterface::HANDLE CHIDInterface::GetDeviceViaInterface(const std::string& classGuid, uint32_t memberIndex)
{
    m_devicePath.clear();
    // Only the HID class, compared in lowercase, is served. memberIndex indexes the enumeration
    // order.
    if (hid::ToLower(classGuid) != hid::kHidClassGuid)
        return nullptr;
    const std::vector<hid::DeviceInfo> devices = hid::EnumerateDevices();
    if (memberIndex >= devices.size())
        return nullptr;
    const hid::DeviceInfo& info = devices[memberIndex];

    m_hardwareId = info.hardwareId.substr(0, kDeviceTextMax);
    m_locationInfo = info.location.substr(0, kDeviceTextMax);
    m_instanceId = info.instanceId.substr(0, kDeviceTextMax);
    m_deviceNumber = DeviceNumberFromHardwareId(m_hardwareId);

    LogPrintContinue(1, "\n");
    if (!m_hardwareId.empty())
        LogPrint(1, "CHIDInterface::GetDeviceViaInterface - Hardware ID is %s\n", m_hardwareId.c_str());
    if (!m_locationInfo.empty())
        LogPrint(1, "CHIDInterface::GetDeviceViaInterface - Location Info is %s\n", m_locationInfo.c_str());
    if (!m_instanceId.empty())
        LogPrint(1, "CHIDInterface::GetDeviceViaInterface - Instance ID is %s\n", m_instanceId.c_str());
    if (!info.path.empty())
        LogPrint(1, "CHIDInterface::GetDeviceViaInterface - Symbolic link is %s\n", info.path.c_str());

    HANDLE handle;
    // On failure an empty handle is returned, while the identity fields and m_devicePath are still
    // set. The handle is returned, not stored, so the caller passes it to OpenDevice.
    const hid::HidStatus status = hid::OpenDevice(info, handle);
    if (status != hid::kHidOk) {
        LogPrint(1, "CHIDInterface::GetDeviceViaInterface - XXX  Could not write value (%s)\n",
                 StatusText(status).c_str());
        handle.reset();
    }
    m_devicePath = info.path;
    LogPrintContinue(1, "\n");
    return handle;
}

bool CHIDInterface::OpenByIds(uint16_t vendorId, uint16_t productId, const std::string& pathText1,
                              const std::string& pathText2)
{
    constexpr size_t kMaxInterfaces = 100;
    const std::vector<hid::DeviceInfo> devices = hid::EnumerateDevices();
    for (size_t i = 0; i < devices.size() && i < kMaxInterfaces; ++i) {
        const hid::DeviceInfo& info = devices[i];
        // A vendorId of 0 matches any vendor. Both path texts must appear, and the product must
        // match exactly.
        if (info.path.find(pathText1) == std::string::npos || info.path.find(pathText2) == std::string::npos ||
            (vendorId != 0 && info.vendorId != vendorId) || info.productId != productId)
            continue;
        // A matching interface that has neither input nor output reports ends the search with
        // false; later interfaces are not tried.
        if (info.caps.inputReportByteLength == 0 && info.caps.outputReportByteLength == 0)
            return false;
        HANDLE handle;
        // An interface that fails to open is skipped, and the search goes on to the next match.
        if (hid::OpenDevice(info, handle) != hid::kHidOk)
            continue;
        m_devicePath = info.path;
        m_hardwareId = info.hardwareId.substr(0, kDeviceTextMax);
        m_locationInfo = info.location.substr(0, kDeviceTextMax);
        m_instanceId = info.instanceId.substr(0, kDeviceTextMax);
        return OpenDevice(std::move(handle));
    }
    return false;
}

bool CHIDInterface::OpenDevice(HANDLE handle)
{
    // One reader per link: the one still running ends before the next starts.
    StopReader();
    if (m_handle != handle)
        m_handle.reset();
    m_handle = std::move(handle);
    if (!m_handle) {
        LogPrint(1, "CHIDInterface::OpenDevice::Handle FAILED\n");
        return false;
    }
    GetCaps();
    m_deviceNumber = kNoDeviceNumber;
    for (auto& buffer : m_outputBuffers)
        buffer.assign(m_outputReportLength, 0);
    LogPrint(1, "CHIDInterface::OpenDevice - ORL %u - IRL %u", m_outputReportLength, m_inputReportLength);
    {
        std::lock_guard<std::mutex> guard(m_queue->lock);
        // Only bytes are cleared; complete texts already queued stay.
        m_queue->bytes.clear();
    }

    // The reader gets copies of the report lengths and path, so later changes to the owner do not
    // affect a running reader. m_reader keeps a reference so StopReader and IsOpen can reach it.
    auto run = std::make_shared<ReaderRun>();
    run->queue = m_queue;
    run->device = m_handle;
    run->path = m_devicePath;
    run->inputReportLength = m_inputReportLength;
    run->outputReportLength = m_outputReportLength;
    run->atbOcr = IsAtbOcrPath(m_devicePath);
    m_reader = run;
    m_thread = std::thread(ReaderProc, std::move(run));
    LogPrint(1, "CHIDInterface::OpenDevice::Handle");
    return true;
}

void CHIDInterface::GetCaps()
{
    m_inputReportLength = 0;
    m_outputReportLength = 0;
    if (!m_handle)
        return;
    const hid::Caps& caps = m_handle->GetCaps();
    m_inputReportLength = caps.inputReportByteLength;
    m_outputReportLength = caps.outputReportByteLength;
}

void CHIDInterface::StopReader()
{
    if (!m_reader)
        return;
    // Clearing `run` ends the reader's loop after at most one read timeout.
    m_reader->run = 0;
    if (m_thread.joinable()) {
        bool ended;
        {
            std::unique_lock<std::mutex> guard(m_reader->doneLock);
            ended = m_reader->doneSignal.wait_for(guard, std::chrono::milliseconds(kReaderStopMs),
                                                  [&] { return m_reader->done; });
        }
        if (ended) {
            m_thread.join();
        } else {
            // Nothing can end a thread safely: it keeps what it uses and is
            // left to finish on its own.
            LogPrint(1, "CHIDInterface::CloseDevice - XXX  Reader did not end (%s)\n", m_devicePath.c_str());
            // The detached thread still holds its ReaderRun, and through it the device and queue,
            // until it ends.
            m_thread.detach();
        }
    }
    // Cleared even for a detached reader, so IsReaderRunning reports false at once.
    m_reader->alive = 0;
}

void CHIDInterface::CloseDevice()
{
    StopReader();
    if (m_handle) {
        LogPrint(1, "CHIDInterface::CloseDevice - %s\n", m_devicePath.c_str());
        m_handle.reset();
    }
    m_deviceNumber = kNoDeviceNumber;
}

bool CHIDInterface::IsOpen() const
{
    // False once the reader has marked the device failed, even though the handle is still held, so
    // the owner sees the link gone and closes it.
    return m_handle != nullptr && !(m_reader && m_reader->failed.load() != 0);
}

bool CHIDInterface::IsReaderRunning() const
{
    return m_reader && m_reader->alive.load() != 0;
}

void CHIDInterface::SetRawReports(bool on)
{
    m_queue->rawReports = on ? 1 : 0;
}

void CHIDInterface::SetTextMode(bool on)
{
    m_queue->textMode = on ? 1 : 0;
}

void CHIDInterface::QueueReport(const uint8_t* report, size_t length)
{
    // Goes through the same Add as the reader, with the layout chosen from the current device
    // path.
    m_queue->Add(report, length, IsAtbOcrPath(m_devicePath));
}

bool CHIDInterface::Write(uint8_t reportId, const uint8_t* data, uint32_t length, uint8_t flags)
{
    if (!IsOpen())
        return false;
    const size_t orl = m_outputReportLength;
    if (orl == 0 || (data == nullptr && length != 0))
        return false;
    // The report is built in the buffer not used by the previous write, which stays intact.
    m_lastOutputBuffer ^= 1;
    std::vector<uint8_t>& report = m_outputBuffers[m_lastOutputBuffer];
    report.assign(orl, 0);
    report[0] = reportId;
    // Example: with an output report length of 9, 8 data bytes and no flags, the data follows the
    // id directly. With a length of 64, 5 bytes and flags 0x80, byte 1 is 0x85 and the data starts
    // at byte 2. With 8 bytes and a length of 64, the write is refused.
    if (orl == static_cast<size_t>(length) + 1 && flags == 0) {
        std::copy(data, data + length, report.begin() + 1);
    } else {
        // The length byte holds three bits of length: longer data would be
        // announced wrongly, so it is refused.
        if (orl < 2 || length > orl - 2 || length > 7)
            return false;
        report[1] = static_cast<uint8_t>(flags | (length & 7));
        if (length != 0)
            std::copy(data, data + length, report.begin() + 2);
    }
    const hid::HidStatus status = m_handle->Write(report.data(), report.size(), kWriteWaitMs);
    if (status == hid::kHidOk)
        return true;
    if (status == hid::kHidTimeout) {
        // The device did not take the report in time: the link is taken as
        // gone, which the manager thread sees through the reader.
        LogPrint(1, "CHIDInterface::Write - XXX  Could not read value. %s", StatusText(status).c_str());
        // Ending the reader turns IsReaderRunning false; `failed` is not set here.
        if (m_reader)
            m_reader->run = 0;
    }
    return false;
}

bool CHIDInterface::WriteReport(const uint8_t* data, uint32_t length)
{
    if (!IsOpen() || m_outputReportLength == 0 || (data == nullptr && length != 0))
        return false;
    m_lastOutputBuffer ^= 1;
    std::vector<uint8_t>& report = m_outputBuffers[m_lastOutputBuffer];
    report.assign(m_outputReportLength, 0);
    // The caller supplies the report id as byte 0. Shorter data is zero-padded and longer data is
    // cut to the report length.
    std::copy(data, data + std::min<size_t>(length, report.size()), report.begin());
    size_t written = 0;
    // Succeeds only when the whole report went out.
    return m_handle->Write(report.data(), report.size(), kWriteWaitMs, &written) == hid::kHidOk &&
           written == report.size();
}

bool CHIDInterface::WriteText(const std::string& text)
{
    if (m_outputReportLength == 0)
        return false;
    // The text is sent as one report, cut or zero-padded like any WriteReport call.
    return WriteReport(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

bool CHIDInterface::GetNextByte(uint8_t& byte)
{
    std::lock_guard<std::mutex> guard(m_queue->lock);
    if (m_queue->bytes.empty())
        return false;
    byte = m_queue->bytes.front();
    m_queue->bytes.pop_front();
    return true;
}

bool CHIDInterface::GetNextByte(uint32_t& byte)
{
    uint8_t b = 0;
    if (!GetNextByte(b)) {
        // The wider overload reports an empty queue with 255 as well as false.
        byte = 255;
        return false;
    }
    byte = b;
    return true;
}

bool CHIDInterface::GetNextText(std::string& text)
{
    std::lock_guard<std::mutex> guard(m_queue->lock);
    if (m_queue->texts.empty())
        return false;
    // Only complete texts are returned; one still being assembled stays in the queue.
    text = std::move(m_queue->texts.front());
    m_queue->texts.pop_front();
    return true;
}

void CHIDInterface::ReaderProc(std::shared_ptr<ReaderRun> run)
{
    Reader(*run);
    // The thread's reference is released before `done` is set. After StopReader joins, the owner's
    // reset is then the last one, and the device closes there.
    run->device.reset();  // the owner's reference alone keeps the device open now
    // `done` is set and signalled under doneLock, so StopReader's wait cannot miss it.
    std::lock_guard<std::mutex> guard(run->doneLock);
    run->done = true;
    run->doneSignal.notify_all();
}

void CHIDInterface::Reader(ReaderRun& run)
{
    // Used only in the log lines.
    const int handleValue = run.device ? run.device->HandleValue() : 0;
    LogPrint(1, "CHIDInterface::Reader - Thread Starts (Input Size %u) (NotExit %d) (hHidKbd %d) (%s)",
             run.inputReportLength, 1, handleValue, run.path.c_str());
    if (!run.device) {
        run.alive = 0;
        return;
    }
    run.alive = 1;
    try {
        std::vector<uint8_t> buffer(run.inputReportLength);
        // The loop also ends when the input report length is 0, because nothing could be read
        // then.
        while (run.run.load() != 0 && run.inputReportLength != 0 && run.failed.load() == 0) {
            // The buffer is zeroed before each read, so no bytes from the previous report remain.
            std::fill(buffer.begin(), buffer.end(), 0);
            size_t got = 0;
            // The read timeout bounds each wait, so a cleared `run` is noticed within
            // kReaderWakeMs.
            const hid::HidStatus status = run.device->Read(buffer.data(), buffer.size(), got, kReaderWakeMs);
            if (status == hid::kHidOk) {
                // Recorded for every successful read, including short ones that are then dropped.
                run.lastReadCount = static_cast<uint32_t>(got);
                // Reports shorter than the input report are dropped.
                if (got == buffer.size())
                    run.queue->Add(buffer.data(), got, run.atbOcr);
                continue;
            }
            // A timeout only means no report came; the loop checks its flags and reads again.
            if (status == hid::kHidTimeout)
                continue;
            // The reader does not close the device: it only marks the link
            // failed, and the owner closes.
            if (Disconnected(status)) {
                LogPrint(1, "CHIDInterface::Reader - XXX  Device not Connected");
                run.run = 0;
                run.failed = 1;
            } else {
                const std::string text = StatusText(status);
                if (text.empty())
                    LogPrint(1, "CHIDInterface::Reader - XXX  Could not read value.");
                else
                    LogPrint(1, "CHIDInterface::Reader - XXX  Could not read value. %s", text.c_str());
                run.run = 0;
                LogPrint(1, "CHIDInterface::Reader - Closing Handle - ORL %u - IRL %u", run.outputReportLength,
                         run.inputReportLength);
                run.failed = 1;
            }
        }
    } catch (const std::exception&) {
        LogPrint(1, "CHIDInterface::Reader - Error");
    }
    // Cleared on every exit, including after an exception, so IsReaderRunning turns false.
    run.alive = 0;
    LogPrint(1, "CHIDInterface::Reader - Thread Exit... (Input Size %u) (NotExit %d) (hHidKbd %d) (%s)\n",
             run.inputReportLength, static_cast<int>(run.run.load()), handleValue, run.path.c_str());
}
