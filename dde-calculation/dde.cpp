#include "dde.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/forms.h"
#include "common/text.h"

namespace dde {

namespace {

// The links carry execute commands only; everything else is refused by DDEML itself.
constexpr DWORD kSourceFilters = APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_POKES | CBF_FAIL_REQUESTS |
                                 CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS;

// DDEML calls back without a context: the program's one source is found here.
Source* g_source = nullptr;

std::wstring CommandText(HDDEDATA data) {
    const DWORD size = DdeGetData(data, nullptr, 0, 0);
    std::string bytes(size, '\0');
    if (size > 0) DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
    // The command is a C string; a partner that leaves out the terminator still counts.
    bytes.resize(std::min(bytes.find('\0'), bytes.size()));
    return common::FromAnsi(bytes);
}

HDDEDATA Flag(bool accepted) {
    return reinterpret_cast<HDDEDATA>(accepted ? DDE_FACK : DDE_FNOTPROCESSED);
}

constexpr wchar_t kSourceWindowClass[] = L"DdeCalculationSource";
constexpr UINT kRunCommands = WM_APP;

// Every message this thread takes from its queue passes here first. The programs ask no
// one for data, so a WM_DDE_DATA can only be foreign: the block in it is this process's
// own copy, made by the system on the way, and nobody but us can free it. Left to the
// window it came to, every one of them stayed (30000 of 64 KB took 2 GB).
LRESULT CALLBACK DropPostedData(int code, WPARAM removal, LPARAM message) {
    auto* msg = reinterpret_cast<MSG*>(message);
    if (code == HC_ACTION && removal == PM_REMOVE && msg->message == WM_DDE_DATA) {
        UINT_PTR data = 0, item = 0;
        if (UnpackDDElParam(WM_DDE_DATA, msg->lParam, &data, &item)) FreeDDElParam(WM_DDE_DATA, msg->lParam);
        if (data) GlobalFree(reinterpret_cast<HGLOBAL>(data));
        // The item atom is left alone: a forger may name another program's atom.
        msg->message = WM_NULL;
        msg->lParam = 0;
    }
    return CallNextHookEx(nullptr, code, removal, message);
}

}  // namespace

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                           ULONG_PTR) {
    // Nothing may throw into DDEML: a failing handler refuses what it was given.
    const HDDEDATA failed = type == XTYP_EXECUTE ? Flag(false) : nullptr;
    return forms::Guarded(failed, [&]() -> HDDEDATA {
        return g_source ? g_source->OnCallback(type, conversation, hsz1, hsz2, data) : nullptr;
    });
}

StringHandle::StringHandle(DWORD instance, std::wstring_view text)
    : instance_(instance), handle_(DdeCreateStringHandleA(instance, common::ToAnsi(text).c_str(), CP_WINANSI)) {}

StringHandle::~StringHandle() {
    if (handle_) DdeFreeStringHandle(instance_, handle_);
}

LRESULT CALLBACK SourceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Anyone may post here; all it does is look for a command that is due.
    if (message != kRunCommands) return DefWindowProcW(window, message, wParam, lParam);
    forms::Guarded([] {
        if (g_source) g_source->RunNextCommand();
    });
    return 0;
}

Source::~Source() {
    window_.reset();
    if (!instance_) return;
    if (service_ && *service_) DdeNameService(instance_, service_->get(), nullptr, DNS_UNREGISTER);
    service_.reset();
    topic_.reset();
    DdeUninitialize(instance_);
    if (g_source == this) g_source = nullptr;
}

