// Starts send and get side by side: send writes 9527, get shows it.
#include "common/testing/automation.h"
#include "named-mapping/ids.h"

namespace a = automation;
using namespace named_mapping;

int wmain() {
    a::Process send(a::ProgramPath(L"send.exe"));
    HWND sendForm = send.WaitForWindow(kSendClass, kSendCaption);
    a::PlaceWindow(sendForm, 80, 80, 290, 130);
    a::Click(a::Control(sendForm, kSendCommand1));
    HWND box = send.WaitForMessageBox();
    a::PressOk(box);
    a::WaitUntil([&] { return !send.FindMessageBox(); }, "send's message box to close");

    a::Process get(a::ProgramPath(L"get.exe"));
    HWND getForm = get.WaitForWindow(kGetClass, kGetCaption);
    a::PlaceWindow(getForm, 420, 80, 180, 100);
    a::Click(a::Control(getForm, kGetCommand1));
    get.WaitForMessageBox();
    // Both stay open for the user (the demo's processes are not ended here).
    send.Release();
    get.Release();
    return 0;
}
