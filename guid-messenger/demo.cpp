// Three copies side by side: the first says hello to the second, the second answers
// in Chinese, the third writes a note to itself.
#include "guid-messenger/tests/copies.h"

namespace ui = automation;
using namespace guid_messenger;
using namespace guid_messenger::testing;

int wmain() {
    Copy copies[3];
    for (int i = 0; i < 3; ++i) {
        // With a partner build (scripts/run.sh --mixed), the middle copy is of the other bitness.
        copies[i] = StartCopy(i == 1 && ui::MixedRun() ? ui::Build::Partner : ui::Build::Own);
        if (!copies[i].form) return 1;
        const RECT r = ui::WindowRectOf(copies[i].form);
        MoveWindow(copies[i].form, 20 + i * (r.right - r.left + 20), 40, r.right - r.left, r.bottom - r.top, TRUE);
    }
    for (Copy& c : copies) ui::WaitUntil([&] { return c.Friends().size() == 3; }, "every copy to list all three");

    SendTo(copies[0], copies[1].Guid(), L"Hello from the first copy");
    ui::WaitUntil([&] { return copies[1].Arrivals().size() == 1; }, "the hello to arrive");
    SendTo(copies[1], copies[0].Guid(), L"你好！消息收到了");
    SendTo(copies[2], copies[2].Guid(), L"A note to myself");
    ui::WaitUntil([&] { return copies[0].Arrivals().size() == 1 && copies[2].Arrivals().size() == 1; },
                  "the answer and the note to arrive");
    ui::Select(copies[1].Control(kLstArrival), 0);
    // Both stay open for the user.
    for (Copy& c : copies) c.process.Release();
    return 0;
}
