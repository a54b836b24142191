// Starts three copies of talmor side by side; they rename themselves, greet the room and
// one whispers to another. The copies stay open for the user.
#include <string>
#include <vector>

#include "common/testing/automation.h"
#include "room-chat/ids.h"

namespace ui = automation;

namespace {

using namespace room_chat;

struct Copy {
    ui::Process process;
    HWND form = nullptr;
};

// Sends what is typed and waits until the sender's transcript has changed.
void Send(Copy& copy, const std::wstring& input, int addressee = 0) {
    HWND transcript = ui::Control(copy.form, kText1);
    const std::wstring before = ui::Text(transcript);
    ui::Select(ui::Control(copy.form, kCombo1), addressee);
    ui::SetText(ui::Control(copy.form, kText2), input);
    ui::Click(ui::Control(copy.form, kCommand1));
    ui::WaitUntil([&] { return ui::Text(transcript) != before; }, "the transcript to change");
}

}  // namespace

int wmain() {
    std::vector<Copy> copies;
    for (int i = 0; i < 3; ++i) {
        // With a partner build (scripts/run.sh --mixed), the middle copy is of the other bitness.
        const ui::Build build = i == 1 && ui::MixedRun() ? ui::Build::Partner : ui::Build::Own;
        Copy copy{ui::Process(ui::ProgramPath(L"talmor.exe", build)), nullptr};
        copy.form = copy.process.WaitForWindow(kRoomWindowClass);
        ui::PlaceWindow(copy.form, 20 + i * 415, 40, 400, 440);
        // Each newcomer is known to the room before the next one starts.
        ui::WaitUntil([&] { return !ui::Text(ui::Control(copy.form, kText1)).empty(); }, "the arrival line");
        copies.push_back(std::move(copy));
        Sleep(300);
    }
    Send(copies[0], L"\\rename 小明");
    Send(copies[1], L"\\rename 小红");
    Send(copies[2], L"\\rename 阿强");
    Sleep(300);
    Send(copies[0], L"大家好！");
    Sleep(300);
    // 小红's list: [所有人], 小红 herself, then 小明, who welcomed her, then 阿强.
    Send(copies[1], L"你好，小明。这句只有你看得到。", 2);
    Sleep(300);
    Send(copies[2], L"我是新来的。");
    Sleep(500);
    for (auto& copy : copies) copy.process.Release();
    return 0;
}
