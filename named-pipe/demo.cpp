// Starts PipeServer and two PipeClients side by side; each client sends a text and the
// server answers both.
#include "common/testing/automation.h"
#include "named-pipe/ids.h"

namespace a = automation;
using namespace named_pipe;

namespace {

HWND StartAt(a::Process& process, const wchar_t* exe, const wchar_t* className, const wchar_t* caption, int left,
             int top) {
    process = a::Process(a::ProgramPath(exe));
    HWND form = process.WaitForWindow(className, caption);
    a::PlaceWindow(form, left, top);
    return form;
}

void Send(HWND form, const wchar_t* text) {
    HWND button = a::Control(form, kCmdSend);
    a::WaitUntil([&] { return a::Enabled(button); }, "the send button to be enabled");
    a::SetText(a::Control(form, kTxtMessage), text);
    a::Click(button);
}

bool EndsWith(const std::wstring& line, const std::wstring& end) {
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

void WaitForLine(HWND form, const std::wstring& end) {
    HWND list = a::Control(form, kLstArrived);
    a::WaitUntil(
        [&] {
            for (const auto& line : a::Items(list))
                if (EndsWith(line, end)) return true;
            return false;
        },
        "a line to arrive");
}

}  // namespace

int wmain() {
    a::Process server, first, second;
    HWND serverForm = StartAt(server, kServerProgram, kServerClass, kServerCaption, 40, 60);
    HWND firstForm = StartAt(first, kClientProgram, kClientClass, L"", 500, 60);
    HWND secondForm = StartAt(second, kClientProgram, kClientClass, L"", 500, 400);
    Send(firstForm, L"Hello from the first client");
    WaitForLine(serverForm, L": Hello from the first client");
    Send(secondForm, L"Hello from the second client");
    WaitForLine(serverForm, L": Hello from the second client");
    Send(serverForm, L"Hello, both of you");
    WaitForLine(firstForm, L": Hello, both of you");
    WaitForLine(secondForm, L": Hello, both of you");
    // All three stay open for the user (the demo's processes are not ended here).
    server.Release();
    first.Release();
    second.Release();
    return 0;
}
