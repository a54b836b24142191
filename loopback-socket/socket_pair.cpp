// SocketListener and SocketCaller: texts both ways over one loopback socket. The
// listener listens (AF_UNIX where the system has it, else TCP on 127.0.0.1 with a port
// the system picks) and publishes where, with a fresh random token, in a file that only
// this user can read. The caller reads the file, connects and presents the token as its
// first frame; only then does the listener take it as its partner. Every socket is
// nonblocking and reports to the window (WSAAsyncSelect), so nothing waits in a handler.
// Built twice: SOCKET_ROLE names the program's role (ids.h).
#include <memory>
#include <string>
#include <vector>

#include "channel.h"
#include "common/forms.h"
#include "ids.h"
#include "protocol.h"

namespace {

using namespace loopback_socket;

constexpr const Role& kRole = SOCKET_ROLE;

// A connection that has not shown it is the partner (the listener: no token yet; the
// caller: no "ready" yet) is closed after this long.
constexpr DWORD kTokenDeadline = 2000;  // ms
// Connections waiting for their token at most; more are refused as they come.
constexpr std::size_t kMaxWaiting = 16;
// The caller's first answer from the listener is "ready", nothing longer.
constexpr std::uint32_t kMaxReadyBytes = 64;
constexpr std::size_t kMaxMessageCharacters = kMaxFrameBytes / sizeof(wchar_t);

// The list draws nothing while many lines go in at once, and once when they are in.
class PausedDrawing {
public:
    explicit PausedDrawing(HWND window) : window_(window) { SendMessageW(window_, WM_SETREDRAW, FALSE, 0); }
    ~PausedDrawing() {
        SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(window_, nullptr, TRUE);
    }
    PausedDrawing(const PausedDrawing&) = delete;
    PausedDrawing& operator=(const PausedDrawing&) = delete;

private:
    HWND window_;
};

std::wstring Why(FrameReader::Status status, const FrameReader& reader) {
    if (status == FrameReader::Status::kOddLength) return L"a frame of an odd length (half a character)";
    return L"a frame of " + std::to_wstring(reader.Announced()) + L" bytes";
}

class frmSocket : public forms::Form {
protected:
    void OnLoad() override {
        if (forms::AnotherCopyRunning(std::wstring(kRole.caption) + L" single instance"))
            ExitProcess(0);  // at once: the running copy is not disturbed

        lblTransport = &AddLabel(kLblTransport, L"", {12, 10, 396, 20});
        lblPartner = &AddLabel(kLblPartner, L"Partner: none yet", {12, 32, 396, 20});
        lblMessage = &AddLabel(kLblMessage, L"Message:", {12, 61, 60, 20});
        txtMessage = &AddTextBox(kTxtMessage, kRole.initialText, {76, 58, 248, 23});
        txtMessage->SetAccessibleName(std::wstring(L"Message to send to ") + kRole.partnerCaption);
        cmdSend = &AddButton(kCmdSend, L"Send", {332, 57, 76, 25});
        lblArrived = &AddLabel(kLblArrived, L"Arrived:", {12, 92, 300, 20});
        lstArrived = &AddListBox(kLstArrived, {12, 112, 396, 180}, WS_VSCROLL | WS_HSCROLL);
        lstArrived->SetAccessibleName(L"What arrived, and every connection refused");
        SendMessageW(txtMessage->Handle(), EM_SETLIMITTEXT, kMaxMessageCharacters, 0);
        cmdSend->Enable(false);
        SetDefaultButton(cmdSend);  // Enter in the message box sends it

        if (!winsock_.Started()) {
            lblTransport->SetText(L"Winsock could not be started, so nothing can be sent or received.");
            return;
        }
        if (kRole.listens) {
            StartListening();
        } else {
            lblTransport->SetText(L"Looking for SocketListener's published port...");
            StartTimer(kTimerConnect, kConnectInterval);
            Connect();
        }
        StartTimer(kTimerDeadlines, kDeadlineCheckInterval);
    }

    void OnUnload() override {
        if (listening_) WithdrawRendezvous(where_);
    }

    void OnClick(forms::Control& control) override {
        if (&control == cmdSend) cmdSend_Click();
    }

    void OnTimer(UINT id) override {
        if (id == kTimerDeadlines) CloseLateConnections();
        if (id == kTimerConnect && !partner_) Connect();
    }

    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (msg != WM_SOCKET_EVENT) return false;
        OnSocketEvent(static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
        result = 0;
        return true;
    }

private:
    // A connection of ours, and what we know of the process at its other end.
    struct Peer {
        std::unique_ptr<Connection> connection;
        std::wstring name;      // as the system told it
        DWORD openedAt = 0;     // when it connected, for its deadline
        bool accepted = false;  // it showed it is the partner (token, or "ready")
    };

    // --- The listener ----------------------------------------------------------------

