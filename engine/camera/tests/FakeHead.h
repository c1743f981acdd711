// A camera head's HID control channel on the virtual HID bus, for the tests of
// the link, the NVRAM and the camera: it answers block reads from its own 251
// blocks, stores block writes, answers the two version requests and records
// every frame it is sent. Hooks make it answer otherwise.
#pragma once

#include "E2eSupport.h"
#include "NvramBlock.h"
#include "hid/VirtualBus.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The bus side runs on the head's own thread in Run while tests call in from theirs. m_lock guards
// the blocks, the recorded frames, the unasked queue and the hooks. Run copies a responder out
// under the lock before calling it, so a responder may itself call Block or BlockReply.
class FakeHead {
public:
    using Report = std::vector<uint8_t>;
    // Given a frame the head was sent, the reports it answers with (none: no
    // reply); std::nullopt: the head's own answer.
    using Responder = std::function<std::optional<std::vector<Report>>(const Report& frame)>;

    static constexpr uint32_t kInstance = 4242;

    // Byte i of block b's data is filled with b * 7 + i, kept to 8 bits (byte 0 of block 40 is 280
    // mod 256 = 24), and each block is sealed, so every block starts distinct with a good CRC.
    explicit FakeHead(uint16_t productId = 0x2004, uint16_t inputLength = 65, uint16_t outputLength = 65)
    {
        m_desc.instance = kInstance;
        m_desc.vendorId = 0x0DB5;
        m_desc.productId = productId;
        m_desc.versionNumber = 0x0100;
        m_desc.interfaceNumber = 2;
        m_desc.interfaceCount = 3;
        m_desc.inputReportLength = inputLength;
        m_desc.outputReportLength = outputLength;
        m_desc.product = "camera head";
        for (unsigned b = 0; b < kNvramBlockCount; ++b) {
            for (size_t i = 0; i < kNvramDataBytes; ++i)
                m_nvram[b][i] = static_cast<uint8_t>(b * 7 + i);
            SealNvramBlock(m_nvram[b].data());
        }
        m_thread = std::thread([this] { Run(); });
        e2e::WaitUntil([&] { return m_plugged.load(); });
    }

    ~FakeHead()
    {
        m_stop = true;
        m_thread.join();
    }

    // Block contents (60 bytes, CRC included) as the head holds them.
    std::array<uint8_t, kNvramBlockBytes> Block(unsigned b)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_nvram[b];
    }
    // Copies the 60 bytes as given without resealing, so a test can install a block whose CRC is
    // stale, or an erased one.
    void SetBlock(unsigned b, const uint8_t* data60)
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::memcpy(m_nvram[b].data(), data60, kNvramBlockBytes);
    }
    // Puts little-endian bytes into a block and seals it.
    void Put(unsigned b, size_t offset, uint32_t value, size_t bytes)
    {
        // Put(0, 36, 0x1234, 2) stores 0x34 at 36 and 0x12 at 37; the block is resealed
        // afterwards, so its CRC stays good.
        std::lock_guard<std::mutex> g(m_lock);
        for (size_t i = 0; i < bytes; ++i)
            m_nvram[b][offset + i] = static_cast<uint8_t>(value >> (8 * i));
        SealNvramBlock(m_nvram[b].data());
    }

    // Refuses the set-output-reports for which `refuse` is true (null: none).
    void SetRefuse(std::function<bool(const Report&)> refuse)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_refuse = std::move(refuse);
    }

    void SetResponder(Responder r)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_responder = std::move(r);
    }
    // Sends an input report nobody asked for.
    void SendUnasked(Report report)
    {
        size_t target;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_unasked.push_back(std::move(report));
            // target is this report's place among all reports ever queued, so the wait ends only
            // after Run has sent this report.
            target = m_unaskedQueued += 1;
        }
        e2e::WaitUntil([&] { return m_unaskedSent.load() >= target; });
    }
    void Unplug()
    {
        m_unplug = true;
        e2e::WaitUntil([&] { return !m_plugged.load(); });
    }

    std::vector<Report> Frames()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_frames;
    }
    void ClearFrames()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_frames.clear();
    }
    // Waits (generously) until the head has been sent `count` frames.
    bool AwaitFrames(size_t count)
    {
        return e2e::WaitUntil([&] {
            std::lock_guard<std::mutex> g(m_lock);
            return m_frames.size() >= count;
        });
    }

    // The reply the head gives to a read of block b.
    Report BlockReply(unsigned b)
    {
        // Byte 0 is 0, followed by 0xA5, 0x5A, the block number and 0x55, then the block from byte
        // 5, cut to fit. With 65-byte reports all 60 block bytes fit, with 33-byte reports only 28
        // do, and with 200-byte reports the rest stays zero.
        Report r(m_desc.inputReportLength, 0);
        const uint8_t header[5] = {0, 0xA5, 0x5A, static_cast<uint8_t>(b), 0x55};
        std::memcpy(r.data(), header, std::min<size_t>(5, r.size()));
        std::lock_guard<std::mutex> g(m_lock);
        if (r.size() > 5)
            std::memcpy(r.data() + 5, m_nvram[b].data(), std::min<size_t>(kNvramBlockBytes, r.size() - 5));
        return r;
    }

