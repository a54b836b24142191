// Starts Bemlo, then Ardan (each places itself at its role's left edge, side by side),
// and lets them exchange a few lines.
#include "common/testing/automation.h"
#include "shared-string-chat/ids.h"

namespace ui = automation;

namespace {

HWND StartChat(ui::Process& process, const wchar_t* caption) {
    HWND form = process.WaitForWindow(ids::kFormClass, caption);
    Sleep(300);  // let the greeting and the first send land
    return form;
}

void Say(HWND form, const wchar_t* text) {
    HWND text1 = ui::Control(form, ids::kText1);
    ui::SetText(text1, text);
    ui::PressEnter(text1);
    Sleep(400);
}

}  // namespace

int wmain() {
    ui::Process bemlo(ui::ProgramPath(L"Bemlo.exe"));
    HWND bemloForm = StartChat(bemlo, ids::kBemloCaption);
    ui::Process ardan(ui::ProgramPath(L"Ardan.exe"));
    HWND ardanForm = StartChat(ardan, ids::kArdanCaption);

    Say(bemloForm, L"你好！今天聊聊共享内存吧。");
    Say(ardanForm, L"好啊，我们都在读写 Zarn。");
    Say(bemloForm, L"每 100 毫秒看一次。");
    // Both stay open for the user.
    bemlo.Release();
    ardan.Release();
    return 0;
}