StartResult Source::Start(std::wstring_view service, std::wstring_view topic, ExecuteHandler onExecute) {
    using Step = StartResult::Step;
    if (instance_ || g_source) return {Step::kSecondSource, 0};
    dataGuard_.reset(SetWindowsHookExW(WH_GETMESSAGE, &DropPostedData, nullptr, GetCurrentThreadId()));
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &SourceWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSourceWindowClass;
    if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return {Step::kWindowClass, GetLastError()};
    window_.reset(CreateWindowExW(0, kSourceWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
    if (!window_) return {Step::kWindow, GetLastError()};
    if (const UINT status = DdeInitializeA(&instance_, &Callback, kSourceFilters, 0); status != DMLERR_NO_ERROR) {
        instance_ = 0;
        return {Step::kInitialize, status};
    }
    g_source = this;
    onExecute_ = std::move(onExecute);
    service_ = std::make_unique<StringHandle>(instance_, service);
    topic_ = std::make_unique<StringHandle>(instance_, topic);
    if (!*service_ || !*topic_) return {Step::kStringHandles, DdeGetLastError(instance_)};
    if (!DdeNameService(instance_, service_->get(), nullptr, DNS_REGISTER))
        return {Step::kNameService, DdeGetLastError(instance_)};
    return {};
}

HDDEDATA Source::OnCallback(UINT type, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data) {
    switch (type) {
        case XTYP_CONNECT:  // hsz1: topic, hsz2: service
            return reinterpret_cast<HDDEDATA>(DdeCmpStringHandles(hsz1, topic_->get()) == 0 &&
                                              DdeCmpStringHandles(hsz2, service_->get()) == 0);
        case XTYP_EXECUTE:  // hsz1: topic
            if (DdeCmpStringHandles(hsz1, topic_->get()) != 0 || !onExecute_) return Flag(false);
            return OnExecute(conversation, data);
        case XTYP_DISCONNECT:
            // What the partner sent and we have not started goes with it; what runs is
            // no longer awaited.
            commands_.erase(
                std::remove_if(commands_.begin(), commands_.end(),
                               [&](const Command& c) { return c.conversation == conversation && !c.started; }),
                commands_.end());
            for (Command& c : commands_)
                if (c.conversation == conversation) c.abandoned = true;
            return nullptr;
        default:
            return nullptr;
    }
}

void Source::ScheduleCommands() {
    PostMessageW(window_.get(), kRunCommands, 0, 0);
}

HDDEDATA Source::OnExecute(HCONV conversation, HDDEDATA data) {
    // The conversation's first command, handled: DDEML asks again for its answer.
    const auto first = std::find_if(commands_.begin(), commands_.end(),
                                    [&](const Command& c) { return c.conversation == conversation; });
    if (first != commands_.end() && first->done) {
        const bool accepted = first->accepted;
        commands_.erase(first);
        ScheduleCommands();  // its next command, if any
        return Flag(accepted);
    }
    commands_.push_back({++lastId_, conversation, CommandText(data)});
    ScheduleCommands();
    return CBR_BLOCK;
}

void Source::RunNextCommand() {
    // The first command not started whose conversation waits for no earlier one.
    auto next = commands_.end();
    for (auto it = commands_.begin(); it != commands_.end() && next == commands_.end(); ++it) {
        if (it->started) continue;
        const bool earlier =
            std::any_of(commands_.begin(), it, [&](const Command& c) { return c.conversation == it->conversation; });
        if (!earlier) next = it;
    }
    if (next == commands_.end()) return;
    next->started = true;
    const unsigned id = next->id;
    const HCONV conversation = next->conversation;
    const std::wstring text = next->text;
    // The handler may handle messages, and further commands with them.
    const bool accepted = onExecute_(text, [this, id] { return Awaits(id); });
    const auto byId = [&] {
        return std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.id == id; });
    };
    auto command = byId();
    if (command == commands_.end()) return;
    command->done = true;
    command->accepted = accepted;
    DdeEnableCallback(instance_, conversation, EC_ENABLEONE);  // calls back for the answer
    // Still here: the partner has gone, and nobody waits for the answer.
    command = byId();
    if (command != commands_.end()) commands_.erase(command);
    ScheduleCommands();
}

bool Source::Awaits(unsigned id) const {
    const auto command = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.id == id; });
    return command != commands_.end() && !command->abandoned;
}

