// Starts Server and Client side by side and lets the client ask for a few square roots.
#include "common/testing/automation.h"
#include "dde-calculation/ids.h"

namespace ui = automation;
namespace client_ids = calculation::client_ids;

int wmain() {
    ui::Process server(ui::ProgramPath(L"Server.exe"));
    HWND serverForm = server.WaitForWindow(L"", L"服务器端");
    ui::PlaceWindow(serverForm, 40, 60, 420, 320);

    ui::Process client(ui::ProgramPath(L"Client.exe"));
    HWND clientForm = client.WaitForWindow(L"", L"客户端");
    ui::PlaceWindow(clientForm, 480, 60, 520, 320);

    for (const wchar_t* number : {L"2", L"-4", L"2abc", L"1 6", L"９", L"9"}) {
        ui::SetText(ui::Control(clientForm, client_ids::kTxtNumber), number);
        // Returns once the click handler has, by which time the answer is logged.
        SendMessageW(ui::Control(clientForm, client_ids::kCmdGo), BM_CLICK, 0, 0);
    }
    // Both stay open for the user.
    server.Release();
    client.Release();
    return 0;
}
