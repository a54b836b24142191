#include "form1.h"

#include "common/handles.h"
#include "common/text.h"
#include "layout.h"

namespace room_chat {

namespace {

constexpr wchar_t kDesignCaption[] = L"程序间参数传递";
constexpr wchar_t kInitialInput[] = L"\\rename 新的名字\r\n";
constexpr wchar_t kLabel1Design[] = L"myname";
constexpr wchar_t kLabelPrefix[] = L"我是:";
constexpr wchar_t kCommand1Caption[] = L"发送";
constexpr wchar_t kMessageTitle[] = L"talmor";
// What a screen reader says for the boxes; the caption 发送 says what the button does.
constexpr wchar_t kText1Reads[] = L"聊天记录";
constexpr wchar_t kText2Reads[] = L"要发送的消息";
constexpr wchar_t kCombo1Reads[] = L"发送给";
// Posted to ourselves behind a burst of room messages: their lines go into Text1.
constexpr UINT WM_FLUSH_TRANSCRIPT = WM_APP + 1;

// Design sizes, in twips as the design gives them.
constexpr int kClientWidthTwips = 5265;
constexpr int kClientHeightTwips = 4680;
constexpr int kCommand1WidthTwips = 1095;
constexpr int kCommand1HeightTwips = 375;
constexpr int kTextMaxLength = static_cast<int>(kTranscriptMaxLength);

// Multi-line with both scroll bars; Enter starts a new line even though the form acts as a dialog.
constexpr DWORD kTextBoxStyle =
    ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL;

// The label sizes itself to its caption, as an AutoSize label does.
void AutoSize(forms::Label& label) {
    const common::WindowDc dc(label.Handle());
    if (!dc.get()) return;
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(label.Handle(), WM_GETFONT, 0, 0));
    const HGDIOBJ previous = font ? SelectObject(dc.get(), font) : nullptr;
    const std::wstring caption = label.Text();
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc.get(), caption.c_str(), static_cast<int>(caption.size()), &extent, DT_CALCRECT | DT_NOPREFIX);
    if (previous) SelectObject(dc.get(), previous);
    SetWindowPos(label.Handle(), nullptr, 0, 0, extent.right, extent.bottom, SWP_NOMOVE | SWP_NOZORDER);
}

void LimitText(forms::TextBox& box, int maxLength) {
    SendMessageW(box.Handle(), EM_SETLIMITTEXT, static_cast<WPARAM>(maxLength), 0);
}

bool SamePlace(const forms::Rect& a, const forms::Rect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

}  // namespace

forms::FormOptions Form1::Design() {
    forms::FormOptions options;
    options.className = kRoomWindowClass;
    options.caption = kDesignCaption;
    options.style = WS_OVERLAPPEDWINDOW;
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, forms::Twips(kClientWidthTwips), forms::Twips(kClientHeightTwips)};
    options.clientSize = true;
    return options;
}

// --- Form events, in the order they come --------------------------------------

