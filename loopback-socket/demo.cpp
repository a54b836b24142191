// Starts SocketListener and SocketCaller side by side; once the caller has presented the
// listener's token, each sends its first text and the other shows it.
#include "common/testing/automation.h"
#include "loopback-socket/ids.h"

namespace ui = automation;
using namespace loopback_socket;

namespace {

HWND StartAt(ui::Process& process, const Role& role, int left) {
    process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    HWND form = process.WaitForWindow(role.formName, role.caption);
    ui::PlaceWindow(form, left, 80);
    return form;
}

void SendAndWait(HWND from, HWND to) {
    HWND list = ui::Control(to, kLstArrived);
    const std::size_t before = ui::Items(list).size();
    ui::Click(ui::Control(from, kCmdSend));
    ui::WaitUntil([&] { return ui::Items(list).size() > before; }, "the text to arrive");
}

}  // namespace

int wmain() {
    ui::Process listener, caller;
    HWND listenerForm = StartAt(listener, kSocketListener, 40);
    HWND callerForm = StartAt(caller, kSocketCaller, 500);
    ui::WaitUntil(
        [&] {
            return ui::Enabled(ui::Control(listenerForm, kCmdSend)) && ui::Enabled(ui::Control(callerForm, kCmdSend));
        },
        "the caller to present the token");
    SendAndWait(callerForm, listenerForm);
    SendAndWait(listenerForm, callerForm);
    // Both stay open for the user (the demo's processes are not ended here).
    listener.Release();
    caller.Release();
    return 0;
}
