// A HID interface's hidraw node as the kernel serves it: reads give one input
// report each (with its report id byte only when the device numbers its
// reports; cut to the reader's buffer), at most 64 waiting (a report that
// finds the queue full is lost); writes take one output report, id byte
// first, of 2 to 4096 bytes (EINVAL otherwise), and the device may refuse it
// (EPIPE, a stall) or not answer (ETIMEDOUT). Poll always reports writable,
// and readable while a report waits. Unplugged, poll reports POLLERR |
// POLLHUP, read fails with EIO once the reports that came before are read,
// and write fails with ENODEV, as hidraw's do.
#pragma once

#include "KernelModel.h"

#include <deque>
#include <functional>

namespace kernelmodel {

// A vendor-defined interface's report descriptor: input and output reports
// of those lengths (report id byte included; 0: none), numbered with
// `reportId` when it is not 0.
std::vector<uint8_t> VendorReportDescriptor(uint16_t inputLength, uint16_t outputLength, uint8_t reportId = 0);

class HidrawModel : public Node {
public:
    static constexpr size_t kQueue = 64;
    static constexpr size_t kMaxReport = 4096;

    // The device's side: an input report as it comes from the device.
    // False when the queue was full or the device has gone.
    bool SendInput(const std::vector<uint8_t>& report);
    // What the device does with an output report: 0 when it takes it, or
    // -errno. Without a handler every report is taken.
    using OutputHandler = std::function<int(const std::vector<uint8_t>& report)>;
    void SetOutputHandler(OutputHandler handler);
    // Waits at most timeoutMs for the next report the device took.
    bool TakeOutput(std::vector<uint8_t>& report, int timeoutMs);

    ssize_t OnRead(int fd, void* buffer, size_t size) override;
    ssize_t OnWrite(int fd, const void* data, size_t size) override;
    short OnPoll(int fd, short events) override;
    int OnOpen() override;
    void Unplug() override;

private:
    std::mutex m_lock;  // guards what follows
    std::condition_variable m_taken;
    std::deque<std::vector<uint8_t>> m_input;
    std::deque<std::vector<uint8_t>> m_output;
    OutputHandler m_handler;
    bool m_gone = false;
};

} // namespace kernelmodel
