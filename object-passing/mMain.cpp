#include "mMain.h"

#include <windows.h>

#include "cPassing.h"
#include "com_util.h"
#include "frmMain.h"
#include "registration.h"
#include "role.h"

namespace object_passing {

frmMain* MainForm = nullptr;

// The same whether the user started the program or the system started it for a
// partner's request (with -Embedding): the window always shows first.
int Main() {
    ComApartment com;
    if (!com.ok()) return 1;
    const auto identity = OwnIdentity(kClassName);
    // /regserver and /unregserver do their work and end; no window shows.
    const StartMode mode = StartModeOf(GetCommandLineW());
    if (mode == StartMode::RegisterOnly) return identity && RegisterServer(*identity) ? 0 : 1;
    if (mode == StartMode::UnregisterOnly) return identity && UnregisterServer(*identity) ? 0 : 1;
    if (identity) RegisterServer(*identity);

    frmMain form;
    MainForm = &form;
    if (!form.Load()) return 1;
    form.Show(SW_SHOWNORMAL);

    // Only now can a partner's call arrive, so it always finds the window showing.
    cPassingFactory factory;
    std::unique_ptr<ClassObjectRegistration> serving;
    if (identity) serving = std::make_unique<ClassObjectRegistration>(identity->clsid, &factory);

    // Closing the window ends the program at once, whoever still holds our objects.
    const int exitCode = forms::RunMessageLoop();
    serving.reset();
    MainForm = nullptr;
    return exitCode;
}

}  // namespace object_passing

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return object_passing::Main(); }