private:
    std::vector<Report> Answer(const Report& f)
    {
        // Byte 2 holds the command, byte 3 the block or sub-command and byte 4 the value (0 reads,
        // 1 writes); shorter frames get no reply.
        if (f.size() < 5)
            return {};
        const uint8_t cmd = f[2], sub = f[3], value = f[4];
        if (cmd == 0 && value == 0)
            return {BlockReply(sub)};
        // A write stores the 60 bytes after the header verbatim and gives no reply; the CRC is not
        // recomputed, so a good CRC afterwards means the sender sealed the block.
        if (cmd == 0 && value == 1 && f.size() >= 5 + kNvramBlockBytes) {
            std::lock_guard<std::mutex> g(m_lock);
            std::memcpy(m_nvram[sub].data(), f.data() + 5, kNvramBlockBytes);
            return {};
        }
        // Sub-commands 12 and 13 of command 3 get a zeroed report that echoes 3 and the
        // sub-command in bytes 1 and 2.
        if (cmd == 3 && (sub == 13 || sub == 12)) {
            Report r(m_desc.inputReportLength, 0);
            r[1] = 3;
            r[2] = sub;
            return {r};
        }
        return {};
    }

    void Run()
    {
        platform::hid::VirtualDeviceEndpoint end;
        // The refuse predicate runs here while m_lock is held, so it must not call members of this
        // head that take the lock.
        end.SetOutputReportFilter([this](const Report& report) {
            std::lock_guard<std::mutex> g(m_lock);
            return !m_refuse || !m_refuse(report);
        });
        m_plugged = end.Plug(m_desc);
        while (!m_stop) {
            if (m_unplug && end.IsPlugged()) {
                end.Unplug();
                m_plugged = false;
            }
            {
                std::deque<Report> unasked;
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    unasked.swap(m_unasked);
                }
                for (const Report& r : unasked) {
                    end.SendInput(r.data(), r.size());
                    ++m_unaskedSent;
                }
            }
            if (!end.IsPlugged()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            Report frame;
            if (end.ReceiveOutput(frame, 5) != platform::hid::kHidOk)
                continue;
            Responder responder;
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_frames.push_back(frame);
                responder = m_responder;
            }
            std::optional<std::vector<Report>> replies;
            if (responder)
                replies = responder(frame);
            // A responder that returns std::nullopt falls back to Answer; an empty vector means no
            // reply and also skips Answer, so a write dropped that way is not stored.
            if (!replies)
                replies = Answer(frame);
            for (const Report& r : *replies)
                end.SendInput(r.data(), r.size());
        }
    }

    platform::hid::VirtualDescriptor m_desc;
    std::mutex m_lock;
    std::array<std::array<uint8_t, kNvramBlockBytes>, kNvramBlockCount> m_nvram {};
    std::vector<Report> m_frames;
    std::deque<Report> m_unasked;
    size_t m_unaskedQueued = 0;
    std::atomic<size_t> m_unaskedSent{0};
    Responder m_responder;
    std::function<bool(const Report&)> m_refuse;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unplug{false};
    std::atomic<bool> m_plugged{false};
    std::thread m_thread;
};
