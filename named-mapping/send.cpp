// send: creates the named block and writes the number typed in Text1 into it.
#include "block.h"
#include "common/forms.h"
#include "common/number.h"
#include "ids.h"

namespace {

using namespace named_mapping;

// Form whose button click parses the text, creates the block, maps it and writes the number, in
// that order. The first step that fails ends the click with its own message.
class Form1 : public forms::Form {
protected:
    void OnLoad() override {
        Text1 = &AddTextBox(kSendText1, L"9527", {16, 16, 150, 22});
        Command1 = &AddButton(kSendCommand1, L"Send", {176, 15, 80, 24});
        Text1->SetAccessibleName(L"Number to send");
    }

    void OnClick(forms::Control& control) override {
        if (&control == Command1) Command1_Click();
    }

    void OnUnload() override { block_.CloseHandle(); }

private:
    void Command1_Click() {
        // Bad input loses nothing: it is refused before the block is touched.
        const auto number = common::RoundToInt32(common::ReadNumber(Text1->Text()));
        if (!number) {
            Say(L"The number is outside the range from -2147483648 to 2147483647. Nothing was written.");
            return;
        }

        SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
        HANDLE created =
            CreateFileMappingA(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0, kBlockSize, BlockNameAnsi().c_str());
        // Read at once, because later calls, such as the release of the previous handle in
        // HoldHandle, may change the last error.
        const DWORD lastError = GetLastError();
        // Held before the check for an existing block: in that case too the call returns a valid
        // handle, which must be kept or closed.
        block_.HoldHandle(created);
        if (!created) {
            Say(L"CreateFileMapping Error");
            return;
        }
        // A block is written once in its life: with 9527 stored, sending 42 ends here and 9527
        // stays.
        if (lastError == ERROR_ALREADY_EXISTS) {
            Say(L"ERROR_ALREADY_EXISTS");
            return;
        }
        // A length of 0 maps the block from offset 0 to its end.
        common::MappedView view(MapViewOfFile(created, kViewAccess, 0, 0, 0));
        if (!view) {
            Say(L"MapViewOfFile Error");
            return;
        }
        WriteBlockValue(view.get(), *number);
        // Comes after the write, since the move gives the view away.
        block_.KeepView(std::move(view));
        Say(L"Send OK");
    }

    void Say(const wchar_t* text) { forms::ShowMessage(Handle(), text, kSendTitle); }

    // Both pointers are null until OnLoad sets them; OnClick recognises the button by its address.
    forms::TextBox* Text1 = nullptr;
    forms::Button* Command1 = nullptr;
    HeldBlock block_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    forms::FormOptions options{kSendClass, kSendCaption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX};
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, 290, 100};
    options.clientSize = true;
    Form1 form;
    return forms::RunMainForm(form, options, show);
}
