// The forms layer's exception backstop, end to end: a handler of a real program runs
// out of memory on a foreign text, and the program goes on.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/text.h"
#include "text-relay/ids.h"

namespace {

namespace ui = automation;
using namespace text_relay;

// Fennow's send button copies Text1 when it has no partner yet. A foreign program puts
// two megabytes of text there, then takes every free byte of Fennow's address space:
// the copy throws std::bad_alloc inside the click handler.
TEST(Backstop, AHandlerOutOfMemoryDoesNotEndTheProgram) {
    // The attacker cannot take the terabytes of a 64-bit process in the test's time, on
    // Windows or Wine; the backstop is the same code in both builds, shown by the 32-bit one.
    if (sizeof(void*) == 8) GTEST_SKIP() << "a 64-bit address space cannot be exhausted in time";
    DeleteFileW(L"C:\\记录1982.dat");
    ui::Process fennow(ui::ProgramPath(L"Fennow1.exe"));
    const HWND form = fennow.WaitForWindow(kFormClass, kCaption);
    ASSERT_TRUE(form);
    const HWND text1 = ui::Control(form, kText1Id);
    const HWND list1 = ui::Control(form, kList1Id);
    const auto listed = ui::Items(list1).size();

    ui::Attack(L"settext " + ui::HandleArgument(text1) + L" 1000000");
    ASSERT_EQ(ui::Text(text1).size(), 1000000u) << "the foreign text did not arrive";

    const common::UniqueHandle exhausted(CreateEventW(nullptr, TRUE, FALSE, L"attacker.exhausted"));
    ui::Process attacker(ui::ProgramPath(L"attacker.exe"), L"exhaust " + ui::HandleArgument(form) + L" 4000");
    ASSERT_EQ(WaitForSingleObject(exhausted.get(), ui::kDefaultTimeout), WAIT_OBJECT_0)
        << "the attacker did not take Fennow's free address space";
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(ui::Control(form, kCommand1Id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, ui::kDefaultTimeout,
                        &ignored);
    attacker.WaitForExit();

    // Alive, answering, with no error shown, and working on: an arrival is listed.
    ASSERT_TRUE(fennow.Running());
    EXPECT_TRUE(ui::Answers(form));
    EXPECT_EQ(fennow.FindMessageBox(), nullptr) << common::ToUtf8(ui::MessageBoxText(fennow.FindMessageBox()));
    ui::SetText(text1, L"12345,0,still here");
    EXPECT_EQ(ui::Items(list1).size(), listed + 1);
    ui::CloseWindow(form);
    EXPECT_TRUE(fennow.WaitForExit());
}

}  // namespace
