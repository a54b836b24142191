// Starts send and get side by side: send writes 9527, get shows it.
#include "common/testing/automation.h"
#include "named-mapping/ids.h"

namespace ui = automation;
using namespace named_mapping;

int wmain() {
    ui::Process send(ui::ProgramPath(L"send.exe"));
    HWND sendForm = send.WaitForWindow(kSendClass, kSendCaption);
    ui::PlaceWindow(sendForm, 80, 80, 290, 130);
    ui::Click(ui::Control(sendForm, kSendCommand1));
    HWND box = send.WaitForMessageBox();
    ui::PressOk(box);
    ui::WaitUntil([&] { return !send.FindMessageBox(); }, "send's message box to close");

    ui::Process get(ui::ProgramPath(L"get.exe"));
    HWND getForm = get.WaitForWindow(kGetClass, kGetCaption);
    ui::PlaceWindow(getForm, 420, 80, 180, 100);
    ui::Click(ui::Control(getForm, kGetCommand1));
    get.WaitForMessageBox();
    // Both stay open for the user (the demo's processes are not ended here).
    send.Release();
    get.Release();
    return 0;
}
