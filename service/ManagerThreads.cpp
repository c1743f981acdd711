/*
 * Keeps a list of started threads, each with an ended flag that its thread sets under the shared
 * mutex once its body returns. Start, JoinAll and the destructor first reap ended entries: they
 * move them out of the list under the lock, then join them with the lock released. JoinAll waits
 * on the condition variable with a bound, and the destructor waits without one, until every listed
 * thread has flagged itself. Close and Open only switch whether Start accepts new work.
 */
#include "ManagerThreads.h"

#include <chrono>
#include <vector>

ManagerThreads::~ManagerThreads()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_closed = true;
    // No bound here, so destruction blocks until the last body returns.
    m_changed.wait(lock, [this] {
        for (const auto& e : m_threads)
            if (!e->ended)
                return false;
        return true;
    });
    JoinEndedLocked(lock);
}

bool ManagerThreads::Start(const std::string& name, std::function<void()> body)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed)
        return false;
    JoinEndedLocked(lock);
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    // The thread captures a raw pointer. The list keeps the entry alive until the thread is
    // joined, and during the join the local copy in JoinEndedLocked does.
    Entry* raw = entry.get();
    // The entry is listed before the thread exists. The thread cannot set its flag until Start
    // releases m_lock, and on failure pop_back removes exactly this entry.
    m_threads.push_back(entry);
    try {
        entry->thread = std::thread([this, raw, body = std::move(body)] {
            body();
            std::lock_guard<std::mutex> done(m_lock);
            raw->ended = true;
            m_changed.notify_all();
        });
    } catch (...) {
        m_threads.pop_back();
        return false;
    }
    return true;
}

void ManagerThreads::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
}

void ManagerThreads::Open()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = false;
}

void ManagerThreads::JoinEndedLocked(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::shared_ptr<Entry>> ended;
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if ((*it)->ended) {
            ended.push_back(*it);
            // Entries leave the list under the lock, so no second caller can join the same thread.
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.empty())
        return;
    // An ended thread is past its last touch of the lock once it has set the
    // flag; the join itself runs without the lock.
    lock.unlock();
    for (auto& e : ended)
        if (e->thread.joinable())
            e->thread.join();
    lock.lock();
}

bool ManagerThreads::JoinAll(uint32_t boundMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // wait_for returns after boundMs even with threads still running. Those stay listed, so the
    // result is false.
    m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [this] {
        for (const auto& e : m_threads)
            if (!e->ended)
                return false;
        return true;
    });
    JoinEndedLocked(lock);
    return m_threads.empty();
}

size_t ManagerThreads::Running() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_threads.size();
}

std::string ManagerThreads::RunningNames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::string names;
    for (const auto& e : m_threads) {
        if (!names.empty())
            names += ", ";
        names += e->name;
    }
    return names;
}
