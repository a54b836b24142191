// Starts PipeServer and two PipeClients side by side; each client sends a text and the
// server answers both.
#include "common/testing/automation.h"
#include "named-pipe/ids.h"

namespace ui = automation;
using namespace named_pipe;

namespace {

HWND StartAt(ui::Process& process, const wchar_t* exe, const wchar_t* className, const wchar_t* caption, int left,
             int top) {
    process = ui::Process(ui::ProgramPath(exe));
    HWND form = process.WaitForWindow(className, caption);
    ui::PlaceWindow(form, left, top);
    return form;
}

void Send(HWND form, const wchar_t* text) {
    HWND button = ui::Control(form, kCmdSend);
    // A click before a partner is connected would send nothing, because PipeEnd::Send queues only
    // while connected, so this waits for the form to enable its button.
    ui::WaitUntil([&] { return ui::Enabled(button); }, "the send button to be enabled");
    ui::SetText(ui::Control(form, kTxtMessage), text);
    ui::Click(button);
}

bool EndsWith(const std::wstring& line, const std::wstring& end) {
    // The length is compared first: with a 3-character line and a 5-character end, the unsigned
    // subtraction would wrap round and compare would throw std::out_of_range.
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

// Matches on the end because a line starts with a process id that differs from run to run, as in
// "from client process 12: Hello".
void WaitForLine(HWND form, const std::wstring& end) {
    HWND list = ui::Control(form, kLstArrived);
    ui::WaitUntil(
        [&] {
            for (const auto& line : ui::Items(list))
                if (EndsWith(line, end)) return true;
            return false;
        },
        "a line to arrive");
}

}  // namespace

int wmain() {
    ui::Process server, first, second;
    HWND serverForm = StartAt(server, kServerProgram, kServerClass, kServerCaption, 40, 60);
    HWND firstForm = StartAt(first, kClientProgram, kClientClass, L"", 500, 60);
    HWND secondForm = StartAt(second, kClientProgram, kClientClass, L"", 500, 400);
    Send(firstForm, L"Hello from the first client");
    WaitForLine(serverForm, L": Hello from the first client");
    Send(secondForm, L"Hello from the second client");
    WaitForLine(serverForm, L": Hello from the second client");
    // Both clients' lines have arrived, so both are connected. The server sends only to clients
    // connected at the click, so an earlier one could miss the second.
    Send(serverForm, L"Hello, both of you");
    WaitForLine(firstForm, L": Hello, both of you");
    WaitForLine(secondForm, L": Hello, both of you");
    // All three stay open for the user (the demo's processes are not ended here).
    server.Release();
    first.Release();
    second.Release();
    return 0;
}
