/*
 * Runs each manager procedure on its own thread and keeps it in a list guarded by m_lock, together
 * with a shared done flag that the thread sets once the procedure returns. Start reaps finished
 * threads before it adds a new one. JoinAll repeats Reap every 10 ms until the list is empty or
 * its bound passes, then detaches whatever is left.
 */
#include "CManagerThreads.h"

#include "Clock.h"
#include "Log.h"

void CManagerThreads::Start(ManagerProc proc, std::unique_ptr<ManagerStartRecord> record)
{
    Reap();
    // The flag is held by both the thread's lambda and the entry, so it stays valid whichever of
    // them ends first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([proc, done, r = std::move(record)]() mutable {
        proc(std::move(r));
        done->store(true);
    });
    std::lock_guard<std::mutex> guard(m_lock);
    m_threads.push_back(Entry{std::move(thread), std::move(done)});
}

void CManagerThreads::Reap()
{
    std::list<Entry> ended;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            // splice moves the node without copying it, and the joins run only after the lock is
            // released, so no join ever holds m_lock.
            if (it->done->load())
                ended.splice(ended.end(), m_threads, it++);
            else
                ++it;
        }
    }
    for (Entry& e : ended)
        e.thread.join();
}

bool CManagerThreads::JoinAll(uint32_t boundMs)
{
    const uint64_t end = platform::NowMs() + boundMs;
    for (;;) {
        Reap();
        if (Running() == 0)
            return true;
        if (platform::NowMs() >= end)
            break;
        platform::SleepMs(10);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    for (Entry& e : m_threads) {
        LogPrint(1, "CManagerThreads::JoinAll - A manager thread did not end\n");
        e.thread.detach();
    }
    m_threads.clear();
    return false;
}

size_t CManagerThreads::Running()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threads.size();
}
