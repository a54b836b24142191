// PipeClient: opens the session's pipe, makes sure that the process serving it is
// PipeServer, shows what the server sends with the server's process as the pipe tells
// it, and sends the text box to the server. Any number of copies may run.
#include <memory>
#include <stdexcept>

#include "common/forms.h"
#include "ids.h"
#include "message.h"
#include "pipe.h"
#include "window.h"

namespace {

using namespace named_pipe;

class PipeClientForm : public PipeForm {
protected:
    void OnLoad() override {
        AddControls(L"Send to server");
        // Copies side by side: each says which process it is.
        SetCaption(std::wstring(kClientCaption) + L", process " + std::to_wstring(GetCurrentProcessId()));
        name_ = SessionPipeName();
        end_ = std::make_unique<PipeEnd>(Handle(), WM_PIPE_WAKE);
        if (!end_->Ready()) throw std::runtime_error("no wait for the pipe");
        Connect();
    }

    void OnClick(forms::Control& control) override {
        if (&control == cmdSend) cmdSend_Click();
    }

    void OnTimer(UINT id) override {
        if (id == kRetryTimer) Connect();
    }

    bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
        if (msg != WM_PIPE_WAKE) return false;
        for (const PipeEvent& event : end_->Poll()) OnPipeEvent(event);
        cmdSend->Enable(end_->Connected());
        result = 0;
        return true;
    }

private:
    void Connect() {
        common::UniqueFile end = OpenClientEnd(name_);
        if (!end) {
            const DWORD error = GetLastError();
            SayOnce(error == ERROR_FILE_NOT_FOUND ? L"no PipeServer is running; trying again every second"
                    : error == ERROR_PIPE_BUSY
                        ? L"PipeServer has no free place; trying again every second"
                        : L"the pipe could not be opened (" + ErrorText(error) + L"); trying again every second");
            StartTimer(kRetryTimer, kRetryMilliseconds);
            return;
        }
        // Anyone may have made a pipe of this name first: talk only to PipeServer.
        const std::optional<Peer> server = ServerOf(end.get());
        if (!server || !SameProgram(server->program, kServerProgram)) {
            SayOnce(L"refused the pipe's server, " + (server ? server->Text() : std::wstring(L"an unknown process")) +
                    L": it is not PipeServer; trying again every second");
            StartTimer(kRetryTimer, kRetryMilliseconds);
            return;
        }
        StopTimer(kRetryTimer);
        server_ = *server;
        end_->Adopt(std::move(end), server_);
        SayOnce(L"connected to server " + server_.Text());
    }

    void OnPipeEvent(const PipeEvent& event) {
        switch (event.kind) {
            case PipeEvent::kConnected:
                return;  // said when the server was checked
            case PipeEvent::kMessage:
                AddLine(FromServerLine(server_.processId, event.text));
                return;
            case PipeEvent::kRefused:
                AddLine(RefusedLine(L"server " + server_.Text(), event.text));
                return;
            case PipeEvent::kClosed:
                SayOnce(L"server " + server_.Text() + L" left" + (event.text == L"it left" ? L"" : L": " + event.text) +
                        L"; trying again every second");
                StartTimer(kRetryTimer, kRetryMilliseconds);
                return;
        }
    }

    void cmdSend_Click() {
        std::wstring text;
        if (!TextToSend(text)) return;
        if (end_->Send(text)) return;
        if (!end_->Connected()) return;  // the button greys on the next wake
        SayOnce(L"server " + server_.Text() + L" reads nothing it is sent, so this client left it");
        end_->Close();
        cmdSend->Enable(false);
        StartTimer(kRetryTimer, kRetryMilliseconds);
    }

    std::wstring name_;
    std::unique_ptr<PipeEnd> end_;
    Peer server_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    PipeClientForm form;
    return forms::RunMainForm(form, PipeFormOptions(kClientClass, kClientCaption), show);
}
