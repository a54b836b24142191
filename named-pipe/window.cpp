#include "window.h"

#include "ids.h"
#include "message.h"

namespace named_pipe {

void PipeForm::AddControls(std::wstring_view sendCaption) {
    lblMessage = &AddLabel(kLblMessage, L"Text to send:", {12, 13, 84, 20});
    txtMessage = &AddTextBox(kTxtMessage, L"", {98, 10, 204, 23});
    cmdSend = &AddButton(kCmdSend, sendCaption, {310, 9, 110, 25});
    lblArrived = &AddLabel(kLblArrived, L"What arrived:", {12, 44, 300, 20});
    lstArrived = &AddListBox(kLstArrived, {12, 64, 408, 228}, WS_VSCROLL | WS_HSCROLL);
    lstArrived->SetAccessibleName(L"What arrived, newest last");
    // One message holds this much; a longer text is never cut short silently.
    SendMessageW(txtMessage->Handle(), EM_SETLIMITTEXT, kMaxMessageChars, 0);
    // Enter in the text box sends, as in any chat.
    SetDefaultButton(cmdSend);
    cmdSend->Enable(false);
    txtMessage->Focus();
}

void PipeForm::AddLine(const std::wstring& line) {
    const int index = lstArrived->AddItem(line);
    if (index < 0) return;
    lstArrived->SetTopIndex(index);
    // The list scrolls sideways as far as its longest line reaches.
    common::WindowDc dc(lstArrived->Handle());
    if (!dc) return;
    common::SelectedObject font(dc.get(),
                                reinterpret_cast<HGDIOBJ>(SendMessageW(lstArrived->Handle(), WM_GETFONT, 0, 0)));
    SIZE size{};
    if (!GetTextExtentPoint32W(dc.get(), line.c_str(), static_cast<int>(line.size()), &size)) return;
    const int width = size.cx + Scale(8);
    if (width > widest_) {
        widest_ = width;
        SendMessageW(lstArrived->Handle(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
    }
}

void PipeForm::SayOnce(const std::wstring& line) {
    const int count = lstArrived->Count();
    if (count > 0 && lstArrived->Item(count - 1) == line) return;
    AddLine(line);
}

bool PipeForm::TextToSend(std::wstring& text) {
    text = txtMessage->Text();
    if (text.size() <= kMaxMessageChars) return true;
    // Only another program can put this much into the box (typing stops at the limit).
    AddLine(L"not sent: the text has " + std::to_wstring(text.size()) + L" characters, more than the " +
            std::to_wstring(kMaxMessageChars) + L" a message may hold");
    return false;
}

forms::FormOptions PipeFormOptions(const wchar_t* className, const wchar_t* caption) {
    forms::FormOptions options{className, caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX};
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, 432, 304};
    options.clientSize = true;
    return options;
}

}  // namespace named_pipe
