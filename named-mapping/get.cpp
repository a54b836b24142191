// get: opens the named block and shows the number stored in it.
#include <string>

#include "block.h"
#include "common/forms.h"
#include "ids.h"

namespace {

using namespace named_mapping;

class Form1 : public forms::Form {
protected:
    void OnLoad() override {
        Command1 = &AddButton(kGetCommand1, L"Command1", {16, 16, 120, 28});
        // The caption is the design's name for the button; a screen reader says what it does.
        Command1->SetAccessibleName(L"Show the number");
    }

    void OnClick(forms::Control& control) override {
        if (&control == Command1) Command1_Click();
    }

    void OnUnload() override { block_.CloseHandle(); }

private:
    void Command1_Click() {
        HANDLE opened = OpenFileMappingA(kViewAccess, FALSE, BlockNameAnsi().c_str());
        block_.HoldHandle(opened);
        if (!opened) {
            Say(L"OpenFileMapping Error");
            return;
        }
        common::MappedView view(MapViewOfFile(opened, kViewAccess, 0, 0, 0));
        // A block that another program made with pages only reserved maps, but its view
        // cannot be read: to the user that is a view that could not be had.
        const auto number = view ? ReadBlockValue(view.get()) : std::nullopt;
        if (!number) {
            Say(L"MapViewOfFile Error");
            return;
        }
        block_.KeepView(std::move(view));
        Say(std::to_wstring(*number));
    }

    void Say(const std::wstring& text) { forms::ShowMessage(Handle(), text, kGetTitle); }

    forms::Button* Command1 = nullptr;
    HeldBlock block_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    forms::FormOptions options{kGetClass, kGetCaption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX};
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, 160, 70};
    options.clientSize = true;
    Form1 form;
    return forms::RunMainForm(form, options, show);
}
