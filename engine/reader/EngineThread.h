// One of the engine's threads (the runner, the RFID waiter), started again by
// each Initialise after a Terminate.
//
// A thread a forced stop let go (a host callback held it past its bound) may
// still be running when the next one starts; both would use what only one
// may (the camera, the chip reader). Each start therefore gets the next
// number, and the thread that works holds the turn: a new thread waits for
// the turn until the one let go has returned from the callback and cleaned
// up, and the one let go, no longer the latest, leaves its loop at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class EngineThread {
public:
    // A thread waiting for its turn looks this often whether it is still
    // wanted.
    static constexpr uint32_t kTurnPollMs = 100;

    // Runs body(number) on a new thread, the latest from now on.
    template <typename Body>
    void Start(Body body)
    {
        const uint32_t number = ++m_latest;
        m_running = std::make_shared<std::atomic<int>>(1);
        m_thread = std::thread([body = std::move(body), number, running = m_running]() mutable {
            body(number);
            *running = 0;
        });
    }

    uint32_t Latest() const { return m_latest.load(); }
    bool IsLatest(uint32_t number) const { return m_latest.load() == number; }

    // Waits for the turn as long as `wanted` holds. True with the turn taken
    // and the thread still wanted; false without it.
    bool TakeTurn(std::unique_lock<std::timed_mutex>& turn, const std::function<bool()>& wanted)
    {
        turn = std::unique_lock<std::timed_mutex>(m_turn, std::defer_lock);
        while (!turn.try_lock_for(std::chrono::milliseconds(kTurnPollMs)))
            if (!wanted())
                return false;
        return wanted();
    }

    std::thread& Thread() { return m_thread; }
    // Until the latest thread's body returns; each thread has its own.
    const std::atomic<int>& Running() const { return *m_running; }

    // Joins the thread, or lets go of it when it is the calling thread, which
    // cannot wait for itself.
    void JoinUnlessSelf()
    {
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic<int>> m_running = std::make_shared<std::atomic<int>>(0);
    // Held by the thread that works; one let go holds it until it returns.
    std::timed_mutex m_turn;
    std::atomic<uint32_t> m_latest{0};
};