void Form1::OnLoad() {
    const forms::Rect command{0, 0, forms::Twips(kCommand1WidthTwips), forms::Twips(kCommand1HeightTwips)};
    Text1 = &AddTextBox(kText1, L"", {0, 0, 100, 100}, kTextBoxStyle);
    LimitText(*Text1, kTextMaxLength);
    Label1 = &AddLabel(kLabel1, kLabel1Design, {0, 0, 100, 16});
    AutoSize(*Label1);
    Text2 = &AddTextBox(kText2, kInitialInput, {0, 0, 100, 100}, kTextBoxStyle);
    LimitText(*Text2, kInputMaxLength);
    Combo1 = &AddComboBox(kCombo1, {0, 0, 100, 24});
    Command1 = &AddButton(kCommand1, kCommand1Caption, command);
    // Without names of their own a reader would call the input after the label before it
    // ("我是:…"), the addressee after its selected item, and the transcript nothing.
    Text1->SetAccessibleName(kText1Reads);
    Text2->SetAccessibleName(kText2Reads);
    Combo1->SetAccessibleName(kCombo1Reads);

    if (!CreateOwnBoard()) {
        RefuseToJoin(L"无法建立名字板 \"" + common::FromAnsi(BoardName(OwnHandle())) + L"\"（错误 " +
                     std::to_wstring(board_.error) + L"）。\r\n没有名字板就不能在聊天室里说话，程序现在退出。");
        return;
    }
    // From here on every message of the window passes through RoomWindowProc (MProc).
    if (!SetWindowProc(Handle(), RoomWindowProc)) {
        const DWORD error = GetLastError();
        RefuseToJoin(L"无法接管窗口过程（错误 " + std::to_wstring(error) +
                     L"）。\r\n收不到聊天室的消息，程序现在退出。");
        return;
    }
    procedureReplaced_ = true;

    myName_ = common::HandleText(OwnHandle());
    SetPeerName(OwnHandle(), myName_);
    SetFormCaption(DisplayName(OwnHandle()));
    SetLabel1Caption(kLabelPrefix + DisplayName(OwnHandle()));
    WriteOwnBoard(myName_);

    // Every window of the class gets a hello, the others a name query too. Our own hello
    // is handled after Load, when the message loop takes it.
    HWND found = nullptr;
    while ((found = FindWindowExA(nullptr, found, kRoomWindowClassAnsi, nullptr)) != nullptr) {
        PostToWindow(common::HandleValue(found), WM_ROOM_HELLO);
        if (found != Handle()) PostToWindow(common::HandleValue(found), WM_ROOM_NAME_QUERY);
    }

    // Laid out once before it is first shown, as after every resize.
    OnResize();
}

void Form1::RefuseToJoin(const std::wstring& reason) {
    forms::ShowMessage(Handle(), reason, kMessageTitle, MB_OK | MB_ICONERROR);
    Unload();
}

void Form1::OnResize() {
    if (!Command1) return;           // sized while being created, before the controls exist
    if (IsIconic(Handle())) return;  // minimized: nothing moves
    const forms::Rect client = ClientRect();
    const Placement current{Text1->Bounds(), Label1->Bounds(), Text2->Bounds(), Combo1->Bounds(), Command1->Bounds()};
    const Placement next = LayOut(client.width, client.height, current);
    if (!SamePlace(next.text1, current.text1)) Text1->Move(next.text1);
    if (!SamePlace(next.label1, current.label1)) Label1->Move(next.label1);
    if (!SamePlace(next.text2, current.text2)) Text2->Move(next.text2);
    if (!SamePlace(next.combo1, current.combo1)) Combo1->Move(next.combo1);
    if (!SamePlace(next.command1, current.command1)) Command1->Move(next.command1);
}

void Form1::OnClick(forms::Control& control) {
    if (&control == Command1) Command1_Click();
}

void Form1::Command1_Click() {
    const Input input = ClassifyInput(Text2->Text());
    switch (input.kind) {
        case InputKind::Rename:
            // Our own caption, label and list change when we handle our own 1027.
            myName_ = input.value;
            WriteOwnBoard(myName_);
            PostToPeers(WM_ROOM_NAME_CHANGED);
            break;
        case InputKind::EmptyRename:
            break;
        case InputKind::Text: {
            WriteOwnBoard(input.value);
            const int selected = Combo1->ListIndex();
            if (selected <= 0 || selected > peers_.Count()) {
                PostToPeers(WM_ROOM_PUBLIC_TEXT);
            } else {
                const std::int32_t addressee = peers_.Entries()[static_cast<size_t>(selected - 1)];
                // Only the addressee is told, so we write our own copy of the line.
                OnPrivateText(OwnHandle(), addressee);
                PostToWindow(addressee, WM_ROOM_PRIVATE_TEXT);
            }
            break;
        }
    }
    Text2->SetText(L"");
}

void Form1::OnKeyUp(forms::Control& control, UINT key, unsigned shift) {
    if (&control == Text2) Text2_KeyUp(key, shift);
}

