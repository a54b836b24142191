// The bare platform's one-window program: a class, a window, a message loop, built
// exactly as the suite's programs are. Start-up figures are measured against it.
#include "bare_win32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    HWND window = bench::CreateBareWindow(instance, L"BenchBareWindow", L"Bare window", bench::QuitOnDestroy, 400, 300);
    if (!window) return 1;
    ShowWindow(window, show);
    UpdateWindow(window);
    return bench::RunBareLoop();
}
