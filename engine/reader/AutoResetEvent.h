// Auto-reset events: a signal stays set until one wait takes it. Events of
// one group can be waited on together.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EventGroup {
public:
    std::mutex lock;
    std::condition_variable changed;
};

class AutoResetEvent {
public:
    AutoResetEvent(std::string name, std::shared_ptr<EventGroup> group)
        : m_name(std::move(name)), m_group(std::move(group))
    {
    }
    const std::string& Name() const { return m_name; }

    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(m_group->lock);
            m_signalled = true;
        }
        m_group->changed.notify_all();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_group->lock);
        m_signalled = false;
    }

    // Waits, without a time limit, until one of the events (all of one
    // group) is set, takes its signal and returns its index; the first in
    // the list wins when several are set.
    static size_t WaitAny(const std::vector<AutoResetEvent*>& events)
    {
        EventGroup& group = *events.front()->m_group;
        std::unique_lock<std::mutex> lock(group.lock);
        for (;;) {
            for (size_t i = 0; i < events.size(); ++i) {
                if (events[i]->m_signalled) {
                    events[i]->m_signalled = false;
                    return i;
                }
            }
            group.changed.wait(lock);
        }
    }

private:
    std::string m_name;
    std::shared_ptr<EventGroup> m_group;
    bool m_signalled = false; // under the group's lock
};
