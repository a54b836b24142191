#include "tests/mixed_pair.h"

#include <gtest/gtest.h>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/text.h"
#include "controls.h"
#include "frmMain.h"
#include "registration.h"
#include "tests/drive.h"
#include "tests/image_files.h"
#include "tests/programs.h"

namespace object_passing::testing {

namespace {

namespace ui = automation;

constexpr std::uint32_t kColours[4] = {Rgb(255, 0, 0), Rgb(0, 160, 0), Rgb(0, 0, 255), Rgb(255, 255, 0)};

std::string Bits(const std::wstring& program) {
    return ProgramPlatform(program) == Platform::Win64 ? "64-bit" : "32-bit";
}

// The default value of a key of the merged classes as one architecture's programs see it.
std::wstring RootValue(const std::wstring& key, REGSAM view) {
    return DefaultValue(HKEY_CLASSES_ROOT, key, view);
}

void DeleteClassKey(const std::wstring& clsid, REGSAM view) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::wstring path = L"Software\\Classes\\CLSID\\" + clsid;
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &opened) != ERROR_SUCCESS) continue;
        RegDeleteTreeW(opened, nullptr);
        RegCloseKey(opened);
        RegDeleteKeyExW(root, path.c_str(), view, 0);
    }
}

// Whether the screen shows the colour at a point of the window's inner area.
bool ShowsColour(HWND window, int x, int y, std::uint32_t colour) {
    POINT at{x, y};
    ClientToScreen(window, &at);
    const common::WindowDc screen(nullptr);
    const COLORREF pixel = GetPixel(screen.get(), at.x, at.y);
    return Rgb(GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)) == colour;
}

}  // namespace

void ExpectPairTalksThroughActivation(const std::wstring& programA, const std::wstring& programB) {
    const std::string pair = "A " + Bits(programA) + ", B " + Bits(programB);
    SCOPED_TRACE(pair);
    ASSERT_FALSE(IsShowing(kA) || IsShowing(kB)) << "a Korvel_54_A or B already runs; the system would not start B";

    // B registered from its own folder, and only there: a class key of B in the other
    // view would be the one the system starts for a client of that bitness.
    {
        ui::Process registering(programB, L"/regserver");
        ASSERT_TRUE(registering.WaitForExit());
        ASSERT_EQ(registering.ExitCode(), 0u) << "B's /regserver";
    }
    CLSID classB{};
    ASSERT_EQ(CLSIDFromProgID(kProgIdB, &classB), S_OK) << "B's ProgID";
    const std::wstring clsid = GuidText(classB);
    const REGSAM viewB = RegistryView(ProgramPlatform(programB));
    const REGSAM viewA = RegistryView(ProgramPlatform(programA));
    ASSERT_EQ(RootValue(L"CLSID\\" + clsid + L"\\LocalServer32", viewB), L"\"" + programB + L"\"");
    if (viewA != viewB) DeleteClassKey(clsid, viewA);

    ui::Process userStarted(programA);
    Window windowA = FindProgramWindow(kA);
    ASSERT_NE(windowA.form, nullptr);
    userStarted.WaitIdle();

    // A's records: the system starts B from its folder.
    ui::Click(ui::Control(windowA.form, kCommand2));
    const Grid fromA = WaitForGrid(windowA, IsSampleGrid, "A's grid to show its sample");
    Window windowB = FindProgramWindow(kB);
    ASSERT_NE(windowB.form, nullptr) << "the system did not start B";
    EXPECT_EQ(_wcsicmp(ui::ProgramOfWindow(windowB.form).c_str(), programB.c_str()), 0)
        << "the system started " << common::ToUtf8(ui::ProgramOfWindow(windowB.form));
    WaitForGrid(
        windowB, [&](const Grid& g) { return g == fromA; }, "B's grid to show A's records");

    // A's picture: the byte array crosses to B.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"mixed-pair.bmp";
    ASSERT_TRUE(WriteImageFile(file, Quadrants(80, 60, kColours), ImageFormat::Bmp));
    EXPECT_TRUE(ChoosePicture(userStarted, windowA.form, file));
    struct Point {
        int x, y;
        std::uint32_t colour;
    };
    const Point kPoints[] = {{5, 5, kColours[0]},
                             {45, 5, kColours[1]},
                             {5, 35, kColours[2]},
                             {75, 55, kColours[3]},
                             {85, 5, PictureBox::BackColor()}};
    for (const Point& p : kPoints)
        EXPECT_TRUE(
            ui::WaitUntil([&] { return ShowsColour(windowB.Picture1(), p.x, p.y, p.colour); },
                          "B's picture box to show A's picture at " + std::to_string(p.x) + "," + std::to_string(p.y)));

    // B's records reach A, which the system finds running.
    SendNewSample(windowB, windowA, fromA);

    ui::CloseWindow(windowB.form);
    EXPECT_TRUE(windowB.Ended(ui::kDefaultTimeout));
    ui::CloseWindow(windowA.form);
    EXPECT_TRUE(userStarted.WaitForExit());
    ui::Process unregistering(programB, L"/unregserver");
    EXPECT_TRUE(unregistering.WaitForExit());
}

}  // namespace object_passing::testing
