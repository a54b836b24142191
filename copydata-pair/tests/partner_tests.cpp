// The check of a window that claims to be the partner, on windows of the test's own: what
// no other program can show, a window of the right class and caption in our own process.
#include <gtest/gtest.h>

#include "common/handles.h"
#include "copydata-pair/ids.h"
#include "copydata-pair/partner.h"

namespace {

using namespace copydata_pair;

// The default handling of WM_NCCREATE stores the caption and lets the creation go on; the checks
// read that caption back.
LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Without a parent the window is top-level, with one it is a child. WS_VISIBLE is never set, so
// nothing appears on the screen. The returned owner must stay in scope for as long as its handle
// is used.
common::UniqueWindow Window(const wchar_t* className, const wchar_t* caption, HWND parent = nullptr) {
    return common::UniqueWindow(CreateWindowExW(0, className, caption, parent ? WS_CHILD : WS_OVERLAPPED, 0, 0, 10, 10,
                                                parent, nullptr, GetModuleHandleW(nullptr), nullptr));
}

class PartnerWindow : public testing::Test {
protected:
    // Runs once for the whole suite, because registering the same class name a second time in one
    // process fails.
    static void SetUpTestSuite() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Plain;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        ASSERT_TRUE(RegisterClassW(&windowClass));
    }
};

// Gives the handle as the signed decimal number that the refusals print. Window handles have only
// 32 significant bits, so the narrowing to long loses nothing in a 64-bit build.
std::wstring Number(HWND window) {
    return std::to_wstring(static_cast<long>(reinterpret_cast<LONG_PTR>(window)));
}

// Checked as CopyData1, whose partner's caption is CopyData2. The child also has the wrong class,
// yet is refused for not being top-level, so that check must come before the one of the class. The
// window with the right class and caption gets as far as the process check and fails there, since
// this test owns it.
TEST_F(PartnerWindow, IsRefusedUnlessItIsAnotherProgramsWindowOfOurClassAndThePartnersCaption) {
    const common::UniqueWindow ours = Window(kWindowClass, L"CopyData2");
    const common::UniqueWindow child = Window(L"STATIC", L"CopyData2", ours.get());
    const common::UniqueWindow otherClass = Window(L"STATIC", L"CopyData2");
    const common::UniqueWindow otherCaption = Window(kWindowClass, L"CopyData3");
    ASSERT_TRUE(ours && child && otherClass && otherCaption);
    struct Case {
        HWND window;
        std::wstring refusal;
    };
    const Case kCases[] = {
        {nullptr, L"the message names no window"},
        {child.get(), L"the message names window " + Number(child.get()) + L", which is not a top-level window"},
        {otherClass.get(),
         L"the message names window " + Number(otherClass.get()) + L" of class \"Static\", not CopyDataPairForm"},
        {otherCaption.get(),
         L"the message names window " + Number(otherCaption.get()) + L" captioned \"CopyData3\", not CopyData2"},
        {ours.get(), L"window " + Number(ours.get()) + L" is one of our own"},
    };
    for (const auto& c : kCases) {
        const Identity identity = VerifyPartnerWindow(c.window, kCopyData1);
        EXPECT_FALSE(identity.verified) << c.refusal;
        EXPECT_EQ(identity.refusal, c.refusal);
    }
}

TEST_F(PartnerWindow, TheSearchTellsNoneFromOnlyImpostors) {
    // Searching as CopyData2 looks for the caption CopyData1. This first search expects no such
    // window at all, so a CopyData1 running on the same desktop would fail the test.
    PartnerSearch search = FindPartner(kCopyData2);
    EXPECT_FALSE(search.window);
    EXPECT_FALSE(search.anyFound);

    const common::UniqueWindow impostor = Window(kWindowClass, L"CopyData1");
    ASSERT_TRUE(impostor);
    search = FindPartner(kCopyData2);
    EXPECT_FALSE(search.window);
    EXPECT_TRUE(search.anyFound);
    EXPECT_EQ(search.identity.refusal, L"window " + Number(impostor.get()) + L" is one of our own");
}

TEST_F(PartnerWindow, TheMessageFilterAdmitsCopyData) {
    const common::UniqueWindow ours = Window(kWindowClass, L"filter");
    // Starts at a value other than 0, so that the check below proves that the call itself cleared
    // it.
    DWORD error = 1;
    EXPECT_TRUE(AdmitCopyDataOnly(ours.get(), error));
    EXPECT_EQ(error, 0u);
}

}  // namespace
