// The engine's link to the HID control channel of a camera head: finds the
// head's interface by vendor and product id, runs a reader thread that queues
// whole input reports, and sends requests as output reports in the head's
// command frame:
//   0 report id 0, 1 payload length + 3, 2 command, 3 sub-command, 4 value,
//   5... payload; the rest of the report zero.
// {command, sub-command, a, b} is the two-byte form (value 1, payload a b),
// {command, sub-command, a, b, c} the three-byte form.
//
// Requests come from the runner thread and from the host's threads (sounder,
// reset, lamps); a request and the receive of its reply form one critical
// section of the link (the request lock). Replies are not tagged by the head,
// so a request that awaits a reply first empties the queue of reports nobody
// asked for; the queue keeps at most kQueueLimit reports, dropping the oldest.
#pragma once

#include "hid/Hid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CHIDInterface {
public:
    static constexpr uint32_t kMaxInterfaces = 100;  // interfaces the search looks at
    static constexpr uint32_t kReaderWakeMs = 50;    // the reader looks at its run flag this often
    static constexpr uint32_t kReaderStopMs = 1000;  // how long a close waits for the reader
    static constexpr uint32_t kWriteWaitMs = 1000;   // how long a request waits for the head to take it
    static constexpr uint32_t kReplyWaitMs = 250;    // how long callers wait for a reply
    static constexpr size_t kQueueLimit = 64;        // reports the queue keeps
    static constexpr size_t kFrameHeader = 5;        // report id, length, command, sub-command, value

    CHIDInterface();
    virtual ~CHIDInterface();
    CHIDInterface(const CHIDInterface&) = delete;
    CHIDInterface& operator=(const CHIDInterface&) = delete;

    // Opens the first of the first 100 present HID interfaces whose path
    // contains both texts (an empty text matches any path) and whose vendor
    // and product id are those asked for (vendor id 0: any device), and starts
    // its reader. 1 when opened; 0 when none matched or the match has no
    // reports. A link still open is closed first.
    int OpenDevice(uint16_t vendorId, uint16_t productId, const std::string& pathText1,
                   const std::string& pathText2);

    // Stops the reader (waiting at most kReaderStopMs; a reader that does not
    // end is abandoned with what it uses) and closes the handle. A second
    // close does nothing.
    void CloseDevice();

    // Sends one command frame. 1 when the head took the output report (a
    // set-output-report the head may refuse); 0
    // without an open head, when it refused the report, and for a payload
    // longer than the output report holds (a cut payload would carry a
    // length that its bytes do not match).
    int SendCommand(uint8_t command, uint8_t subCommand, uint8_t value, const uint8_t* payload = nullptr,
                    size_t payloadLength = 0);
    int SendCommand2(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b);
    int SendCommand3(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b, uint8_t c);

    // Takes the oldest queued report: copies at most `length` bytes of it and
    // gives 1; 0 when none came within timeLimitMs (a report that arrives just
    // at the limit is still taken). A limit of 0 waits until a report comes or
    // the reader has ended.
    int Receive(uint8_t* buffer, size_t length, uint32_t timeLimitMs);

    // A request that awaits its reply, under the request lock: empties the
    // queue, sends the frame and receives. 1 with the reply in `reply`; 0 when
    // the send failed or no reply came in time.
    int Request(uint8_t command, uint8_t subCommand, uint8_t value, const uint8_t* payload, size_t payloadLength,
                uint8_t* reply, size_t replyLength, uint32_t timeLimitMs = kReplyWaitMs);
    int Request2(uint8_t command, uint8_t subCommand, uint8_t a, uint8_t b, uint8_t* reply, size_t replyLength,
                 uint32_t timeLimitMs = kReplyWaitMs);

    // The lock of one request and its reply; callers that send several frames
    // that belong together hold it across them.
    std::recursive_mutex& RequestLock() { return m_requestLock; }

    uint16_t GetInputReportLength() const { return m_inputReportLength; }
    uint16_t GetOutputReportLength() const { return m_outputReportLength; }
    // True while a head is open and its reader has not met a device error.
    bool IsHandleValid() const;
    const std::string& GetDevicePath() const { return m_devicePath; }
    // Reports waiting in the queue, and reports queued since the open.
    size_t QueuedReports() const;
    uint64_t ReportsReceived() const;

private:
    struct State;

    // The reader loop, on the reader thread, over the state it shares.
    static void Reader(State& state);

    std::recursive_mutex m_requestLock;  // one request and its reply; the output buffer
    platform::hid::DeviceHandle m_device;  // the open head
    std::shared_ptr<State> m_state;        // its queue and reader flags, shared with the reader
    std::thread m_thread;
    std::string m_devicePath;
    uint16_t m_inputReportLength = 0;
    uint16_t m_outputReportLength = 0;
    std::unique_ptr<uint8_t[]> m_outputBuffer;
};
