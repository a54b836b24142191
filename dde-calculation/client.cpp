// Client: sends the text of txtNumber to "Server|MyDDE" as a DDE execute command and
// logs the square root that the server sends back to its own topic "Client|MyDDE".
#include <string>

#include "calculation.h"
#include "common/forms.h"
#include "common/number.h"
#include "ids.h"
#include "dde.h"
#include "log.h"

namespace {

using namespace calculation;
using namespace calculation::client_ids;

constexpr wchar_t kEnter = 13;
constexpr int kMargin = 8;
constexpr int kRowHeight = 26;

class frmClient : public forms::Form {
protected:
    void OnLoad() override {
        txtNumber = &AddTextBox(kTxtNumber, L"2", {kMargin, kMargin + 1, 160, kRowHeight - 2});
        cmdGo = &AddButton(kCmdGo, L"发送计算请求", {kMargin + 170, kMargin, 120, kRowHeight});
        lstInfo = &AddListBox(kLstInfo, {kMargin, 2 * kMargin + kRowHeight, 100, 100});
        picDDE = &AddControl(L"STATIC", kPicDDE, L"", {0, 0, 32, 32}, SS_BLACKFRAME);
        picDDE->Show(false);
        // What a screen reader says of the two that have no caption of their own.
        txtNumber->SetAccessibleName(L"要计算平方根的数");
        lstInfo->SetAccessibleName(L"计算结果记录");
        OnResize();
        // Link mode source: the answers arrive on "Client|MyDDE".
        const dde::StartResult started =
            source_.Start(kClientService, kTopic,
                          [this](const std::wstring& a, const dde::Source::Awaited&) { return Form_LinkExecute(a); });
        if (!started) AddLogLine(*lstInfo, SourceFailedLine(kClientService, started));
        // Typing replaces the number.
        txtNumber->Select(0, txtNumber->Length());
        txtNumber->Focus();
    }

    void OnResize() override {
        const forms::Rect client = ClientRect();
        const int top = 2 * kMargin + kRowHeight;
        lstInfo->Move({kMargin, top, client.width - 2 * kMargin, client.height - top - kMargin});
    }

    void OnClick(forms::Control& control) override {
        if (&control == cmdGo) cmdGo_Click();
    }

    void OnKeyPress(forms::Control& control, wchar_t& character) override {
        // Enter sends; the key itself goes on to the text box unchanged.
        if (&control == txtNumber && character == kEnter) cmdGo_Click();
    }

private:
    void cmdGo_Click() {
        // The wait for an answer keeps handling input, so the user may press again;
        // such a request is sent after the one that waits, never on top of it.
        if (waiting_) {
            ++queued_;
            return;
        }
        waiting_ = true;
        SendRequest();
        for (; queued_ > 0 && IsWindow(Handle()); --queued_) SendRequest();  // none once the window closed
        waiting_ = false;
    }

    void SendRequest() {
        picDDELink.Close();
        if (const dde::OpenResult opened = picDDELink.Open(kServerService, kTopic);
            opened != dde::OpenResult::kOpened) {
            AddLogLine(*lstInfo, RequestFailedLine(opened, picDDELink.OpenError()));
            return;
        }
        // The answer is logged by Form_LinkExecute while this waits.
        const dde::ExecuteResult result = picDDELink.Execute(txtNumber->Text(), kRequestTimeout);
        if (result != dde::ExecuteResult::kAccepted) AddLogLine(*lstInfo, RequestFailedLine(result));
    }

    // Any command on our topic is an answer; the number is the one the box shows now.
    bool Form_LinkExecute(const std::wstring& answer) {
        const double number = common::ReadNumber(txtNumber->Text());
        AddLogLine(*lstInfo, ClientLogLine(common::WriteNumber(number), answer));
        return true;
    }

    forms::TextBox* txtNumber = nullptr;
    forms::Button* cmdGo = nullptr;
    forms::ListBox* lstInfo = nullptr;
    forms::Control* picDDE = nullptr;  // the invisible holder of the link below
    dde::Source source_;
    dde::Link picDDELink;
    bool waiting_ = false;
    int queued_ = 0;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    frmClient form;
    return forms::RunMainForm(
        form, {L"DdeCalculationClient", L"客户端", WS_OVERLAPPEDWINDOW, 0, {CW_USEDEFAULT, CW_USEDEFAULT, 520, 320}},
        show);
}
