/*
 * Exercises the window-handle API through its public calls: creating, finding and destroying
 * handles, and posting messages into each window's queue, then peeking at them or taking them out
 * in order. As the tests use it, GetWindowMessage returns 1 for a message, 0 when its timeout runs
 * out and -1 for a handle that is stale or destroyed while it waits. Other tests cover a queue's
 * limit of kMaxPostedMessages, wakeups across threads, and a library loaded with dlopen that
 * reaches the same window table as the test binary.
 */
#include "window/Window.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <thread>

using namespace platform;

TEST(Window, posted_messages_come_out_in_order_and_peek_can_leave_them)
{
    const HWND w = CreateWindowHandle("queue");
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(PostWindowMessage(w, WM_USER + 101, 3, 0));
    EXPECT_TRUE(PostWindowMessage(w, WM_USER + 4, 1, -7));
    MSG m;
    // Peeking with false leaves the message queued, so the true peek that follows sees the same
    // first message and removes it.
    ASSERT_TRUE(PeekWindowMessage(w, m, false));
    EXPECT_EQ(m.message, WM_USER + 101);
    ASSERT_TRUE(PeekWindowMessage(w, m, true));
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_EQ(GetWindowMessage(w, m, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 4);
    EXPECT_EQ(m.lParam, -7);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_FALSE(PeekWindowMessage(w, m, true));
    // The queue is empty, so waiting 20 ms ends with 0, unlike the -1 given for a dead handle.
    EXPECT_EQ(GetWindowMessage(w, m, 20), 0);
    EXPECT_TRUE(DestroyWindowHandle(w));
}

TEST(Window, stale_and_unknown_ids_are_harmless)
{
    const HWND w = CreateWindowHandle("gone");
    ASSERT_TRUE(DestroyWindowHandle(w));
    uint32_t error = 0;
    EXPECT_FALSE(PostWindowMessage(w, WM_USER, 0, 0, &error));
    EXPECT_EQ(error, kErrorInvalidWindowHandle);
    EXPECT_FALSE(IsWindowHandle(w));
    EXPECT_FALSE(DestroyWindowHandle(w));
    MSG m;
    // A destroyed handle fails at once with -1 instead of waiting for its timeout.
    EXPECT_EQ(GetWindowMessage(w, m, 10), -1);
    EXPECT_FALSE(PeekWindowMessage(0, m, true));
    EXPECT_FALSE(IsWindowHandle(0));
    // A new window never takes the old id.
    const HWND again = CreateWindowHandle("gone");
    EXPECT_NE(again, w);
    DestroyWindowHandle(again);
}

TEST(Window, a_full_queue_refuses_more)
{
    const HWND w = CreateWindowHandle("full");
    for (size_t i = 0; i < kMaxPostedMessages; ++i)
        ASSERT_TRUE(PostWindowMessage(w, WM_USER, i, 0));
    uint32_t error = 0;
    // Once kMaxPostedMessages posts are queued, one more is refused with kErrorNotEnoughQuota.
    EXPECT_FALSE(PostWindowMessage(w, WM_USER, 0, 0, &error));
    EXPECT_EQ(error, kErrorNotEnoughQuota);
    DestroyWindowHandle(w);
}

TEST(Window, find_by_title_gives_the_newest_live_window)
{
    const HWND a = CreateWindowHandle("VIDEORUNNER");
    const HWND b = CreateWindowHandle("VIDEORUNNER");
    EXPECT_EQ(FindWindowHandle("VIDEORUNNER"), b);
    DestroyWindowHandle(b);
    EXPECT_EQ(FindWindowHandle("VIDEORUNNER"), a);
    // Titles must match exactly, case included.
    EXPECT_EQ(FindWindowHandle("videorunner"), 0u);
    DestroyWindowHandle(a);
    EXPECT_EQ(FindWindowHandle("VIDEORUNNER"), 0u);
}

TEST(Window, a_getter_on_another_thread_wakes_for_a_post_and_for_destruction)
{
    const HWND w = CreateWindowHandle("threads");
    MSG got;
    int result = 0;
    std::thread getter([&] { result = GetWindowMessage(w, got, 5000); });
    // The sleep gives the getter time to start waiting; the post is taken either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(PostWindowMessage(w, WM_USER + 1, 42, 0));
    getter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(got.wParam, 42u);

    std::thread waiter([&] { result = GetWindowMessage(w, got, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Destroying the window wakes the waiting getter, which returns -1 long before its 5000 ms
    // timeout.
    DestroyWindowHandle(w);
    waiter.join();
    EXPECT_EQ(result, -1);
}

TEST(Window, a_loaded_library_and_its_host_share_one_table)
{
    const std::string path = platform::testing::BinDirectory() + "/libwindow_peer_module.so";
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so the shared table shown
    // below comes through libplatform.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using PostFn = int (*)(HWND, uint32_t);
    using CreateFn = HWND (*)(const char*);
    auto post = reinterpret_cast<PostFn>(dlsym(module, "PeerPost"));
    auto create = reinterpret_cast<CreateFn>(dlsym(module, "PeerCreateWindow"));
    ASSERT_TRUE(post && create);

    // The host's window gets the library's message.
    const HWND host = CreateWindowHandle("host");
    ASSERT_EQ(post(host, WM_USER + 101), 1);
    MSG m;
    ASSERT_EQ(GetWindowMessage(host, m, 100), 1);
    EXPECT_EQ(m.message, WM_USER + 101);

    // The library's window is found and reached from the host.
    const HWND runner = create("PEER RUNNER");
    EXPECT_EQ(FindWindowHandle("PEER RUNNER"), runner);
    EXPECT_TRUE(PostWindowMessage(runner, WM_USER + 1, 0, 0));
    EXPECT_TRUE(DestroyWindowHandle(runner));
    DestroyWindowHandle(host);
    dlclose(module);
}
