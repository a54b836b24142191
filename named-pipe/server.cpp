// PipeServer: holds the session's pipe, one instance per client (up to eight), shows what
// each client sends with the client's process as the pipe tells it, and sends the text
// box to every client. All pipe work is overlapped: the window never waits on the pipe.
#include <array>
#include <memory>
#include <stdexcept>

#include "common/forms.h"
#include "ids.h"
#include "message.h"
#include "pipe.h"
#include "window.h"

namespace {

using namespace named_pipe;

// One instance of the pipe, and the client on it once one has come.
using Slot = PipeEnd;

class PipeServerForm : public PipeForm {
protected:
    void OnLoad() override {
        AddControls(L"Send to clients");
        name_ = SessionPipeName();
        for (auto& slot : slots_) {
            slot = std::make_unique<Slot>(Handle(), WM_PIPE_WAKE);
            if (!slot->Ready()) throw std::runtime_error("no wait for the pipe");
        }
        if (!security_.Ok()) {
            AddLine(L"The pipe's security could not be made, so nothing is served.");
            return;
        }
        TakeName();
    }

    void OnClick(forms::Control& control) override {
        if (&control == cmdSend) cmdSend_Click();
    }

    void OnTimer(UINT id) override {
        if (id == kRetryTimer) TakeName();
    }

    bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
        if (msg != WM_PIPE_WAKE) return false;
        for (auto& slot : slots_)
            for (const PipeEvent& event : slot->Poll())
                if (!OnPipeEvent(*slot, event)) break;  // the slot waits for a new client
        UpdateSend();
        result = 0;
        return true;
    }

private:
    // The first instance is made with FILE_FLAG_FIRST_PIPE_INSTANCE: if any program holds
    // the name already, we do not join its pipe but say who holds it and try again. Wine
    // ignores that flag (the instance joins the other's pipe), so we first look whether
    // the name exists; the flag closes the gap between the look and the make.
    void TakeName() {
        common::UniqueFile first;
        if (!NameInUse()) {
            holder_.clear();
            first = CreateInstance(name_, true, security_);
        }
        if (!first) {
            const DWORD error = holder_.empty() ? GetLastError() : ERROR_ACCESS_DENIED;
            if (error == ERROR_ACCESS_DENIED && holder_.empty()) holder_ = Holder();
            SayOnce(error == ERROR_ACCESS_DENIED ? L"The pipe name " + name_ + L" is held by " + holder_ +
                                                       L", so this server serves nothing; trying again every second."
                                                 : L"The pipe " + name_ + L" could not be made (" + ErrorText(error) +
                                                       L"); trying again every second.");
            StartTimer(kRetryTimer, kRetryMilliseconds);
            return;
        }
        StopTimer(kRetryTimer);
        if (!slots_[0]->Listen(std::move(first))) {
            AddLine(L"The pipe does not take clients (" + ErrorText(GetLastError()) + L").");
            return;
        }
        for (std::size_t i = 1; i < slots_.size(); ++i) Reopen(*slots_[i]);
        SayOnce(L"listening on " + name_);
    }

    // Whether a pipe of our name exists: asked without connecting, so that the holder
    // sees nothing of our retries (the wait is for 1 ms where all its instances are busy).
    bool NameInUse() {
        if (WaitNamedPipeW(name_.c_str(), 1)) {
            if (holder_.empty()) holder_ = Holder();
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return false;
        if (holder_.empty()) holder_ = Holder();
        return true;
    }

    // Who holds the name: asked once, by connecting to it as a client and asking the pipe
    // for its server.
    std::wstring Holder() {
        common::UniqueFile probe = OpenClientEnd(name_);
        if (!probe) return L"another program (its process could not be asked: " + ErrorText(GetLastError()) + L")";
        const std::optional<Peer> server = ServerOf(probe.get());
        return server ? server->Text() : L"another program (the pipe did not tell its process)";
    }

    // A fresh instance on the slot, waiting for its client.
    void Reopen(Slot& slot) {
        slot.Close();
        common::UniqueFile instance = CreateInstance(name_, false, security_);
        if (!instance || !slot.Listen(std::move(instance)))
            AddLine(L"One place for a client could not be opened (" + ErrorText(GetLastError()) + L").");
    }

    // False once the slot has been given to the next client.
    bool OnPipeEvent(Slot& slot, const PipeEvent& event) {
        switch (event.kind) {
            case PipeEvent::kConnected:
                if (!slot.Partner()) {
                    AddLine(L"refused a client whose process the pipe did not tell");
                    Reopen(slot);
                    return false;
                }
                AddLine(L"client " + ClientText(slot) + L" connected");
                return true;
            case PipeEvent::kMessage:
                AddLine(FromClientLine(slot.Partner()->processId, event.text));
                return true;
            case PipeEvent::kRefused:
                AddLine(RefusedLine(L"client " + ClientText(slot), event.text));
                return true;
            case PipeEvent::kClosed:
                AddLine(L"client " + ClientText(slot) + L" left" +
                        (event.text == L"it left" ? L"" : L": " + event.text));
                Reopen(slot);
                return false;
        }
        return true;
    }

    static std::wstring ClientText(const Slot& slot) {
        return slot.Partner() ? slot.Partner()->Text() : L"(unknown process)";
    }

    void cmdSend_Click() {
        std::wstring text;
        if (!TextToSend(text)) return;
        for (auto& slot : slots_) {
            if (!slot->Connected() || !slot->Partner()) continue;
            if (slot->Send(text)) continue;
            // It has left this many of our messages unread: it costs the others nothing
            // if it goes.
            AddLine(L"client " + ClientText(*slot) + L" reads nothing it is sent, so it was disconnected");
            Reopen(*slot);
        }
        UpdateSend();
    }

    void UpdateSend() {
        bool any = false;
        for (auto& slot : slots_) any = any || (slot->Connected() && slot->Partner());
        cmdSend->Enable(any);
    }

    std::wstring name_;
    std::wstring holder_;  // who holds the name, once asked
    OwnerOnlySecurity security_;
    std::array<std::unique_ptr<Slot>, kMaxInstances> slots_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    PipeServerForm form;
    return forms::RunMainForm(form, PipeFormOptions(kServerClass, kServerCaption), show);
}
