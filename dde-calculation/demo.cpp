// Starts Server and Client side by side and lets the client ask for a few square roots.
#include "common/testing/automation.h"
#include "dde-calculation/controls.h"

namespace a = automation;
namespace client_ids = calculation::client_ids;

int wmain() {
    a::Process server(a::ProgramPath(L"Server.exe"));
    HWND serverForm = server.WaitForWindow(L"", L"服务器端");
    a::PlaceWindow(serverForm, 40, 60, 420, 320);

    a::Process client(a::ProgramPath(L"Client.exe"));
    HWND clientForm = client.WaitForWindow(L"", L"客户端");
    a::PlaceWindow(clientForm, 480, 60, 520, 320);

    for (const wchar_t* number : {L"2", L"-4", L"2abc", L"1 6", L"９", L"9"}) {
        a::SetText(a::Control(clientForm, client_ids::kTxtNumber), number);
        // Returns once the click handler has, by which time the answer is logged.
        SendMessageW(a::Control(clientForm, client_ids::kCmdGo), BM_CLICK, 0, 0);
    }
    // Both stay open for the user.
    server.Release();
    client.Release();
    return 0;
}
