// A loader link for tests: the boot-loader model answers in-process, on the
// process's clock. Output reports go to the model at once; its answers and
// the 'C's it says of its own accord wait in the byte queue as whole input
// reports, as the service's HID link queues them.
#pragma once

#include "BootLoaderModel.h"
#include "CLoaderLink.h"
#include "Clock.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace firmware_testing {

class ModelLoaderLink : public CLoaderLink {
public:
    explicit ModelLoaderLink(hidsim::BootLoaderModel& model) : m_model(model) {}

    bool Open() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++opens;
        m_open = openable;
        return m_open;
    }
    void Close() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++closes;
        m_open = false;
    }
    bool IsOpen() const override
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_open && !gone;
    }
    uint16_t GetInputReportLength() const override { return hidsim::BootLoaderModel::kReportLength; }
    uint16_t GetOutputReportLength() const override { return hidsim::BootLoaderModel::kReportLength; }

    bool GetNextByte(uint8_t& byte) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (gone)
            return false;
        if (m_queue.empty())
            Queue(m_model.Poll(platform::NowMs()));
        ReleaseHeld();
        if (m_queue.empty())
            return false;
        byte = m_queue.front();
        m_queue.pop_front();
        return true;
    }

    bool WriteReport(const uint8_t* data, uint32_t length) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_open || gone)
            return false;
        hidsim::Bytes report(data, data + length);
        report.resize(GetOutputReportLength(), 0);
        reports.push_back(report);
        const auto answers = m_model.OnOutputReport(0, report);
        if (answerDelayMs != 0 && report[1] == 0x81 && report[2] == 0xE5) {
            // A slow loader: its version answer comes later.
            for (const auto& a : answers)
                m_held.push_back(a.second);
            m_heldUntil = platform::NowMs() + answerDelayMs;
        } else {
            Queue(answers);
        }
        return true;
    }

    // Bytes as if the device had sent them.
    void Inject(const std::vector<uint8_t>& bytes)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_queue.insert(m_queue.end(), bytes.begin(), bytes.end());
    }

    size_t Written() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return reports.size();
    }

    // The output reports that carried the one-byte command.
    size_t Commands(uint8_t command) const
    {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (const auto& r : reports)
            n += r[1] == 0x81 && r[2] == command ? 1 : 0;
        return n;
    }

    std::atomic<bool> openable{true};
    std::atomic<bool> gone{false};
    std::atomic<uint32_t> answerDelayMs{0};
    int opens = 0;
    int closes = 0;
    std::vector<hidsim::Bytes> reports;

private:
    void Queue(const std::vector<std::pair<size_t, hidsim::Bytes>>& answers)
    {
        for (const auto& a : answers)
            m_queue.insert(m_queue.end(), a.second.begin(), a.second.end());
    }
    void ReleaseHeld()
    {
        if (m_held.empty() || platform::NowMs() < m_heldUntil)
            return;
        for (const auto& r : m_held)
            m_queue.insert(m_queue.end(), r.begin(), r.end());
        m_held.clear();
    }

    hidsim::BootLoaderModel& m_model;
    mutable std::mutex m_lock;
    bool m_open = true;
    std::deque<uint8_t> m_queue;
    std::vector<hidsim::Bytes> m_held;
    uint64_t m_heldUntil = 0;
};

} // namespace firmware_testing
