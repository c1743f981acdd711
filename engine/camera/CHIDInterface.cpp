/*
 * Runs a HID link to one device. OpenDevice picks the first enumerated interface that matches the
 * path texts and ids, then starts a reader thread that queues each full-length input report in a
 * State shared with the link. SendCommand packs a command into one output report, and Receive
 * takes the oldest queued report. Request pairs the two under the request lock after emptying the
 * queue, so its reply is the first report that arrives after the command. CloseDevice stops the
 * reader within a time limit and detaches it if it has not ended.
 */
#include "CHIDInterface.h"

#include "debug/DebugOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <vector>

namespace hid = platform::hid;

// What the reader thread shares with the link. The thread holds it (and
// through it the device) until it ends, so a reader abandoned by a close
// still finds everything it uses.
struct CHIDInterface::State {
    hid::DeviceHandle device;
    uint16_t inputReportLength = 0;
    std::mutex lock;                 // guards the queue and `ended`
    std::condition_variable changed; // a report was queued, or the reader ended
    std::deque<std::vector<uint8_t>> queue;
    bool ended = false;
    uint64_t received = 0;
    // Cleared by CloseDevice or by a read failure; the reader checks it at least once per read
    // timeout.
    std::atomic<bool> run{true};
    std::atomic<bool> failed{false};  // the device failed: no more reports will come

    // The queue is bounded: at kQueueLimit the oldest report is dropped, so a link nobody reads
    // from keeps only the newest reports. received still counts every report, including dropped
    // ones.
    void Add(const uint8_t* report, size_t length)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (queue.size() >= kQueueLimit)
            queue.pop_front();
        queue.emplace_back(report, report + length);
        ++received;
        changed.notify_all();
    }
};

CHIDInterface::CHIDInterface() = default;

CHIDInterface::~CHIDInterface()
{
    CloseDevice();
}

int CHIDInterface::OpenDevice(uint16_t vendorId, uint16_t productId, const std::string& pathText1,
                              const std::string& pathText2)
{
    CloseDevice();
    const std::vector<hid::DeviceInfo> devices = hid::EnumerateDevices();
    // Only the first kMaxInterfaces enumerated devices are examined; a match beyond them is never
    // found.
    const size_t count = std::min<size_t>(devices.size(), kMaxInterfaces);
    for (size_t index = 0; index < count; ++index) {
        const hid::DeviceInfo& info = devices[index];
        if (!pathText1.empty() && info.path.find(pathText1) == std::string::npos)
            continue;
        if (!pathText2.empty() && info.path.find(pathText2) == std::string::npos)
            continue;
        // A vendorId of 0 skips the id check, so the path texts alone select the device; an empty
        // path text matches any path.
        if (vendorId != 0 && (info.vendorId != vendorId || info.productId != productId))
            continue;
        hid::DeviceHandle handle;
        if (hid::OpenDevice(info, handle) != hid::kHidOk || !handle)
            continue;
        // The first match ends the search.
        const hid::Caps& caps = handle->GetCaps();
        // An interface with neither input nor output reports still ends the search, with 0; its
        // handle is released when it goes out of scope.
        if (caps.inputReportByteLength == 0 && caps.outputReportByteLength == 0)
            return 0;
        m_devicePath = info.path;
        m_inputReportLength = caps.inputReportByteLength;
        m_outputReportLength = caps.outputReportByteLength;
        m_outputBuffer = std::make_unique<uint8_t[]>(m_outputReportLength + 1);
        m_device = handle;
        auto state = std::make_shared<State>();
        state->device = std::move(handle);
        state->inputReportLength = m_inputReportLength;
        m_state = state;
        // The thread captures the shared State by value, so a reader detached by CloseDevice keeps
        // the State and the device alive until it returns.
        m_thread = std::thread([state] {
            Reader(*state);
            state->device.reset();  // the link's own reference keeps the device now
            // ended is set under the lock, so a CloseDevice or Receive waiting on changed either
            // sees it or is woken by the notify.
            std::lock_guard<std::mutex> guard(state->lock);
            state->ended = true;
            state->changed.notify_all();
        });
        return 1;
    }
    return 0;
}

void CHIDInterface::CloseDevice()
{
    // Holds the request lock, so the link is not torn down during a Request on another thread.
    std::lock_guard<std::recursive_mutex> request(m_requestLock);
    if (!m_state)
        return;
    m_state->run = false;
    if (m_thread.joinable()) {
        bool ended;
        {
            std::unique_lock<std::mutex> guard(m_state->lock);
            // The reader only sees run=false between reads, so this waits up to kReaderStopMs. A
            // reader stuck in a read is detached rather than joined, and still holds its State.
            ended = m_state->changed.wait_for(guard, std::chrono::milliseconds(kReaderStopMs),
                                              [&] { return m_state->ended; });
        }
        if (ended) {
            m_thread.join();
        } else {
            platform::OutputDebugText("%%% HID READER ABANDONED %%%");
            m_thread.detach();
        }
    }
    m_state.reset();
    m_device.reset();
    m_inputReportLength = 0;
    m_outputReportLength = 0;
    m_outputBuffer.reset();
}

// False once the reader has hit a read error, even though the link is still open.
bool CHIDInterface::IsHandleValid() const
{
    return m_state != nullptr && !m_state->failed.load();
}

size_t CHIDInterface::QueuedReports() const
{
    // Copies the pointer so that the State survives a concurrent CloseDevice while its lock is
    // held.
    const std::shared_ptr<State> state = m_state;
    if (!state)
        return 0;
    std::lock_guard<std::mutex> guard(state->lock);
    return state->queue.size();
}

