// A pool wait tells a window of its object's signals with one message at a time, and can
// go at any moment, even while other threads signal its object.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/handles.h"
#include "common/wait.h"

namespace {

constexpr UINT kWake = WM_APP + 7;

// A message-only window whose wake-ups the test counts.
struct Window {
    common::UniqueWindow handle{
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr)};
    // The wake-ups that arrive within the time, each with its wParam.
    std::vector<WPARAM> Take(DWORD milliseconds) {
        std::vector<WPARAM> taken;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < milliseconds) {
            MSG msg;
            while (PeekMessageW(&msg, handle.get(), kWake, kWake, PM_REMOVE)) taken.push_back(msg.wParam);
            Sleep(5);
        }
        return taken;
    }
};

TEST(PoolWait, SignalsWakeTheWindowOnceUntilItHasLooked) {
    Window window;
    ASSERT_TRUE(window.handle);
    const common::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    common::PoolWait wait;
    ASSERT_TRUE(wait.Start(event.get(), window.handle.get(), kWake));

    for (int i = 0; i < 50; ++i) {
        SetEvent(event.get());
        Sleep(1);
    }
    EXPECT_EQ(window.Take(300), std::vector<WPARAM>{FALSE}) << "fifty signals before the window looked";

    wait.Taken();
    SetEvent(event.get());
    EXPECT_EQ(window.Take(300), std::vector<WPARAM>{FALSE}) << "a signal after the window looked";

    wait.Cancel();
    wait.Taken();
    SetEvent(event.get());
    EXPECT_TRUE(window.Take(100).empty()) << "a signal after the wait was cancelled";
}

TEST(PoolWait, AWakeSharedByTwoWaitsAndATimeOut) {
    Window window;
    ASSERT_TRUE(window.handle);
    const common::UniqueHandle first(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const common::UniqueHandle second(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    common::WakeMessage wake(window.handle.get(), kWake);
    common::PoolWait a, b;
    ASSERT_TRUE(a.Start(first.get(), wake));
    ASSERT_TRUE(b.Start(second.get(), wake));
    SetEvent(first.get());
    SetEvent(second.get());
    EXPECT_EQ(window.Take(300).size(), 1u) << "two waits on one wake, both signalled";

    common::PoolWait timed;
    ASSERT_TRUE(timed.Start(first.get(), window.handle.get(), kWake, 50));
    EXPECT_EQ(window.Take(300), std::vector<WPARAM>{TRUE}) << "an object that stays unsignalled";
}

// The pipe's ends go while their partner's writes still set their events. Under Wine 8 a
// wait whose callback ran in the pool's wait thread (WT_EXECUTEINWAITTHREAD) made
// UnregisterWaitEx fault inside ntdll about once in ten runs of this loop.
TEST(PoolWait, GoesCleanlyWhileOtherThreadsSignalItsObject) {
    Window window;
    ASSERT_TRUE(window.handle);
    const common::UniqueHandle events[2] = {common::UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
                                            common::UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr))};
    std::atomic<bool> stop{false};
    std::vector<std::thread> signallers;
    for (int t = 0; t < 3; ++t)
        signallers.emplace_back([&] {
            for (unsigned i = 0; !stop; ++i) {
                SetEvent(events[i & 1].get());
                if ((i & 63) == 0) Sleep(0);
            }
        });
    common::WakeMessage wake(window.handle.get(), kWake);
    for (int round = 0; round < 5000; ++round) {
        common::PoolWait waits[2];
        ASSERT_TRUE(waits[0].Start(events[0].get(), wake));
        ASSERT_TRUE(waits[1].Start(events[1].get(), wake));
        if (round % 7 == 0) Sleep(1);
        wake.Taken();
    }
    stop = true;
    for (auto& t : signallers) t.join();
}

}  // namespace