    void StartListening() {
        std::wstring failure;
        token_ = MakeToken();
        if (token_.empty()) {
            lblTransport->SetText(L"No random token could be made, so nobody can connect.");
            return;
        }
        auto listening = Listen(Handle(), WM_SOCKET_EVENT, failure);
        if (!listening) {
            lblTransport->SetText(L"Cannot listen: " + failure);
            return;
        }
        listening_ = std::move(listening->socket);
        where_ = listening->where;
        where_.token = token_;
        if (!PublishRendezvous(where_, failure)) {
            lblTransport->SetText(L"Listening, but the port could not be published: " + failure);
            return;
        }
        lblTransport->SetText(
            L"Listening on " + Describe(where_) +
            (where_.transport == Rendezvous::Transport::kTcp ? L" (AF_UNIX is not offered here)" : L""));
    }

    // One accept per FD_ACCEPT: the accept itself asks the system for the next FD_ACCEPT
    // if more connections are queued (a loop until WSAEWOULDBLOCK loses them under Wine).
    void OnAccept() {
        UniqueSocket accepted(accept(listening_.get(), nullptr, nullptr));
        if (!accepted) return;
        if (waiting_.size() >= kMaxWaiting) {
            Log(L"Refused a connection: " + std::to_wstring(waiting_.size()) +
                L" others are still to present the token");
            return;
        }
        // The accepted socket reports to the window as the listening one does. Its first
        // frame may be no longer than the token's.
        Peer peer;
        peer.connection = std::make_unique<Connection>(std::move(accepted), kTokenFrameBytes);
        peer.openedAt = GetTickCount();
        waiting_.push_back(std::move(peer));
    }

    // The first frame of a waiting connection: the token, or the connection goes.
    void OnFirstFrame(std::size_t index, const std::wstring& presented) {
        if (!SameToken(presented, token_)) {
            Refuse(index, L"Refused a connection: wrong token");
            return;
        }
        if (partner_) {
            Refuse(index, std::wstring(L"Refused a connection: ") + kRole.partnerCaption + L" is already connected");
            return;
        }
        partner_ = std::move(waiting_[index]);
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
        partner_->accepted = true;
        partner_->name = DescribePeer(partner_->connection->Socket());
        if (!partner_->connection->Send(kReadyText)) {
            DropPartner(L"The partner's connection failed");
            return;
        }
        PartnerReady();
        Log(L"Connected: " + partner_->name + L" presented the token");
    }

    void Refuse(std::size_t index, const std::wstring& line) {
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
        Log(line);
    }

    // --- The caller ------------------------------------------------------------------

    void Connect() {
        if (partner_) return;
        const auto where = ReadRendezvous();
        if (!where) {
            lblTransport->SetText(L"Looking for SocketListener's published port...");
            return;
        }
        std::wstring failure;
        UniqueSocket s = StartConnect(*where, Handle(), WM_SOCKET_EVENT, failure);
        if (!s) {
            lblTransport->SetText(L"Cannot call " + Describe(*where) + L": " + failure);
            return;
        }
        lblTransport->SetText(L"Calling " + Describe(*where));
        where_ = *where;
        partner_.emplace();
        partner_->connection = std::make_unique<Connection>(std::move(s), kMaxReadyBytes);
        partner_->openedAt = GetTickCount();
    }

    void OnConnected(int error) {
        if (error != 0) {
            lblTransport->SetText(L"Nobody answers at " + Describe(where_) + L" (error " + std::to_wstring(error) +
                                  L"); trying again");
            partner_.reset();
            return;
        }
        lblTransport->SetText(L"Connected to " + Describe(where_));
        if (!partner_->connection->Send(where_.token)) DropPartner(L"The connection failed");
    }

    // --- Both ------------------------------------------------------------------------

    void OnSocketEvent(SOCKET s, WORD event, WORD error) {
        if (listening_ && s == listening_.get()) {
            if (event == FD_ACCEPT) OnAccept();
            return;
        }
        if (partner_ && s == partner_->connection->Socket()) {
            OnPartnerEvent(event, error);
            return;
        }
        for (std::size_t i = 0; i < waiting_.size(); ++i) {
            if (waiting_[i].connection->Socket() != s) continue;
            if (event == FD_READ || event == FD_CLOSE) ReadWaiting(i, event);
            return;
        }
        // An event of a socket closed meanwhile: nothing to do.
    }

    void ReadWaiting(std::size_t index, WORD event) {
        Connection& connection = *waiting_[index].connection;
        std::vector<std::wstring> frames;
        FrameReader::Status refusal{};
        const auto result = connection.Receive(frames, refusal, event == FD_CLOSE);
        if (!frames.empty()) {
            const Connection* candidate = &connection;
            OnFirstFrame(index, frames.front());
            if (!partner_ || partner_->connection.get() != candidate) return;  // refused: it is gone
            // What came with the token.
            for (std::size_t i = 1; i < frames.size() && partner_; ++i) Arrived(frames[i]);
            if (!partner_) return;
            if (result == Connection::ReadResult::kRefused)
                DropPartner(L"Closed the partner's connection: " + Why(refusal, connection.Reader()));
            else if (result == Connection::ReadResult::kClosed)
                DropPartner(L"The partner closed the connection");
            else if (result == Connection::ReadResult::kMore)
                ReadOnLater(connection.Socket());
            return;
        }
        if (result == Connection::ReadResult::kRefused)
            Refuse(index, L"Refused a connection: " + Why(refusal, connection.Reader()) + L" where the token belongs");
        else if (result == Connection::ReadResult::kClosed)
            Refuse(index, L"Refused a connection: it closed before presenting the token");
    }

