// The start-up routine of Ardan and Bemlo: the speaker prefix, the shared string, then
// the window.
#include "file_mapping.h"
#include "module1.h"
#include "roles.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    forms::SetExceptionHook(&Module1::ReportUncaughtError);
    int exitCode = 0;
    forms::Guarded([&] {
        Module1::SpeakerPrefix = roles::kOwn.speakerPrefix;
        Module1::OpenSharedString(roles::kSharedStringName);

        FileMapping form;
        if (!form.Load()) {
            exitCode = form.EndedAtLoad() ? 0 : 1;
            return;
        }
        form.Show(show);
        exitCode = forms::RunMessageLoop();
    });
    return exitCode;
}
