#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "common/forms.h"

namespace {

// A condition that holds for a while and then no longer, with no message to announce
// it (a state of another process, say): the wait must look at it while it holds,
// not only when a message wakes the thread.
TEST(PumpUntil, SeesAConditionThatNoMessageAnnounces) {
    std::atomic<bool> holds{false};
    const DWORD self = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
    std::thread other([&] {
        Sleep(50);
        holds = true;
        Sleep(1000);
        holds = false;
        PostThreadMessageW(self, WM_NULL, 0, 0);
    });
    const bool seen = forms::PumpUntil([&] { return holds.load(); }, 3000);
    other.join();
    EXPECT_TRUE(seen);
}

}  // namespace
