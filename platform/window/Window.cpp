/*
 * Keeps a process-wide table of window handles, each with a title and a capped queue of posted
 * messages, all under one mutex. Creating a window hands out an increasing id. Posting appends to
 * the queue and wakes one waiter, peeking reads the front without waiting, and getting blocks
 * until a message, a timeout or destruction. Destroying marks the window, empties its queue and
 * wakes every waiter before removing it from the table, so callers still waiting return -1 instead
 * of sleeping out their timeout.
 */
#include "Window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

struct Window {
    std::string title;
    std::deque<MSG> queue;
    // Signalled on each post and on destruction. Waiters wait on the table's mutex, because one
    // lock covers every window.
    std::condition_variable ready;
    bool destroyed = false;
};

struct WindowTable {
    std::mutex lock;
    std::map<HWND, std::shared_ptr<Window>> windows;
    HWND next = 0x10000; // ids are never reused within a process
};

WindowTable& Table()
{
    static WindowTable* table = new WindowTable; // outlives every late caller
    return *table;
}

} // namespace

HWND CreateWindowHandle(const std::string& title)
{
    WindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    const HWND id = t.next;
    // Ids step by 4 from 0x10000: the first three handles are 0x10000, 0x10004 and 0x10008.
    t.next += 4;
    auto w = std::make_shared<Window>();
    w->title = title;
    t.windows.emplace(id, std::move(w));
    return id;
}

bool DestroyWindowHandle(HWND hwnd)
{
    WindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    const auto it = t.windows.find(hwnd);
    if (it == t.windows.end())
        return false;
    it->second->destroyed = true;
    it->second->queue.clear();
    it->second->ready.notify_all();
    t.windows.erase(it);
    return true;
}

bool IsWindowHandle(HWND hwnd)
{
    WindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    return t.windows.count(hwnd) != 0;
}

HWND FindWindowHandle(const std::string& title)
{
    WindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    // Ids grow with creation and the map is ordered, so walking backwards finds the newest window
    // with this title. It returns 0 when none has it.
    for (auto it = t.windows.rbegin(); it != t.windows.rend(); ++it)
        if (it->second->title == title)
            return it->first;
    return 0;
}

bool PostWindowMessage(HWND hwnd, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                       uint32_t* error)
{
    WindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    const auto it = t.windows.find(hwnd);
    if (it == t.windows.end()) {
        if (error)
            *error = kErrorInvalidWindowHandle;
        return false;
    }
    Window& w = *it->second;
    // A full queue refuses the new message with kErrorNotEnoughQuota; messages already queued are
    // kept.
    if (w.queue.size() >= kMaxPostedMessages) {
        if (error)
            *error = kErrorNotEnoughQuota;
        return false;
    }
    w.queue.push_back(MSG {hwnd, message, wParam, lParam});
    w.ready.notify_one();
    if (error)
        *error = 0;
    return true;
}

bool PeekWindowMessage(HWND hwnd, MSG& msg, bool remove)
{
    WindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    const auto it = t.windows.find(hwnd);
    if (it == t.windows.end() || it->second->queue.empty())
        return false;
    msg = it->second->queue.front();
    if (remove)
        it->second->queue.pop_front();
    return true;
}

int GetWindowMessage(HWND hwnd, MSG& msg, uint32_t timeoutMs)
{
    WindowTable& t = Table();
    std::unique_lock<std::mutex> lock(t.lock);
    const auto it = t.windows.find(hwnd);
    if (it == t.windows.end())
        return -1;
    const std::shared_ptr<Window> w = it->second; // stays valid if destroyed while we wait
    w->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return w->destroyed || !w->queue.empty(); });
    // Destruction is checked first, so it returns -1 even if messages had been queued. A return of
    // 0 means the timeout passed with the queue still empty.
    if (w->destroyed)
        return -1;
    if (w->queue.empty())
        return 0;
    msg = w->queue.front();
    w->queue.pop_front();
    return 1;
}

} // namespace platform
