// Starts CopyData1 and CopyData2 side by side; each sends a text and the other lists it
// with the sender it verified. Then another program sends CopyData2 a message in the name
// of a window that copies CopyData1's class and caption, and CopyData2 lists its refusal.
#include <string>

#include "common/testing/automation.h"
#include "copydata-pair/ids.h"
#include "copydata-pair/message.h"

namespace ui = automation;
using namespace copydata_pair;

namespace {

HWND StartAt(ui::Process& process, const Role& role, int left) {
    process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    HWND form = process.WaitForWindow(kWindowClass, role.caption);
    ui::PlaceWindow(form, left, 80);
    return form;
}

void SendAndWait(HWND from, HWND to, const std::wstring& text) {
    ui::SetText(ui::Control(from, kTxtText), text);
    ui::Click(ui::Control(from, kCmdSend));
    ui::WaitUntil(
        [&] {
            for (const auto& line : ui::Items(ui::Control(to, kLstArrived)))
                if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
                    return true;
            return false;
        },
        "the text to arrive");
}

}  // namespace

int wmain() {
    ui::Process copyData1, copyData2;
    HWND form1 = StartAt(copyData1, kCopyData1, 40);
    HWND form2 = StartAt(copyData2, kCopyData2, 540);
    SendAndWait(form1, form2, L"Hello from CopyData1");
    SendAndWait(form2, form1, L"Grüße, 你好! Got it.");
    ui::Attack(L"copydata-frame " + ui::HandleArgument(form2) + L" " + kWindowClass + L"/CopyData1 " +
               std::to_wstring(kTag) + L" 1 5 18");
    // Both stay open for the user (the demo's processes are not ended here).
    copyData1.Release();
    copyData2.Release();
    return 0;
}