uint64_t CHIDInterface::ReportsReceived() const
{
    const std::shared_ptr<State> state = m_state;
    if (!state)
        return 0;
    std::lock_guard<std::mutex> guard(state->lock);
    return state->received;
}

void CHIDInterface::Reader(State& state)
{
    platform::OutputDebugText("%%% HID READER START %%%");
    std::vector<uint8_t> buffer(state.inputReportLength);
    // With an input report length of 0 the loop never runs and the thread ends at once; Receive
    // then returns 0 without waiting.
    while (state.run.load() && state.inputReportLength != 0) {
        std::fill(buffer.begin(), buffer.end(), 0);
        size_t got = 0;
        const hid::HidStatus status = state.device->Read(buffer.data(), buffer.size(), got, kReaderWakeMs);
        if (status == hid::kHidOk) {
            // Reports shorter than the input report are not queued.
            if (got == buffer.size())
                state.Add(buffer.data(), got);
            continue;
        }
        if (status == hid::kHidTimeout)
            continue;
        // Unplugged, or any other error: no more reports will come.
        state.failed = true;
        state.run = false;
    }
    platform::OutputDebugText("%%% HID READER EXIT %%%");
}

// The report is laid out as byte 0 = 0, byte 1 = payloadLength + 3 (the command, sub-command and
// value bytes plus the payload), then command, sub-command and value, with the payload from
// kFrameHeader on. The rest is zero-filled up to the output report length. 0 on a closed link, an
// oversized payload or a failed write.
int CHIDInterface::SendCommand(uint8_t command, uint8_t subCommand, uint8_t value, const uint8_t* payload,
                               size_t payloadLength)
{
    std::lock_guard<std::recursive_mutex> request(m_requestLock);
    if (!m_device || m_outputReportLength == 0 || !m_outputBuffer)
        return 0;
    const size_t length = m_outputReportLength;
    // The payload must fit after the header within one output report, and its length byte must fit
    // in a uint8_t. A null payload is allowed only with length 0.
    if (length < kFrameHeader || payloadLength > length - kFrameHeader || payloadLength + 3 > 0xFF ||
        (payload == nullptr && payloadLength != 0)) {
        platform::OutputDebugText("Unable to set report");
        return 0;
    }
    uint8_t* frame = m_outputBuffer.get();
    std::memset(frame, 0, length);
    frame[0] = 0;
    frame[1] = static_cast<uint8_t>(payloadLength + 3);
    frame[2] = command;
    frame[3] = subCommand;
    frame[4] = value;
    if (payloadLength != 0)
        std::memcpy(frame + kFrameHeader, payload, payloadLength);
    if (m_device->SetOutputReport(frame, length, kWriteWaitMs) != hid::kHidOk) {
        platform::OutputDebugText("Unable to set report");
        return 0;
    }
    return 1;
}

// Sends value 1 and two payload bytes, so the length byte is 5; SendCommand3 sends three bytes,
// giving 6.
int CHIDInterface::SendCommand2(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b)
{
    const uint8_t payload[2] = {a, b};
    return SendCommand(command, subCommand, 1, payload, sizeof payload);
}

int CHIDInterface::SendCommand3(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b, uint8_t c)
{
    const uint8_t payload[3] = {a, b, c};
    return SendCommand(command, subCommand, 1, payload, sizeof payload);
}

// Returns 1 with the oldest report when one arrives in time. A timeLimitMs of 0 waits with no
// limit, until a report arrives or the reader ends. Returns 0 on a timeout or when the reader
// ended with an empty queue.
int CHIDInterface::Receive(uint8_t* buffer, size_t length, uint32_t timeLimitMs)
{
    const std::shared_ptr<State> state = m_state;
    if (!state)
        return 0;
    std::vector<uint8_t> report;
    {
        std::unique_lock<std::mutex> guard(state->lock);
        auto ready = [&] { return !state->queue.empty() || state->ended; };
        if (timeLimitMs == 0)
            state->changed.wait(guard, ready);
        else
            state->changed.wait_for(guard, std::chrono::milliseconds(timeLimitMs), ready);
        if (state->queue.empty())
            return 0;
        report = std::move(state->queue.front());
        state->queue.pop_front();
    }
    // At most length bytes are copied, and a longer report is cut short. A null buffer just
    // consumes the report.
    if (buffer != nullptr)
        std::memcpy(buffer, report.data(), std::min(length, report.size()));
    return 1;
}

// The request lock is recursive because SendCommand takes it again. Holding it across both send
// and receive keeps another Request from taking this one's reply.
int CHIDInterface::Request(uint8_t command, uint8_t subCommand, uint8_t value, const uint8_t* payload,
                           size_t payloadLength, uint8_t* reply, size_t replyLength, uint32_t timeLimitMs)
{
    std::lock_guard<std::recursive_mutex> request(m_requestLock);
    if (!m_state)
        return 0;
    {
        // Stale reports are cleared first, so an earlier unsolicited report or a late reply is not
        // taken as this command's answer.
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->queue.clear();
    }
    if (SendCommand(command, subCommand, value, payload, payloadLength) == 0)
        return 0;
    return Receive(reply, replyLength, timeLimitMs);
}

int CHIDInterface::Request2(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b, uint8_t* reply,
                            size_t replyLength, uint32_t timeLimitMs)
{
    const uint8_t payload[2] = {a, b};
    return Request(command, subCommand, 1, payload, sizeof payload, reply, replyLength, timeLimitMs);
}
