/*
 * Runs queued tasks on a fixed set of threads that all share one mutex-guarded deque and condition
 * variable. Submit appends a task and wakes one worker. The destructor sets m_stop, wakes every
 * worker and joins them.
 */
#include "WorkerPool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            // A worker exits only once m_stop is set and the queue is empty, so tasks already
            // queued still run before the join returns.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
