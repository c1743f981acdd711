// The manager threads of the service: every thread that device discovery (or
// the flatbed manager) starts on behalf of the service object is started
// here, so the service can wait for all of them to end before it frees
// anything they use.
//
// A manager thread ends by itself once the service's stop or busy flag is set
// or its device has gone; the longest wait it may be in is a device command
// (3.6 s). Close refuses new threads; JoinAll waits, with a bound, for those
// that run. A thread that does not end within the bound is left running and
// stays counted, so its owner keeps alive what it uses.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ManagerThreads {
public:
    ManagerThreads() = default;
    // Waits for every thread still running, without a bound: a thread that
    // outlived JoinAll is still using what its owner is about to free.
    ~ManagerThreads();
    ManagerThreads(const ManagerThreads&) = delete;
    ManagerThreads& operator=(const ManagerThreads&) = delete;

    // Runs `body` on a new thread; false once Close has been called.
    bool Start(const std::string& name, std::function<void()> body);

    // Refuses every later Start.
    void Close();
    // Accepts Starts again (a service object that runs Main a second time).
    void Open();

    // Waits up to boundMs for every running thread to end and joins those
    // that ended. True when none runs afterwards.
    bool JoinAll(uint32_t boundMs);

    // Threads started and not yet joined.
    size_t Running() const;
    // Names of the threads still running, for the log.
    std::string RunningNames() const;

private:
    struct Entry {
        std::string name;
        std::thread thread;
        bool ended = false; // guarded by m_lock
    };
    void JoinEndedLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::list<std::shared_ptr<Entry>> m_threads;
    bool m_closed = false;
};
