// talmor: one copy in a chat room without a server. Start-up: create the window, show
// it (which loads it) and run until it has unloaded.
#include "form1.h"

namespace {

int Main() {
    room_chat::Form1 form;
    room_chat::mainForm = &form;
    if (!form.Create(room_chat::Form1::Design())) return 1;  // it could not join the room
    form.Show();
    return forms::RunMessageLoop();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Main(); }
