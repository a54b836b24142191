// Starts Ring1 and Ring2 side by side; each sends its text, and Ring1 streams 100 MB.
#include "common/testing/automation.h"
#include "shared-ring/ids.h"

namespace ui = automation;
using namespace shared_ring;

namespace {

HWND StartAt(ui::Process& process, const Role& role, int left) {
    process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    HWND form = process.WaitForWindow(role.className, role.caption);
    ui::PlaceWindow(form, left, 80);
    return form;
}

// Waits until the list's last line begins with the text.
void WaitForLine(HWND form, const std::wstring& start, DWORD timeout = ui::kDefaultTimeout) {
    ui::WaitUntil(
        [&] {
            const auto items = ui::Items(ui::Control(form, kLstArrived));
            return !items.empty() && items.back().rfind(start, 0) == 0;
        },
        "a line to arrive", timeout);
}

}  // namespace

int wmain() {
    ui::Process ring1, ring2;
    HWND form1 = StartAt(ring1, kRing1, 40);
    HWND form2 = StartAt(ring2, kRing2, 500);
    ui::Click(ui::Control(form1, kCmdSend));
    WaitForLine(form2, L"From Ring1");
    ui::SetText(ui::Control(form2, kTxtMessage), L"你好, Ring1!");
    ui::Click(ui::Control(form2, kCmdSend));
    WaitForLine(form1, L"From Ring2");
    ui::Click(ui::Control(form1, kCmdSendBulk));
    WaitForLine(form2, L"From Ring1 (process " + std::to_wstring(ring1.Id()) + L"): 100.0 MB", 60000);
    // Both stay open for the user (the demo's processes are not ended here).
    ring1.Release();
    ring2.Release();
    return 0;
}
