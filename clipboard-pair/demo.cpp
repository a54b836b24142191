// Starts Vallo1 and Vallo2 side by side; each sends its text and the other shows it.
#include "clipboard-pair/ids.h"
#include "common/testing/automation.h"

namespace ui = automation;
using namespace clipboard_pair;

namespace {

HWND StartAt(ui::Process& process, const Role& role, int left) {
    process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    HWND form = process.WaitForWindow(role.formName, role.caption);
    ui::PlaceWindow(form, left, 80);
    return form;
}

void SendAndWait(HWND from, HWND to, const wchar_t* text) {
    ui::SetText(ui::Control(from, kTxtSendData), text);
    ui::Click(ui::Control(from, kCmdSendData));
    ui::WaitUntil([&] { return ui::Text(ui::Control(to, kTxtGetData)) == text; }, "the text to arrive");
}

}  // namespace

int wmain() {
    ui::Process vallo1, vallo2;
    HWND form1 = StartAt(vallo1, kVallo1, 80);
    HWND form2 = StartAt(vallo2, kVallo2, 460);
    ui::WaitUntil([&] { return ui::Enabled(ui::Control(form1, kCmdSendData)); }, "the partners to see each other");
    SendAndWait(form1, form2, L"Hello from Vallo1");
    SendAndWait(form2, form1, L"你好, Vallo1!");
    // Both stay open for the user (the demo's processes are not ended here).
    vallo1.Release();
    vallo2.Release();
    return 0;
}
