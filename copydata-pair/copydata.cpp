// CopyData1 and CopyData2: pass a text to the partner in a WM_COPYDATA message. The
// sender finds the partner's window by class and caption, checks that it runs the
// partner's program, and sends with a bounded wait; the receiver checks the tag, the
// size and the sending window's process before it reads, and copies the text out while
// the message lasts (the data is valid only until the handler returns).
// Built twice: COPYDATA_ROLE names the program's literals (ids.h).
#include <string>

#include "common/forms.h"
#include "common/text.h"
#include "ids.h"
#include "message.h"
#include "partner.h"

namespace {

using namespace copydata_pair;

constexpr const Role& kRole = COPYDATA_ROLE;

// The list keeps the newest lines; a flood of messages must not grow it without end.
constexpr int kMaxLines = 500;

class frmCopyData : public forms::Form {
protected:
    void OnLoad() override {
        if (forms::AnotherCopyRunning(std::wstring(kRole.caption) + L" single instance"))
            ExitProcess(0);  // at once: the running copy is not disturbed

        AddLabel(kLblText, L"Text to send:", {12, 12, 436, 18});
        txtText = &AddTextBox(kTxtText, L"", {12, 32, 356, 23});
        cmdSend = &AddButton(kCmdSend, L"Send", {376, 31, 72, 25});
        lblStatus = &AddLabel(kLblStatus, L"", {12, 62, 436, 34});
        AddLabel(kLblArrived, L"Arrived:", {12, 100, 436, 18});
        lstArrived = &AddListBox(kLstArrived, {12, 120, 436, 150});
        // The length is checked on Send, with a message, rather than cut off by the box.
        SendMessageW(txtText->Handle(), EM_SETLIMITTEXT, 0, 0);
        txtText->SetAccessibleName(std::wstring(L"Text to send to ") + kRole.partnerCaption);
        lstArrived->SetAccessibleName(std::wstring(L"Arrived from ") + kRole.partnerCaption +
                                      L", and refused messages");
        // Enter in the text box sends, as it does on the button.
        SetDefaultButton(cmdSend);

        DWORD error = 0;
        if (!AdmitCopyDataOnly(Handle(), error))
            Status(L"Programs of a lower integrity level cannot reach this window (message filter error " +
                   std::to_wstring(error) + L"); others can.");
    }

    void OnClick(forms::Control& control) override {
        if (&control == cmdSend) cmdSend_Click();
    }

    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (msg != WM_COPYDATA) return false;
        // A window handle has 32 significant bits in either bitness; a 32-bit sender's wParam
        // may reach a 64-bit receiver without the sign that the handle's own widening gives.
        result = OnCopyData(common::HandleFromValue(static_cast<std::int32_t>(wParam)), lParam) ? TRUE : FALSE;
        return true;
    }

private:
    void cmdSend_Click() {
        const std::wstring text = txtText->Text();
        if (text.empty()) return Status(L"Type a text to send first.");
        if (text.size() > kMaxTextLength)
            return Status(L"The text has " + std::to_wstring(text.size()) + L" characters; one message takes at most " +
                          std::to_wstring(kMaxTextLength) + L". Nothing was sent.");
        const std::wstring partner = kRole.partnerCaption;
        const PartnerSearch search = FindPartner(kRole);
        if (!search.window) {
            if (!search.anyFound) return Status(partner + L" is not running: nothing was sent.");
            return Status(L"No window captioned " + partner + L" is the real program (" + search.identity.refusal +
                          L"): nothing was sent.");
        }
        switch (SendMessageTo(search.window, Handle(), PackMessage(text))) {
            case SendOutcome::kTaken:
                txtText->SetText(L"");
                return Status(L"Sent to " + partner + L" (process " + std::to_wstring(search.identity.processId) +
                              L").");
            case SendOutcome::kRefused:
                return Status(partner + L" did not take the text; it stays in the box.");
            case SendOutcome::kNoAnswer:
                return Status(partner + L" did not answer within " + std::to_wstring(kSendTimeout / 1000) +
                              L" seconds; the text stays in the box.");
        }
    }

    // True when the message was ours and taken. Everything is checked before the data is
    // read, and the text is copied out here: the block goes when we return.
    bool OnCopyData(HWND sender, LPARAM lParam) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data) return Refuse(L"a WM_COPYDATA without its data");
        if (auto refusal = CheckEnvelope(data->dwData, data->cbData)) return Refuse(*refusal);
        const Identity identity = VerifyPartnerWindow(sender, kRole);
        if (!identity.verified) return Refuse(identity.refusal);
        ReadResult message = ReadMessage(data->lpData, data->cbData);
        if (!message.text) return Refuse(message.refusal);
        AddLine(ArrivalLine(kRole.partnerCaption, identity.processId, *message.text));
        return true;
    }

    bool Refuse(const std::wstring& reason) {
        const std::wstring line = RefusalLine(reason);
        // The same refusal again and again (a flood) stays one line that counts.
        if (line == lastRefusal_ && lstArrived->Count() > 0) {
            ++refusalCount_;
            const int last = lstArrived->Count() - 1;
            lstArrived->RemoveItem(last);
            lstArrived->AddItem(RepeatedLine(line, refusalCount_));
            lstArrived->SetTopIndex(last);
        } else {
            AddLine(line);
            lastRefusal_ = line;
            refusalCount_ = 1;
        }
        return false;
    }

    void AddLine(const std::wstring& line) {
        lastRefusal_.clear();
        while (lstArrived->Count() >= kMaxLines) lstArrived->RemoveItem(0);
        lstArrived->SetTopIndex(lstArrived->AddItem(line));
    }

    void Status(const std::wstring& text) { lblStatus->SetText(text); }

    forms::TextBox* txtText = nullptr;
    forms::Button* cmdSend = nullptr;
    forms::Label* lblStatus = nullptr;
    forms::ListBox* lstArrived = nullptr;
    std::wstring lastRefusal_;
    unsigned long refusalCount_ = 0;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    forms::FormOptions options{kWindowClass, kRole.caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX};
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, 460, 282};
    options.clientSize = true;
    frmCopyData form;
    return forms::RunMainForm(form, options, show);
}
