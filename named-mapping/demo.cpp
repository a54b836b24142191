// Starts send and get side by side: send writes 9527, get shows it.
#include "common/testing/automation.h"

namespace a = automation;

int wmain() {
    a::Process send(a::ProgramPath(L"send.exe"));
    HWND sendForm = send.WaitForWindow(L"", L"Send");
    a::PlaceWindow(sendForm, 80, 80, 290, 130);
    a::Click(a::Control(sendForm, 102));
    HWND box = send.WaitForMessageBox();
    a::PressOk(box);
    a::WaitUntil([&] { return !send.FindMessageBox(); }, "send's message box to close");

    a::Process get(a::ProgramPath(L"get.exe"));
    HWND getForm = get.WaitForWindow(L"", L"Get");
    a::PlaceWindow(getForm, 420, 80, 180, 100);
    a::Click(a::Control(getForm, 101));
    get.WaitForMessageBox();
    // Both stay open for the user (the demo's processes are not ended here).
    send.Release();
    get.Release();
    return 0;
}
