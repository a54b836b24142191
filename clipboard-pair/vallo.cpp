// Vallo1 and Vallo2: pass a text to the partner through the clipboard. A sender puts
// its own window's handle text in front of the text; the partner polls the clipboard,
// and when the text begins with the handle text of the window captioned as its
// partner, it takes that key off, puts the bare text back and shows it.
// Built twice: VALLO_ROLE names the program's four literals (ids.h).
#include <string>

#include "clipboard.h"
#include "common/forms.h"
#include "message.h"
#include "ids.h"

namespace {

using namespace clipboard_pair;

constexpr const Role& kRole = VALLO_ROLE;

// Send tries this long to get the clipboard from a program that holds it (the
// partner's poll holds it for a moment every tick).
constexpr int kSendOpenAttempts = 20;

class frmVallo : public forms::Form {
protected:
    void OnLoad() override {
        if (forms::AnotherCopyRunning(std::wstring(kRole.caption) + L" single instance"))
            ExitProcess(0);  // at once: the running copy is not disturbed

        // In the design's order, which is the order Tab walks them in.
        txtSendData = &AddTextBox(kTxtSendData, kRole.initialText, {12, 12, 216, 23});
        cmdSendData = &AddButton(kCmdSendData, L"SendData", {236, 11, 84, 25});
        txtGetData = &AddTextBox(kTxtGetData, L"", {72, 48, 248, 23});
        lblData = &AddLabel(kLblData, L"GetData", {12, 51, 56, 20});
        txtSendData->SetAccessibleName(L"Text to send");
        txtGetData->SetAccessibleName(L"Text received");
        // No length limit of the edit control's own: a long text is sent and shown whole.
        SendMessageW(txtSendData->Handle(), EM_SETLIMITTEXT, 0, 0);
        SendMessageW(txtGetData->Handle(), EM_SETLIMITTEXT, 0, 0);
        StartTimer(kTimer1, kTimer1Interval);
    }

    void OnClick(forms::Control& control) override {
        if (&control == cmdSendData) cmdSendData_Click();
    }

    void OnTimer(UINT id) override {
        if (id == kTimer1) Timer1_Timer();
    }

private:
    void cmdSendData_Click() {
        const std::wstring senderKey = WindowKey(Caption());
        const std::wstring message = ClipboardMessage(senderKey, txtSendData->Text());
        if (const wchar_t* failure = PutOnClipboard(message)) Say(failure);
    }

    // What went wrong, or nullptr. The clipboard is closed again before the caller
    // says anything: every program on the desktop waits while it is open.
    const wchar_t* PutOnClipboard(const std::wstring& message) {
        ClipboardSession clipboard(Handle(), kSendOpenAttempts);
        if (!clipboard.IsOpen())
            return L"The clipboard is in use by another program, so nothing was sent. Press SendData to try again.";
        if (!clipboard.ReplaceText(message))
            return L"The text could not be put on the clipboard, so nothing was sent. Press SendData to try again.";
        return nullptr;
    }

    // Every tick starts afresh from the window lookup and the clipboard; a step
    // that fails leaves the rest to the next tick and reports nothing.
    void Timer1_Timer() {
        const std::wstring partnerKey = WindowKey(kRole.partnerCaption);
        if (partnerKey == kNoWindowKey) {
            DisableSendData();
            return;
        }
        cmdSendData->Enable(true);

        // One session from the read to the write, so that no other program's text
        // can come in between and be overwritten by ours.
        ClipboardSession clipboard(Handle());
        const std::wstring text = clipboard.ReadText();
        if (!IsMessageFrom(text, partnerKey)) return;
        // Taking the key off means the message is taken once; the bare text stays
        // on the clipboard for anyone to paste.
        clipboard.ReplaceText(RemoveKey(text, partnerKey));
        txtGetData->SetText(clipboard.ReadText());
    }

    void DisableSendData() {
        // A disabled button cannot keep the focus. It goes on to the next control, as Tab
        // would take it, rather than to none, where no key would reach the form.
        if (GetFocus() == cmdSendData->Handle()) SendMessageW(Handle(), WM_NEXTDLGCTL, 0, FALSE);
        cmdSendData->Enable(false);
    }

    void Say(const wchar_t* text) { forms::ShowMessage(Handle(), text, kRole.caption, MB_OK | MB_ICONWARNING); }

    forms::TextBox* txtSendData = nullptr;
    forms::Button* cmdSendData = nullptr;
    forms::Label* lblData = nullptr;
    forms::TextBox* txtGetData = nullptr;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    forms::FormOptions options{kRole.formName, kRole.caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX};
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, 332, 84};
    options.clientSize = true;
    frmVallo form;
    return forms::RunMainForm(form, options, show);
}
