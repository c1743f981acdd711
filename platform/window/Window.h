// Windows and their message queues. A window is an id in one process-wide table
// (libplatform is shared, so the engine library and its host program see the
// same table); each window has a queue of posted messages. A stale or unknown
// id is harmless: every call on it fails cleanly.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using HWND = std::uintptr_t; // 0 is no window

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;

constexpr uint32_t kErrorInvalidWindowHandle = 1400;
constexpr uint32_t kErrorNotEnoughQuota = 1816;

// A queue holds at most this many posted messages; a post beyond it fails.
constexpr size_t kMaxPostedMessages = 10000;

struct MSG {
    HWND hwnd = 0;
    uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// Creates a window with a title (FindWindowHandle finds it by that title).
HWND CreateWindowHandle(const std::string& title);

// Destroys the window and drops its queue; a getter waiting on it returns.
bool DestroyWindowHandle(HWND hwnd);

bool IsWindowHandle(HWND hwnd);

// The newest live window with exactly this title, or 0.
HWND FindWindowHandle(const std::string& title);

// Appends a message to the window's queue. False, with the reason in
// *error (1400 no such window, 1816 the queue is full), when it cannot.
bool PostWindowMessage(HWND hwnd, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                       uint32_t* error = nullptr);

// Looks at the oldest message; with `remove` takes it off the queue.
bool PeekWindowMessage(HWND hwnd, MSG& msg, bool remove);

// Takes the oldest message, waiting at most timeoutMs for one. 1 with a
// message, 0 when none came in time, -1 when the window does not exist (or
// was destroyed while waiting).
int GetWindowMessage(HWND hwnd, MSG& msg, uint32_t timeoutMs);

} // namespace platform
