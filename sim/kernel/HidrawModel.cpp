/*
 * Models a hidraw node with two sides. The device side pushes input reports with SendInput and
 * collects accepted output reports with TakeOutput, while the model's descriptor calls reach
 * OnRead, OnWrite and OnPoll. Input and output reports sit in two FIFO queues guarded by one
 * mutex. A change a poller must see (new input, unplug) goes through Changed, which bumps the
 * model's shared waker so KernelModel::Poll asks every node again. TakeOutput instead waits on the
 * node's own condition variable, which OnWrite signals.
 */
#include "HidrawModel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kernelmodel {

std::vector<uint8_t> VendorReportDescriptor(uint16_t inputLength, uint16_t outputLength, uint8_t reportId)
{
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    // Only a non-zero id gets the pair of bytes that number the reports; with 0 the descriptor has
    // none.
    if (reportId != 0)
        d.insert(d.end(), {0x85, reportId});
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08});
    const auto report = [&d](uint16_t length, uint8_t main) {
        // A length under 2 leaves no data byte beside the id byte, so no item is emitted for that
        // direction.
        if (length < 2)
            return;
        // The count leaves out the one byte the length includes for the id; a length of 65 gives
        // 64, written low byte first as 0x40, 0x00.
        const uint16_t count = static_cast<uint16_t>(length - 1);
        d.insert(d.end(), {0x96, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8), 0x09, 0x01,
                           main, 0x02});
    };
    report(inputLength, 0x81);
    report(outputLength, 0x91);
    d.push_back(0xC0);
    return d;
}

bool HidrawModel::SendInput(const std::vector<uint8_t>& report)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A full queue drops the new report rather than an old one, so the reader still gets the
        // oldest 64 in order.
        if (m_gone || m_input.size() >= kQueue)
            return false;
        m_input.push_back(report);
    }
    // Notified after the lock is released, so the waker's lock is never taken inside this one.
    Changed();
    return true;
}

void HidrawModel::SetOutputHandler(OutputHandler handler)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_handler = std::move(handler);
}

bool HidrawModel::TakeOutput(std::vector<uint8_t>& report, int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_taken.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return !m_output.empty(); }))
        return false;
    report = std::move(m_output.front());
    m_output.pop_front();
    return true;
}

int HidrawModel::OnOpen()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_gone ? -ENODEV : 0;
}

ssize_t HidrawModel::OnRead(int, void* buffer, size_t size)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Reports that came before the device went are still read.
    if (m_input.empty())
        return m_gone ? -EIO : -EAGAIN;  // the node is opened without blocking
    // The whole report leaves the queue even when the buffer is smaller: a 65-byte report read
    // into 64 bytes returns 64, and its last byte is gone.
    const std::vector<uint8_t> report = std::move(m_input.front());
    m_input.pop_front();
    const size_t n = std::min(size, report.size());
    std::memcpy(buffer, report.data(), n);
    return static_cast<ssize_t>(n);
}

ssize_t HidrawModel::OnWrite(int, const void* data, size_t size)
{
    OutputHandler handler;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_gone)
            return -ENODEV;
        if (size > kMaxReport || size < 2)
            return -EINVAL;
        // The handler is copied here and called after the lock is released, so it may call
        // SendInput or another locking method of this node.
        handler = m_handler;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> report(bytes, bytes + size);
    // A negative answer such as -EPIPE goes back to the writer unchanged, and the report is not
    // kept for TakeOutput.
    const int r = handler ? handler(report) : 0;
    if (r < 0)
        return r;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_output.push_back(std::move(report));
    }
    m_taken.notify_all();
    return static_cast<ssize_t>(size);
}

short HidrawModel::OnPoll(int, short)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Writable even after unplug; the write itself then fails with ENODEV.
    short mask = POLLOUT | POLLWRNORM;
    if (!m_input.empty())
        mask |= POLLIN | POLLRDNORM;
    if (m_gone)
        mask |= POLLERR | POLLHUP;
    return mask;
}

void HidrawModel::Unplug()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_gone = true;
    }
    Changed();
    m_taken.notify_all();
}

} // namespace kernelmodel
