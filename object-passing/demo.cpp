// Starts Korvel_54_A and Korvel_54_B side by side: A sends a picture, B sends the
// recordset, and both windows show the same picture and the same records.
#include <cmath>

#include "com_util.h"
#include "common/testing/automation.h"
#include "frmMain.h"
#include "tests/drive.h"
#include "tests/image_files.h"

namespace ui = automation;
using namespace object_passing;

namespace {

// A picture larger than the box, so that the box's cut shows.
Bitmap DemoPicture() {
    constexpr int kWidth = 360, kHeight = 300;
    Bitmap picture(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - 220.0, dy = y - 140.0;
            const bool disc = std::sqrt(dx * dx + dy * dy) < 90;
            picture.Set(x, y, disc ? Rgb(250, 200, 40) : Rgb(40 + x * 150 / kWidth, 90, 120 + y * 130 / kHeight));
        }
    return picture;
}

}  // namespace

int wmain() {
    ComApartment com;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"korvel-demo.bmp";
    testing::WriteImageFile(path, DemoPicture(), testing::ImageFormat::Bmp);

    ui::Process programA(ui::ProgramPath(L"Korvel_54_A.exe"));
    HWND formA = programA.WaitForWindow(L"", L"Korvel_54_A");
    ui::Process programB(ui::ProgramPath(L"Korvel_54_B.exe"));
    HWND formB = programB.WaitForWindow(L"", L"Korvel_54_B");
    // Each serves its class once it waits for input.
    programA.WaitIdle();
    programB.WaitIdle();

    testing::ChoosePicture(programA, formA, path);
    ui::Click(ui::Control(formB, kCommand2));
    programB.WaitIdle();
    // Both stay open for the user.
    programA.Release();
    programB.Release();
    return 0;
}
