// talmor: one copy in a chat room without a server. Start-up: create the window, show
// it (which loads it) and run until it has unloaded.
#include "form1.h"

namespace {

int Main() {
    room_chat::Form1 form;
    room_chat::mainForm = &form;
    // A copy that could not join the room has already told the user why.
    return forms::RunMainForm(form, room_chat::Form1::Design());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return Main();
}
