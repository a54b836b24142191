// The one-window program on the suite's forms layer, with a text box and a button
// and nothing else: its start-up beside the bare window's is what the layer costs.
#include "common/forms.h"

namespace {

constexpr int kText1 = 101;
constexpr int kCommand1 = 102;

class BareForm : public forms::Form {
protected:
    void OnLoad() override {
        AddTextBox(kText1, L"", {8, 8, 200, 24});
        AddButton(kCommand1, L"Command1", {8, 40, 90, 26});
    }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    BareForm form;
    forms::FormOptions options;
    options.className = L"BenchBareForm";
    options.caption = L"Bare form";
    return forms::RunMainForm(form, options, show);
}
