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
    // /regserver and /unregserver do their work and end; no window shows.
    const StartMode mode = StartModeOf(GetCommandLineW());
    if (mode != StartMode::Run) {
        ComApartment com;
        const auto identity = com.ok() ? OwnIdentity(kClassName) : std::nullopt;
        if (!identity) return 1;
        if (mode == StartMode::RegisterOnly) return RegisterServer(*identity) ? 0 : 1;
        return UnregisterServer(*identity, std::wstring(kPartnerName) + L"." + kClassName) ? 0 : 1;
    }

    frmMain form;
    MainForm = &form;
    if (!form.Load()) return 1;
    form.Show(SW_SHOWNORMAL);

    // Automation waits until the window shows and answers: only then can a partner's
    // call arrive, so it always finds the window showing. The class is served first,
    // then its keys are written anew (a partner that started us found them already).
    std::unique_ptr<ComApartment> com;
    cPassingFactory factory;
    std::unique_ptr<ClassObjectRegistration> serving;
    form.AfterShow([&] {
        com = std::make_unique<ComApartment>();
        const auto identity = com->ok() ? OwnIdentity(kClassName) : std::nullopt;
        if (!identity) return;
        serving = std::make_unique<ClassObjectRegistration>(identity->clsid, &factory);
        RegisterServer(*identity);
    });

    // Closing the window ends the program at once, whoever still holds our objects.
    const int exitCode = forms::RunMessageLoop();
    serving.reset();
    MainForm = nullptr;
    return exitCode;
}

}  // namespace object_passing

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return object_passing::Main();
}