// One outgoing conversation in DDE messages: a hidden window of its own that the
// partner's acknowledgements and its end reach. Its window is ANSI, so that the
// partner's DDEML takes our commands as ANSI text.
class Link::Conversation {
public:
    Conversation();
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    OpenResult Initiate(std::wstring_view service, std::wstring_view topic);
    ExecuteResult Execute(std::wstring_view command, DWORD timeoutMilliseconds);
    // The partner ended the conversation (and we answered) before a command went out.
    bool Ended() const { return terminated_; }
    DWORD Error() const { return error_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void CALLBACK Answered(HWND, UINT, ULONG_PTR id, LRESULT);
    void OnAck(HWND from, LPARAM lParam);
    void OnTerminate(HWND from);
    void End();
    void FreeCommand();

    // Conversations still opening, by id: a window may answer the question long after
    // Open gave up, and must then find nothing.
    inline static std::vector<std::pair<ULONG_PTR, Conversation*>> opening_;
    inline static ULONG_PTR lastId_ = 0;

    HWND window_ = nullptr;
    HWND partner_ = nullptr;
    bool terminated_ = false;  // the conversation is over: our WM_DDE_TERMINATE went out
    // A WM_DDE_TERMINATE "from" the partner came while our command waited. Anyone can post
    // one in its name, so it is believed only when no acknowledgement follows.
    bool endAnnounced_ = false;
    // An acknowledgement "from" the partner without our command block (OnAck says why).
    std::optional<ExecuteResult> announced_;
    DWORD error_ = 0;  // why Initiate asked nobody
    // Opening: how many windows were asked and how many have answered.
    ULONG_PTR id_ = 0;
    size_t asked_ = 0, answered_ = 0;
    bool initiating_ = false;
    // What we asked for: an answer names these two (as atoms, in any case).
    std::string service_, topic_;
    // The command being waited for, ours until it is acknowledged.
    HGLOBAL command_ = nullptr;
    bool done_ = false;
    ExecuteResult result_ = ExecuteResult::kTimedOut;
};

namespace {

constexpr char kLinkWindowClass[] = "DdeCalculationLink";

bool RegisterLinkClass(WNDPROC proc) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kLinkWindowClass;
    return RegisterClassA(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A global atom, deleted when it goes.
class Atom {
public:
    explicit Atom(std::wstring_view text)
        : atom_(GlobalAddAtomA(common::ToAnsi(text).c_str())), error_(atom_ ? 0 : GetLastError()) {}
    ~Atom() {
        if (atom_) GlobalDeleteAtom(atom_);
    }
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;
    ATOM get() const { return atom_; }
    DWORD error() const { return error_; }  // why it could not be made (a full table)

private:
    ATOM atom_;
    DWORD error_;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM windows) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

}  // namespace

Link::Conversation::Conversation() {
    // A message-only window: nobody's broadcast waits for it. The pointer goes in the
    // user data, not the window's extra bytes, where DDEML looks for its own.
    if (!RegisterLinkClass(&WindowProc)) {
        error_ = GetLastError();
        return;
    }
    window_ = CreateWindowExA(0, kLinkWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr),
                              nullptr);
    if (window_)
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    else
        error_ = GetLastError();
}

Link::Conversation::~Conversation() {
    End();
    if (window_) {
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    FreeCommand();
}

OpenResult Link::Conversation::Initiate(std::wstring_view service, std::wstring_view topic) {
    if (!window_) return OpenResult::kFailed;
    const Atom serviceAtom(service), topicAtom(topic);
    if (!serviceAtom.get() || !topicAtom.get()) {
        error_ = serviceAtom.get() ? topicAtom.error() : serviceAtom.error();
        return OpenResult::kNoAtoms;
    }
    service_ = common::ToAnsi(service);
    topic_ = common::ToAnsi(topic);

    // Every top-level window is asked without waiting for it; the partner answers with
    // an acknowledgement sent to our window while we handle messages below.
    std::vector<HWND> windows;
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
    id_ = ++lastId_;
    opening_.emplace_back(id_, this);
    initiating_ = true;
    for (HWND window : windows) {
        if (partner_) break;
        if (SendMessageCallbackA(window, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(window_),
                                 MAKELPARAM(serviceAtom.get(), topicAtom.get()), &Answered, id_))
            ++asked_;
    }
    forms::PumpUntil([this] { return partner_ || answered_ >= asked_; }, kOpenTimeout);
    initiating_ = false;
    opening_.erase(std::find(opening_.begin(), opening_.end(), std::make_pair(id_, this)));
    if (partner_) return OpenResult::kOpened;
    return answered_ >= asked_ ? OpenResult::kNoAnswer : OpenResult::kNoAnswerInTime;
}

ExecuteResult Link::Conversation::Execute(std::wstring_view command, DWORD timeoutMilliseconds) {
    if (!partner_ || terminated_) return ExecuteResult::kLinkClosed;
    if (command_) return ExecuteResult::kFailed;  // one command at a time
    const std::string bytes = common::ToAnsi(command);
    command_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size() + 1);
    if (!command_) return ExecuteResult::kFailed;
    if (void* block = GlobalLock(command_)) {
        memcpy(block, bytes.c_str(), bytes.size() + 1);
        GlobalUnlock(command_);
    }
    done_ = false;
    announced_.reset();
    result_ = ExecuteResult::kTimedOut;
    if (!PostMessageA(partner_, WM_DDE_EXECUTE, reinterpret_cast<WPARAM>(window_),
                      reinterpret_cast<LPARAM>(command_))) {
        FreeCommand();
        return ExecuteResult::kFailed;
    }
    // A partner whose window is gone answers no more (a program that ended at once).
    forms::PumpUntil([this] { return done_ || !IsWindow(partner_); }, timeoutMilliseconds);
    if (done_) {
        endAnnounced_ = false;  // it acknowledged: whoever said it had ended was not the partner
    } else {
        if (announced_)
            result_ = *announced_;
        else if (endAnnounced_ || !IsWindow(partner_))
            result_ = ExecuteResult::kLinkClosed;
        else
            result_ = ExecuteResult::kTimedOut;
        // Nobody waits any more: the partner learns it, and drops the command if it has not
        // started it yet (an answer it gave much later would be taken for a new one).
        End();
    }
    // Acknowledged or not: the partner has its own copy, or will answer into nothing.
    FreeCommand();
    return result_;
}

void CALLBACK Link::Conversation::Answered(HWND, UINT, ULONG_PTR id, LRESULT) {
    for (auto& [openingId, conversation] : opening_)
        if (openingId == id) ++conversation->answered_;
}

LRESULT CALLBACK Link::Conversation::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Conversation*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
        case WM_DDE_ACK:
            if (self) self->OnAck(reinterpret_cast<HWND>(wParam), lParam);
            return 0;
        case WM_DDE_TERMINATE:
            if (self) self->OnTerminate(reinterpret_cast<HWND>(wParam));
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

void Link::Conversation::OnAck(HWND from, LPARAM lParam) {
    // The acknowledgement of our command comes from the partner, posted, with its status
    // and our block. (Whether it was sent or posted cannot tell: a click sent by another
    // program keeps the whole exchange inside a sent message.)
    if (!initiating_ && from == partner_) {
        UINT_PTR status = 0, data = 0;
        UnpackDDElParam(WM_DDE_ACK, lParam, &status, &data);
        FreeDDElParam(WM_DDE_ACK, lParam);
        if (!command_ || done_) return;
        const ExecuteResult said = (status & DDE_FACK) ? ExecuteResult::kAccepted : ExecuteResult::kRefused;
        // A true acknowledgement of an execute gives our command block back. One that gives
        // another was posted by someone else in the partner's name, or it is the partner's
        // own with a wrong block: Wine hands back the block of an older command that the
        // partner never acknowledged when the two share a handle there. So it counts only
        // if no acknowledgement with our block comes in time.
        if (data != reinterpret_cast<UINT_PTR>(command_)) {
            if (!announced_) announced_ = said;
            return;
        }
        done_ = true;
        result_ = said;
        return;
    }
    // An answer to our question, with the two atoms, which are ours to delete. Anything
    // else posted here as an acknowledgement is not ours to touch: global atoms are
    // shared by every program, and a forged answer must not delete one of theirs.
    const auto names = [](ATOM atom, const std::string& expected) {
        char text[256] = {};
        return GlobalGetAtomNameA(atom, text, sizeof text) > 0 && _stricmp(text, expected.c_str()) == 0;
    };
    if (!names(LOWORD(lParam), service_) || !names(HIWORD(lParam), topic_)) return;
    GlobalDeleteAtom(LOWORD(lParam));
    GlobalDeleteAtom(HIWORD(lParam));
    if (initiating_ && !partner_) {
        partner_ = from;
    } else if (from != partner_) {
        // A second program serves the name, or one answered too late: not ours.
        PostMessageA(from, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window_), 0);
    }
    // Our partner answering once more opens no second conversation: between two windows
    // there is only the one, which we keep.
}

