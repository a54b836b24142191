// get: opens the named block and shows the number stored in it.
#include <string>
#include <vector>

#include "block.h"
#include "common/forms.h"
#include "common/handles.h"

namespace {

constexpr int kCommand1 = 101;
constexpr wchar_t kTitle[] = L"get";

class Form1 : public forms::Form {
protected:
    void OnLoad() override { Command1 = &AddButton(kCommand1, L"Command1", {16, 16, 120, 28}); }

    void OnClick(forms::Control& control) override {
        if (&control == Command1) Command1_Click();
    }

    void OnUnload() override { handle_.reset(); }

private:
    void Command1_Click() {
        HANDLE opened = OpenFileMappingA(named_mapping::kViewAccess, FALSE, named_mapping::BlockNameAnsi().c_str());
        if (handle_) replaced_.push_back(std::move(handle_));
        handle_.reset(opened);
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
        views_.push_back(std::move(view));  // every view stays until the program ends
        Say(std::to_wstring(number));
    }

    void Say(const std::wstring& text) { ShowMessage(text, kTitle); }

    forms::Button* Command1 = nullptr;
    common::UniqueHandle handle_;
    std::vector<common::UniqueHandle> replaced_;
    std::vector<common::MappedView> views_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    Form1 form;
    if (!form.Create({L"NamedMappingGet", L"Get", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                      {CW_USEDEFAULT, CW_USEDEFAULT, 160, 70}, true}))
        return 1;
    form.Show(show);
    return forms::RunMessageLoop();
}