void Form1::Text2_KeyUp(UINT key, unsigned shift) {
    // Any other flags too: Ctrl+Shift+Enter sends as well.
    if ((shift & forms::kCtrl) && key == VK_RETURN) Command1_Click();
}

void Form1::OnUnload() {
    PostToPeers(WM_ROOM_LEAVE);
    names_.Release();
    if (procedureReplaced_) SetWindowProc(Handle(), nullptr);
    procedureReplaced_ = false;
    ReleaseOwnBoard();
}

// --- Room messages, 1024 to 1030, as RoomWindowProc (MProc) hands them over -------

void Form1::OnHello(std::int32_t sender) {
    if (AddPeer(sender)) AppendLine(LineKind::Arrival, sender);
    PostToWindow(sender, WM_ROOM_WELCOME);  // also to a sender we knew
}

void Form1::OnWelcome(std::int32_t sender) {
    if (AddPeer(sender)) AppendLine(LineKind::Connection, sender);
}

void Form1::OnNameQuery(std::int32_t sender) {
    const std::wstring name = ReadBoard(sender);
    AppendLine(LineKind::Rename, sender, name);
    SetPeerName(sender, name);
    ComboRenamePeer(sender);
    // The board holds our latest message; put our name back so that the
    // peer that asked reads a name, not a message.
    WriteOwnBoard(myName_);
    PostToWindow(sender, WM_ROOM_NAME_CHANGED);
}

void Form1::OnNameChanged(std::int32_t sender) {
    const std::wstring name = ReadBoard(sender);
    AppendLine(LineKind::Rename, sender, name);
    SetPeerName(sender, name);
    ComboRenamePeer(sender);
    if (sender == OwnHandle()) {
        const std::wstring shown = DisplayName(OwnHandle());
        SetLabel1Caption(kLabelPrefix + shown);
        SetFormCaption(shown);
    }
}

void Form1::OnPublicText(std::int32_t sender) {
    AppendLine(LineKind::Public, sender, ReadBoard(sender));
}

void Form1::OnPrivateText(std::int32_t from, std::int32_t to) {
    AppendLine(LineKind::Private, from, ReadBoard(from), to);
}

void Form1::OnLeave(std::int32_t sender) {
    // The name stays in the name list.
    if (RemovePeer(sender)) AppendLine(LineKind::Departure, sender);
}

// --- Name board and peer table -------------------------------------------------

bool Form1::CreateOwnBoard() {
    board_ = CreateBoard(OwnHandle());
    return static_cast<bool>(board_.view);
}

void Form1::WriteOwnBoard(const std::wstring& text) {
    if (!board_.view) return;  // never write through a missing view
    const std::size_t written = WriteBoardText(board_.view.get(), text);
    FlushViewOfFile(board_.view.get(), written);
}

std::wstring Form1::ReadBoard(std::int32_t window) {
    const auto kept = peerBoards_.find(window);
    if (kept != peerBoards_.end()) return ReadBoardOf(kept->second.get());
    common::UniqueHandle opened = OpenBoard(window);
    std::wstring text = ReadBoardOf(opened.get());
    // A peer's board stays open until it leaves, so that a text it announced just
    // before closing can still be read when we handle the message late.
    if (opened && peers_.Contains(window)) peerBoards_.emplace(window, std::move(opened));
    return text;
}

void Form1::ReleaseOwnBoard() {
    board_.view.reset();
    board_.mapping.reset();
    peerBoards_.clear();
}

bool Form1::AddPeer(std::int32_t window) {
    if (!peers_.AddPeer(window)) return false;
    ComboAddPeer(window);
    return true;
}

bool Form1::RemovePeer(std::int32_t window) {
    const int index = peers_.IndexOf(window);
    if (!peers_.RemovePeer(window)) return false;
    peerBoards_.erase(window);
    ComboRemovePeer(index);
    return true;
}

// Item k + 1 of Combo1 shows entry k of the peer table, item 0 is everyone.
void Form1::ComboAddPeer(std::int32_t window) {
    EnsureEveryoneItem();
    const int selected = Combo1->ListIndex();
    Combo1->AddItem(Shown(DisplayName(window)));
    KeepComboSelection(selected);
}

