// The running manager threads, so that the service can end them all before it
// frees what they use. Threads that have ended are joined at the next start.
#pragma once

#include "ManagerStartRecord.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CManagerThreads {
public:
    CManagerThreads() = default;
    ~CManagerThreads() { JoinAll(kEndBoundMs); }
    static constexpr uint32_t kEndBoundMs = 5000;
    CManagerThreads(const CManagerThreads&) = delete;
    CManagerThreads& operator=(const CManagerThreads&) = delete;

    // Runs the procedure with the record on a new thread.
    void Start(ManagerProc proc, std::unique_ptr<ManagerStartRecord> record);

    // Joins the threads that have ended.
    void Reap();

    // Waits at most boundMs for every thread to end (they end on the service's
    // stop flag) and joins them. A thread that has not ended by then is logged
    // and left; false when one was left.
    bool JoinAll(uint32_t boundMs);

    size_t Running();

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_lock;
    std::list<Entry> m_threads;
};
