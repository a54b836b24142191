// Starts SocketListener and SocketCaller side by side; once the caller has presented the
// listener's token, each sends its first text and the other shows it.
#include "common/testing/automation.h"
#include "loopback-socket/ids.h"

namespace a = automation;
using namespace loopback_socket;

namespace {

HWND StartAt(a::Process& process, const Role& role, int left) {
    process = a::Process(a::ProgramPath(std::wstring(role.caption) + L".exe"));
    HWND form = process.WaitForWindow(role.formName, role.caption);
    a::PlaceWindow(form, left, 80);
    return form;
}

void SendAndWait(HWND from, HWND to) {
    HWND list = a::Control(to, kLstArrived);
    const std::size_t before = a::Items(list).size();
    a::Click(a::Control(from, kCmdSend));
    a::WaitUntil([&] { return a::Items(list).size() > before; }, "the text to arrive");
}

}  // namespace

int wmain() {
    a::Process listener, caller;
    HWND listenerForm = StartAt(listener, kSocketListener, 40);
    HWND callerForm = StartAt(caller, kSocketCaller, 500);
    a::WaitUntil(
        [&] { return a::Enabled(a::Control(listenerForm, kCmdSend)) && a::Enabled(a::Control(callerForm, kCmdSend)); },
        "the caller to present the token");
    SendAndWait(callerForm, listenerForm);
    SendAndWait(listenerForm, callerForm);
    // Both stay open for the user (the demo's processes are not ended here).
    listener.Release();
    caller.Release();
    return 0;
}
