#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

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

// Every key a text box reports going down also comes back up, Alt held or not.
class KeyForm : public forms::Form {
public:
    forms::TextBox* box = nullptr;
    std::vector<UINT> down, up;

protected:
    void OnLoad() override { box = &AddTextBox(1, L"", {0, 0, 100, 20}); }
    bool OnKeyDown(forms::Control&, UINT key, unsigned) override {
        down.push_back(key);
        return false;
    }
    void OnKeyUp(forms::Control&, UINT key, unsigned) override { up.push_back(key); }
};

TEST(FormKeys, UpFollowsDownWithAndWithoutAlt) {
    KeyForm form;
    forms::FormOptions options{L"FormsTestKeys", L"keys"};
    options.mainForm = false;
    ASSERT_TRUE(form.Create(options));
    const HWND box = form.box->Handle();
    SendMessageW(box, WM_KEYDOWN, 'A', 0);
    SendMessageW(box, WM_KEYUP, 'A', 0xC0000001);
    SendMessageW(box, WM_SYSKEYDOWN, VK_MENU, 0x20000001);
    SendMessageW(box, WM_SYSKEYDOWN, 'X', 0x20000001);
    SendMessageW(box, WM_SYSKEYUP, 'X', 0xE0000001);
    SendMessageW(box, WM_SYSKEYUP, VK_MENU, 0xE0000001);
    EXPECT_EQ(form.down, (std::vector<UINT>{'A', VK_MENU, 'X'}));
    EXPECT_EQ(form.up, (std::vector<UINT>{'A', 'X', VK_MENU}));
}

}  // namespace
