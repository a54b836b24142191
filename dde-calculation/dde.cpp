#include "dde.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/forms.h"
#include "common/text.h"

namespace dde {

namespace {

// The links carry execute commands only; everything else is refused by DDEML itself.
constexpr DWORD kSourceFilters = APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_POKES | CBF_FAIL_REQUESTS |
                                 CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS;
constexpr DWORD kLinkFilters = APPCMD_CLIENTONLY | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS;

// An execute command being waited for, found by its conversation (one command at a
// time per conversation: every exchange opens a conversation of its own).
struct Wait {
    HCONV conversation;
    bool done = false;
    ExecuteResult result = ExecuteResult::kTimedOut;
};

// DDEML calls back without a context: the program's one source and the commands
// being waited for (innermost last) are found here.
Source* g_source = nullptr;
std::vector<Wait*> g_waits;

void Finish(HCONV conversation, ExecuteResult result) {
    for (Wait* wait : g_waits) {
        if (wait->conversation == conversation && !wait->done) {
            wait->done = true;
            wait->result = result;
        }
    }
}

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

}  // namespace

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                           ULONG_PTR) {
    // Nothing may throw into DDEML: a failing handler refuses what it was given.
    const HDDEDATA failed = type == XTYP_EXECUTE ? Flag(false) : nullptr;
    return forms::Guarded(failed, [&]() -> HDDEDATA {
        switch (type) {
            case XTYP_XACT_COMPLETE:
                // An execute command completes with TRUE when acknowledged, with 0 when refused.
                Finish(conversation, data ? ExecuteResult::kAccepted : ExecuteResult::kRefused);
                return nullptr;
            case XTYP_DISCONNECT:
                Finish(conversation, ExecuteResult::kLinkClosed);
                return nullptr;
            default:
                return g_source ? g_source->OnCallback(type, hsz1, hsz2, data) : nullptr;
        }
    });
}

StringHandle::StringHandle(DWORD instance, std::wstring_view text)
    : instance_(instance), handle_(DdeCreateStringHandleA(instance, common::ToAnsi(text).c_str(), CP_WINANSI)) {}

StringHandle::~StringHandle() {
    if (handle_) DdeFreeStringHandle(instance_, handle_);
}

Source::~Source() {
    if (!instance_) return;
    if (service_ && *service_) DdeNameService(instance_, service_->get(), nullptr, DNS_UNREGISTER);
    service_.reset();
    topic_.reset();
    DdeUninitialize(instance_);
    if (g_source == this) g_source = nullptr;
}

bool Source::Start(std::wstring_view service, std::wstring_view topic, ExecuteHandler onExecute) {
    if (instance_ || g_source) return false;
    if (DdeInitializeA(&instance_, &Callback, kSourceFilters, 0) != DMLERR_NO_ERROR) {
        instance_ = 0;
        return false;
    }
    g_source = this;
    onExecute_ = std::move(onExecute);
    service_ = std::make_unique<StringHandle>(instance_, service);
    topic_ = std::make_unique<StringHandle>(instance_, topic);
    return *service_ && *topic_ && DdeNameService(instance_, service_->get(), nullptr, DNS_REGISTER);
}

HDDEDATA Source::OnCallback(UINT type, HSZ hsz1, HSZ hsz2, HDDEDATA data) {
    switch (type) {
        case XTYP_CONNECT:  // hsz1: topic, hsz2: service
            return reinterpret_cast<HDDEDATA>(DdeCmpStringHandles(hsz1, topic_->get()) == 0 &&
                                              DdeCmpStringHandles(hsz2, service_->get()) == 0);
        case XTYP_EXECUTE:  // hsz1: topic
            if (DdeCmpStringHandles(hsz1, topic_->get()) != 0 || !onExecute_) return Flag(false);
            return Flag(onExecute_(CommandText(data)));
        default:
            return nullptr;
    }
}

class Link::Conversation {
public:
    Conversation(std::wstring_view service, std::wstring_view topic) {
        // An instance of its own, not the program's one: see Link in dde.h.
        if (DdeInitializeA(&instance_, &Callback, kLinkFilters, 0) != DMLERR_NO_ERROR) {
            instance_ = 0;
            return;
        }
        StringHandle serviceName(instance_, service);
        StringHandle topicName(instance_, topic);
        if (serviceName && topicName) handle_ = DdeConnect(instance_, serviceName.get(), topicName.get(), nullptr);
    }
    ~Conversation() {
        if (handle_) DdeDisconnect(handle_);
        if (instance_) DdeUninitialize(instance_);
    }
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    DWORD instance() const { return instance_; }
    HCONV handle() const { return handle_; }

private:
    DWORD instance_ = 0;
    HCONV handle_ = nullptr;
};

void Link::Close() {
    conversation_.reset();
}

bool Link::Open(std::wstring_view service, std::wstring_view topic) {
    Close();
    auto conversation = std::make_shared<Conversation>(service, topic);
    if (!conversation->handle()) return false;
    conversation_ = std::move(conversation);
    return true;
}

ExecuteResult Link::Execute(std::wstring_view command, DWORD timeoutMilliseconds) {
    if (!conversation_) return ExecuteResult::kNoLink;
    // Held for the whole wait: a nested exchange may close the link and open another.
    const std::shared_ptr<Conversation> held = conversation_;
    std::string bytes = common::ToAnsi(command);
    DWORD transaction = 0;
    if (!DdeClientTransaction(reinterpret_cast<LPBYTE>(bytes.data()), static_cast<DWORD>(bytes.size() + 1),
                              held->handle(), nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, &transaction))
        return ExecuteResult::kFailed;

    // A synchronous transaction would not handle the partner's nested traffic, so the
    // wait is our own message loop.
    Wait wait{held->handle()};
    g_waits.push_back(&wait);
    forms::PumpUntil([&wait] { return wait.done; }, timeoutMilliseconds);
    g_waits.erase(std::find(g_waits.begin(), g_waits.end(), &wait));
    if (!wait.done) DdeAbandonTransaction(held->instance(), held->handle(), 0);  // 0: all of this conversation
    return wait.result;
}

}  // namespace dde
