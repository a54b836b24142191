// get: opens the named block and shows the number stored in it.
#include <string>

#include "block.h"
#include "common/forms.h"

namespace {

constexpr int kCommand1 = 101;
constexpr wchar_t kTitle[] = L"get";

class Form1 : public forms::Form {
protected:
    void OnLoad() override { Command1 = &AddButton(kCommand1, L"Command1", {16, 16, 120, 28}); }

    void OnClick(forms::Control& control) override {
        if (&control == Command1) Command1_Click();
    }

    void OnUnload() override { block_.CloseHandle(); }

private:
    void Command1_Click() {
        HANDLE opened = OpenFileMappingA(named_mapping::kViewAccess, FALSE, named_mapping::BlockNameAnsi().c_str());
        block_.HoldHandle(opened);
        if (!opened) {
            Say(L"OpenFileMapping Error");
            return;
        }
        common::MappedView view(MapViewOfFile(opened, named_mapping::kViewAccess, 0, 0, 0));
        if (!view) {
            Say(L"MapViewOfFile Error");
            return;
        }
        const std::int32_t number = named_mapping::ReadBlockValue(view.get());
        block_.KeepView(std::move(view));
        Say(std::to_wstring(number));
    }

    void Say(const std::wstring& text) { forms::ShowMessage(Handle(), text, kTitle); }

    forms::Button* Command1 = nullptr;
    named_mapping::HeldBlock block_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    forms::FormOptions options{L"NamedMappingGet", L"Get", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX};
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, 160, 70};
    options.clientSize = true;
    Form1 form;
    return forms::RunMainForm(form, options, show);
}