    void OnPartnerEvent(WORD event, WORD error) {
        Connection& connection = *partner_->connection;
        if (event == FD_CONNECT) {
            OnConnected(error);
            return;
        }
        if (event == FD_WRITE) {
            if (!connection.Flush()) DropPartner(L"The partner's connection failed");
            return;
        }
        if (event != FD_READ && event != FD_CLOSE) return;
        std::vector<std::wstring> frames;
        FrameReader::Status refusal{};
        const auto result = connection.Receive(frames, refusal, event == FD_CLOSE);
        PausedDrawing paused(lstArrived->Handle());
        for (const auto& text : frames) {
            if (!partner_) break;
            if (partner_->accepted) {
                Arrived(text);
            } else if (text == kReadyText) {  // the caller: the listener took our token
                // Asked only now: until the listener has accepted the connection, no
                // process owns its end (Wine's table names none).
                partner_->name = DescribePeer(partner_->connection->Socket());
                partner_->accepted = true;
                PartnerReady();
            } else {
                DropPartner(L"Closed the connection: the listener did not answer \"ready\"");
            }
        }
        if (!partner_) return;
        if (result == Connection::ReadResult::kRefused)
            DropPartner(L"Closed the partner's connection: " + Why(refusal, connection.Reader()));
        else if (result == Connection::ReadResult::kClosed)
            DropPartner(L"The partner closed the connection");
        else if (result == Connection::ReadResult::kMore)
            ReadOnLater(connection.Socket());
    }

    // The read stopped with data left, to let the window's other messages in; it goes on
    // with a message of our own behind them rather than count on the system to send
    // FD_READ again for data that is already there.
    void ReadOnLater(SOCKET s) { PostMessageW(Handle(), WM_SOCKET_EVENT, s, WSAMAKESELECTREPLY(FD_READ, 0)); }

    void PartnerReady() {
        lblPartner->SetText(L"Partner: " + partner_->name + (kRole.listens ? L", token checked" : L", token accepted"));
        cmdSend->Enable(true);
    }

    void DropPartner(const std::wstring& line) {
        partner_.reset();
        cmdSend->Enable(false);
        lblPartner->SetText(L"Partner: none");
        Log(line);
    }

    // Every connection that has not shown in time that it is the partner goes: one that
    // connects and says nothing holds nothing for long.
    void CloseLateConnections() {
        const DWORD now = GetTickCount();
        for (std::size_t i = waiting_.size(); i-- > 0;)
            if (now - waiting_[i].openedAt >= kTokenDeadline)
                Refuse(i, L"Refused a connection: no token within " + std::to_wstring(kTokenDeadline / 1000) + L" s");
        if (partner_ && !partner_->accepted && !kRole.listens && now - partner_->openedAt >= kTokenDeadline)
            DropPartner(L"Closed the connection: the listener did not answer \"ready\" in time");
    }

    void cmdSend_Click() {
        if (!partner_ || !partner_->accepted) return;
        const std::wstring text = txtMessage->Text();
        if (text.size() > kMaxMessageCharacters) {
            forms::ShowMessage(Handle(),
                               L"The text is longer than " + std::to_wstring(kMaxMessageCharacters) +
                                   L" characters, the most one frame carries, so nothing was sent.",
                               kRole.caption, MB_OK | MB_ICONWARNING);
            return;
        }
        if (!partner_->connection->Send(text)) DropPartner(L"The partner's connection failed; the text was not sent");
    }

    void Arrived(const std::wstring& text) { Log(L"From " + partner_->name + L": " + text); }

    void Log(const std::wstring& line) {
        const int index = lstArrived->AddItem(line);
        lstArrived->SetTopIndex(index);
    }

    WinsockSession winsock_;
    UniqueSocket listening_;     // the listener's
    std::wstring token_;         // the listener's
    Rendezvous where_;           // where the listener waits
    std::vector<Peer> waiting_;  // the listener's connections that have not yet presented the token
    std::optional<Peer> partner_;

    forms::Label* lblTransport = nullptr;
    forms::Label* lblPartner = nullptr;
    forms::Label* lblMessage = nullptr;
    forms::TextBox* txtMessage = nullptr;
    forms::Button* cmdSend = nullptr;
    forms::Label* lblArrived = nullptr;
    forms::ListBox* lstArrived = nullptr;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    forms::FormOptions options{kRole.formName, kRole.caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX};
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, 420, 304};
    options.clientSize = true;
    frmSocket form;
    return forms::RunMainForm(form, options, show);
}
