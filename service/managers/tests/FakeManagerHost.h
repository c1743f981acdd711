// A service for manager threads and discovery in tests: counts, flags and
// queues kept in memory, settings from a table.
#pragma once

#include "CData.h"
#include "CDeviceInfoStore.h"
#include "ManagerHost.h"

#include "Clock.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Implements ManagerHost in memory for tests. Counters and flags are atomics. The queue, host
// bytes, string settings and BGR lists are guarded by `lock`, and the thread list by `threadLock`.
// Setting `stop` is what ends the managers' loops, because WantStop reads it.
class FakeManagerHost : public ManagerHost {
public:
    // Stops and joins before the members go, so no manager thread outlives the queue, store or
    // locks it uses. JoinAll joins even after its wait runs out, so a thread that ignores `stop`
    // holds up destruction.
    ~FakeManagerHost() override
    {
        stop = true;
        JoinAll(10000);
    }

    int IncrementDeviceCount() override { return ++count; }
    // The compare-exchange loop never takes the count below zero: at 0 it stays 0. The result is a
    // fresh load, so another thread's change made in between can show in it.
    int DecrementDeviceCount() override
    {
        int c = count.load();
        while (c > 0 && !count.compare_exchange_weak(c, c - 1)) {
        }
        return count.load();
    }
    bool IsHostReady() override { return hostReady.load(); }
    // Keeps each byte in order for HostBytes and reports one byte written.
    uint32_t WriteHostByte(uint8_t byte) override
    {
        std::lock_guard<std::mutex> g(lock);
        hostBytes.push_back(byte);
        return 1;
    }
    bool WantStop() const override { return stop.load(); }
    bool IsBusy() const override { return busy.load(); }
    uint32_t PassThru() const override { return passThru.load() ? 1 : 0; }
    void AddData(std::unique_ptr<CData> message) override
    {
        std::lock_guard<std::mutex> g(lock);
        queue.push_back(std::move(message));
    }
    CDeviceInfoStore& DeviceInfoStore() override { return store; }
    void SignalDeviceRemoved() override { ++removed; }
    // Each thread gets a shared done flag that is set only after `body` returns. Running counts
    // the flags still unset, and the call always reports success.
    bool StartManagerThread(const std::string& name, std::function<void()> body) override
    {
        std::lock_guard<std::mutex> g(threadLock);
        names.push_back(name);
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads.push_back({std::thread([body = std::move(body), done] {
                               body();
                               *done = true;
                           }),
                           done});
        return true;
    }
    // Threads that have not ended.
    size_t Running()
    {
        std::lock_guard<std::mutex> g(threadLock);
        size_t n = 0;
        for (const auto& t : threads)
            n += t.second->load() ? 0 : 1;
        return n;
    }
    // Waits at most ms for every thread to end, then joins them all.
    bool JoinAll(uint32_t ms)
    {
        // Polls every 10 ms until no thread runs or `ms` has passed. It takes the result before
        // joining, and the join after a timeout still blocks on stragglers.
        const uint64_t end = platform::NowMs() + ms;
        while (Running() != 0 && platform::NowMs() < end)
            platform::SleepMs(10);
        const bool all = Running() == 0;
        std::lock_guard<std::mutex> g(threadLock);
        for (auto& t : threads)
            t.first.join();
        threads.clear();
        return all;
    }
    uint32_t ReadSetting(const DwordSetting& s) const override
    {
        // A test may hold discovery here.
        std::unique_lock<std::mutex> g(lock);
        settingsRead = true;
        settingsSignal.notify_all();
        settingsSignal.wait(g, [this] { return !holdSettings; });
        const auto it = settings.find(s.name);
        return it != settings.end() ? it->second : s.defaultValue;
    }
    std::string ReadSetting(const StringSetting& s) const override
    {
        std::lock_guard<std::mutex> g(lock);
        const auto it = strings.find(s.name);
        return it != strings.end() ? it->second : s.defaultValue;
    }
    bool HasBgrAttach() override { return !bgrPathText.empty(); }
    // Matches by substring. With an empty bgrPathText, find returns 0 and every path counts as
    // BGRS, but HasBgrAttach then reports false.
    int IsBGRS(const std::string& path) override { return path.find(bgrPathText) != std::string::npos ? 1 : 0; }
    int AttachBGR(const std::string& path, CHIDInterface::HANDLE handle) override
    {
        std::lock_guard<std::mutex> g(lock);
        attached.push_back(path);
        // The fake takes the handle by move and keeps it until it is destroyed.
        bgrHandles.push_back(std::move(handle));
        return 1;
    }

    size_t QueueSize()
    {
        std::lock_guard<std::mutex> g(lock);
        return queue.size();
    }
    std::vector<uint8_t> HostBytes()
    {
        std::lock_guard<std::mutex> g(lock);
        return hostBytes;
    }
    // Frees a ReadSetting call held on holdSettings. The flag changes under `lock`, so the waiter
    // cannot miss the notify.
    void Release()
    {
        std::lock_guard<std::mutex> g(lock);
        holdSettings = false;
        settingsSignal.notify_all();
    }

    // Raised and lowered by the managers; tests wait on it to see how many are running.
    std::atomic<int> count{0};
    std::atomic<bool> hostReady{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> passThru{false};
    // Counts SignalDeviceRemoved calls, that is, how often a manager asked for a new discovery.
    std::atomic<int> removed{0};
    std::map<std::string, uint32_t> settings;
    std::map<std::string, std::string> strings;
    std::string bgrPathText;  // empty: no module

    // Mutable so that the const ReadSetting overloads can lock it and wait on settingsSignal.
    mutable std::mutex lock;
    mutable std::condition_variable settingsSignal;
    mutable bool settingsRead = false;
    bool holdSettings = false;
    std::vector<std::unique_ptr<CData>> queue;
    std::vector<uint8_t> hostBytes;
    std::vector<std::string> attached;
    std::vector<CHIDInterface::HANDLE> bgrHandles;
    COwnedDeviceInfoStore store;

    // Handed to CDeviceDiscovery's constructor together with the host.
    std::atomic<uint32_t> deadline{0};
    std::atomic<uint32_t> deferred{0};

    std::mutex threadLock;
    // A list of threads, each paired with the done flag its body sets.
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
    std::vector<std::string> names;
};