void Form1::ComboRemovePeer(int index) {
    EnsureEveryoneItem();
    const int selected = Combo1->ListIndex();
    Combo1->RemoveItem(index + 1);
    KeepComboSelection(selected);
}

void Form1::ComboRenamePeer(std::int32_t window) {
    EnsureEveryoneItem();
    const int selected = Combo1->ListIndex();
    const int index = peers_.IndexOf(window);
    if (index >= 0) {
        Combo1->RemoveItem(index + 1);
        Combo1->InsertItem(index + 1, Shown(DisplayName(window)));
    }
    KeepComboSelection(selected);
}

void Form1::EnsureEveryoneItem() {
    if (Combo1->Count() == 0) Combo1->AddItem(kEveryone);
}

// The selection follows the position, not the peer.
void Form1::KeepComboSelection(int previous) {
    const int next = PeerComboSelection(previous, peers_.Count());
    if (Combo1->ListIndex() != next) Combo1->SetListIndex(next);
}

void Form1::PostToWindow(std::int32_t target, UINT message) {
    PostMessageA(common::HandleFromValue(target), message, static_cast<WPARAM>(OwnHandle()), 0);
}

void Form1::PostToPeers(UINT message) {
    for (std::int32_t peer : peers_.Entries()) PostToWindow(peer, message);
}

// --- Transcript and own name ---------------------------------------------------

void Form1::AppendLine(LineKind kind, std::int32_t window, const std::wstring& text, std::int32_t other) {
    SYSTEMTIME now{};
    GetLocalTime(&now);  // read once per line
    const std::wstring to = kind == LineKind::Private ? DisplayName(other) : std::wstring();
    AppendToTranscript(MakeLine(static_cast<int>(kind), TimeText(now), DisplayName(window), text, to));
}

// Adding a line to Text1 costs some 15 ms under Wine, however short the line and
// whether or not the box paints, so a burst of room messages (a room full of arrivals at
// once) would hold the copy for minutes. While more messages wait, the lines are kept
// and added at once behind them; the box paints only when the queue is empty anyway,
// and the text is the same as line by line: the newest 65535 units.
void Form1::AppendToTranscript(const std::wstring& line) {
    pendingLines_ += Shown(line);
    if (pendingLines_.size() > kTranscriptMaxLength)
        pendingLines_.erase(0, pendingLines_.size() - kTranscriptMaxLength);
    if (flushPosted_) return;
    const bool messagesWait = (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) != 0;
    if (messagesWait && PostMessageW(Handle(), WM_FLUSH_TRANSCRIPT, 0, 0)) {
        flushPosted_ = true;
        return;
    }
    FlushTranscript();
}

void Form1::FlushTranscript() {
    flushPosted_ = false;
    if (pendingLines_.empty()) return;
    const std::wstring lines = std::move(pendingLines_);
    pendingLines_.clear();
    // The oldest text goes at the front and the lines are added at the end: the same
    // text as setting it anew, for the cost of what changes.
    const std::size_t cut = FrontCut(static_cast<std::size_t>(Text1->Length()), lines.size());
    if (cut > 0) {
        Text1->Select(0, static_cast<int>(cut));
        SendMessageW(Text1->Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    Text1->Append(lines);
    Text1->ScrollToEnd();  // the newest line in view
}

bool Form1::OnMessage(UINT message, WPARAM, LPARAM, LRESULT& result) {
    if (message != WM_FLUSH_TRANSCRIPT) return false;
    FlushTranscript();
    result = 0;
    return true;
}

void Form1::SetLabel1Caption(const std::wstring& caption) {
    Label1->SetText(Shown(caption));
    AutoSize(*Label1);
}

void Form1::SetFormCaption(const std::wstring& caption) {
    SetCaption(Shown(caption));
}

std::int32_t Form1::OwnHandle() const {
    return common::HandleValue(Handle());
}

}  // namespace room_chat
