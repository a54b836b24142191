// Starts Fennow1 and Fennow2 side by side: Fennow2 finds Fennow1 through the file and
// writes into it at start-up; Fennow1 answers, and each sends one text more.
#include "common/testing/automation.h"
#include "text-relay/ids.h"
#include "text-relay/rendezvous.h"

namespace ui = automation;
using namespace text_relay;

namespace {

void Press(HWND form) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(ui::Control(form, kCommand1Id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, ui::kDefaultTimeout,
                        &ignored);
}

void SendText(HWND form, const wchar_t* text) {
    ui::SetText(ui::Control(form, kText2Id), text);
    Press(form);
}

}  // namespace

int wmain() {
    // A file left from an earlier run: the first copy would take it over. A 64-bit copy
    // looks in the VirtualStore first.
    DeleteFileW(kRendezvousPath);
    if (const auto places = ThisBuildsPlaces(); !places.virtualStore.empty()) DeleteFileW(places.virtualStore.c_str());
    ui::Process first(ui::ProgramPath(L"Fennow1.exe"));
    HWND firstForm = first.WaitForWindow(kFormClass, kCaption);
    ui::PlaceWindow(firstForm, 60, 60);

    ui::Process second(ui::ProgramPath(L"Fennow2.exe"));
    HWND secondForm = second.WaitForWindow(kFormClass, kCaption);
    ui::PlaceWindow(secondForm, 420, 60);

    Press(firstForm);
    SendText(secondForm, L"你好, Fennow1");
    SendText(firstForm, L"收到");
    // Both stay open for the user (the demo's processes are not ended here).
    first.Release();
    second.Release();
    return 0;
}
