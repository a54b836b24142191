// Korvel_54_B killed while Korvel_54_A knows it. Under Wine the system (rpcss) keeps the
// killed program's class registration until the wineserver restarts, so this test runs in a
// prefix of its own, whose wineserver ends with it: no other case sees the dead registration.
#include <gtest/gtest.h>

#include "common/testing/automation.h"
#include "common/text.h"
#include "frmMain.h"
#include "tests/programs.h"

namespace {

namespace ui = automation;
using namespace object_passing;
using namespace object_passing::testing;

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Clicks the form's Command2 and returns the text of the message box the send opens,
// closed again with Esc as a keyboard user closes it, or nothing once the send is over
// without one.
std::optional<std::wstring> SendRecordsFor(const ui::Process& program, const Window& w, const Grid& before) {
    ui::Click(ui::Control(w.form, kCommand2));
    std::optional<std::wstring> text;
    ui::WaitUntil(
        [&] {
            if (HWND box = program.FindMessageBox()) {
                text = ui::MessageBoxText(box);
                ui::PressKeysInForm(box, {{VK_ESCAPE}});
                return true;
            }
            // The own grid shows the new sample at once; the send is over when the
            // program waits for input again.
            const Grid grid = ReadGrid(w);
            return IsSampleGrid(grid) && grid != before && !program.FindMessageBox();
        },
        "the send to end");
    program.WaitIdle();
    if (!text) {
        if (HWND box = program.FindMessageBox()) {
            text = ui::MessageBoxText(box);
            ui::PressOk(box);
        }
    }
    ui::WaitUntil([&] { return !program.FindMessageBox(); }, "the message box to close");
    return text;
}

TEST(PartnerKilled, ASaysWhyItCannotReachAKilledBAndTriesAgainOnTheNextSend) {
    object_passing::ComApartment com;
    ui::Process handStartedB(ui::ProgramPath(L"Korvel_54_B.exe"));
    Window windowB = FindProgramWindow(kB);
    ASSERT_NE(windowB.form, nullptr);
    handStartedB.WaitIdle();
    ui::Process programA(ui::ProgramPath(L"Korvel_54_A.exe"));
    Window windowA = FindProgramWindow(kA);
    ASSERT_NE(windowA.form, nullptr);
    programA.WaitIdle();

    // A partner that answers: no word to the user.
    EXPECT_EQ(SendRecordsFor(programA, windowA, ReadGrid(windowA)), std::nullopt);
    const Grid reached = WaitForGrid(windowB, IsSampleGrid, "B's grid to show A's sample");

    handStartedB.Kill();
    ASSERT_TRUE(windowB.Ended(ui::kDefaultTimeout));

    // The killed B: A shows its own records and says why they went nowhere.
    const auto told = SendRecordsFor(programA, windowA, reached);
    ASSERT_TRUE(told) << "A said nothing about the killed partner";
    EXPECT_NE(told->find(L"Korvel_54_B"), std::wstring::npos) << common::ToUtf8(*told);
    EXPECT_NE(told->find(L"0x800706BA"), std::wstring::npos) << common::ToUtf8(*told);
    EXPECT_TRUE(IsSampleGrid(ReadGrid(windowA)));
    EXPECT_FALSE(IsShowing(kB)) << "nothing started a B meanwhile";

    // B started again by hand. On Windows the next send reaches it. Wine's rpcss still
    // hands out the dead registration (0x800706BA) until the wineserver restarts, so there
    // A tries again and says the same; B reaches A all the same.
    ui::Process restartedB(ui::ProgramPath(L"Korvel_54_B.exe"));
    Window windowB2 = FindProgramWindow(kB);
    ASSERT_NE(windowB2.form, nullptr);
    restartedB.WaitIdle();
    const Grid beforeAgain = ReadGrid(windowA);
    const auto toldAgain = SendRecordsFor(programA, windowA, beforeAgain);
    if (UnderWine()) {
        ASSERT_TRUE(toldAgain) << "A said nothing on the next send";
        EXPECT_NE(toldAgain->find(L"0x800706BA"), std::wstring::npos) << common::ToUtf8(*toldAgain);
        EXPECT_TRUE(IsEmptyGrid(ReadGrid(windowB2)));
    } else {
        EXPECT_EQ(toldAgain, std::nullopt);
        EXPECT_EQ(ReadGrid(windowB2), ReadGrid(windowA));
    }

    EXPECT_EQ(SendRecordsFor(restartedB, windowB2, ReadGrid(windowB2)), std::nullopt) << "B to A";
    const Grid fromB = ReadGrid(windowB2);
    WaitForGrid(
        windowA, [&](const Grid& g) { return g == fromB; }, "A's grid to show B's sample");

    ui::CloseWindow(windowB2.form);
    EXPECT_TRUE(restartedB.WaitForExit());
    ui::CloseWindow(windowA.form);
    EXPECT_TRUE(programA.WaitForExit());
}

}  // namespace