void Link::Conversation::OnTerminate(HWND from) {
    if (from != partner_ || terminated_) return;
    // While a command waits, the end is believed only if its acknowledgement never comes
    // (Execute decides); otherwise we answer it at once, as the partner waits for that.
    if (command_ && !done_) {
        endAnnounced_ = true;
        return;
    }
    End();
}

void Link::Conversation::End() {
    if (terminated_ || !partner_) return;
    terminated_ = true;
    PostMessageA(partner_, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window_), 0);
}

void Link::Conversation::FreeCommand() {
    if (command_) GlobalFree(command_);
    command_ = nullptr;
}

void Link::Close() {
    conversation_.reset();
}

OpenResult Link::Open(std::wstring_view service, std::wstring_view topic) {
    Close();
    service_ = service;
    topic_ = topic;
    auto conversation = std::make_shared<Conversation>();
    const OpenResult result = conversation->Initiate(service, topic);
    openError_ = conversation->Error();
    // A nested exchange may have opened a link meanwhile; this one, opened last, holds.
    if (result == OpenResult::kOpened) conversation_ = std::move(conversation);
    return result;
}

ExecuteResult Link::Execute(std::wstring_view command, DWORD timeoutMilliseconds) {
    if (!conversation_) return ExecuteResult::kNoLink;
    // Held for the whole wait: a nested exchange may close the link and open another.
    std::shared_ptr<Conversation> held = conversation_;
    if (held->Ended()) {
        // The end came before our command went out, and anyone can post one in the
        // partner's name: the service is asked once more, and a partner that truly ended
        // answers no more.
        auto again = std::make_shared<Conversation>();
        if (again->Initiate(service_, topic_) != OpenResult::kOpened) return ExecuteResult::kLinkClosed;
        if (conversation_ == held) conversation_ = again;
        held = std::move(again);
    }
    return held->Execute(command, timeoutMilliseconds);
}

}  // namespace dde
