#include "dde.h"

#include <algorithm>
#include <string>

#include "common/forms.h"
#include "common/text.h"

namespace dde {

namespace {

// DDEML calls back without a context; the program's one source is found here.
Source* g_source = nullptr;

// The links carry execute commands only; everything else is refused by DDEML itself.
constexpr DWORD kFilters = APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_POKES | CBF_FAIL_REQUESTS |
                           CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS;

std::wstring CommandText(HDDEDATA data) {
    const DWORD size = DdeGetData(data, nullptr, 0, 0);
    std::string bytes(size, '\0');
    if (size > 0) DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
    // The command is a C string; a partner that leaves out the terminator still counts.
    bytes.resize(std::min(bytes.find('\0'), bytes.size()));
    return common::FromAnsi(bytes);
}

}  // namespace

StringHandle::StringHandle(DWORD instance, std::wstring_view text)
    : instance_(instance), handle_(DdeCreateStringHandleA(instance, common::ToAnsi(text).c_str(), CP_WINANSI)) {}

StringHandle::~StringHandle() {
    if (handle_) DdeFreeStringHandle(instance_, handle_);
}

struct Link::Conversation {
    DWORD instance;
    HCONV handle;
    ~Conversation() { DdeDisconnect(handle); }
};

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
    if (DdeInitializeA(&instance_, &Source::Callback, kFilters, 0) != DMLERR_NO_ERROR) {
        instance_ = 0;
        return false;
    }
    g_source = this;
    onExecute_ = std::move(onExecute);
    service_ = std::make_unique<StringHandle>(instance_, service);
    topic_ = std::make_unique<StringHandle>(instance_, topic);
    return *service_ && *topic_ && DdeNameService(instance_, service_->get(), nullptr, DNS_REGISTER);
}

HDDEDATA CALLBACK Source::Callback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                   ULONG_PTR data1, ULONG_PTR) {
    if (!g_source) return nullptr;
    // Nothing may throw into DDEML: a failing handler refuses what it was given.
    try {
        if (type == XTYP_XACT_COMPLETE) {
            // Execute commands complete with TRUE when acknowledged, with 0 when refused.
            g_source->Finish(conversation, static_cast<DWORD>(data1),
                             data ? ExecuteResult::kAccepted : ExecuteResult::kRefused);
            return nullptr;
        }
        return g_source->OnCallback(type, conversation, hsz1, hsz2, data);
    } catch (...) {
        return type == XTYP_EXECUTE ? reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED) : nullptr;
    }
}

HDDEDATA Source::OnCallback(UINT type, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data) {
    switch (type) {
    case XTYP_CONNECT:  // hsz1: topic, hsz2: service
        return reinterpret_cast<HDDEDATA>(DdeCmpStringHandles(hsz1, topic_->get()) == 0 &&
                                          DdeCmpStringHandles(hsz2, service_->get()) == 0);
    case XTYP_EXECUTE: {
        if (DdeCmpStringHandles(hsz1, topic_->get()) != 0 || !onExecute_)
            return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
        const bool accepted = onExecute_(CommandText(data));
        return reinterpret_cast<HDDEDATA>(accepted ? DDE_FACK : DDE_FNOTPROCESSED);
    }
    case XTYP_DISCONNECT:
        FinishAll(conversation, ExecuteResult::kLinkClosed);
        return nullptr;
    default:
        return nullptr;
    }
}

void Source::Finish(HCONV conversation, DWORD transaction, ExecuteResult result) {
    for (Wait* wait : waits_) {
        if (wait->conversation == conversation && wait->transaction == transaction && !wait->done) {
            wait->done = true;
            wait->result = result;
        }
    }
}

void Source::FinishAll(HCONV conversation, ExecuteResult result) {
    for (Wait* wait : waits_) {
        if (wait->conversation == conversation && !wait->done) {
            wait->done = true;
            wait->result = result;
        }
    }
}

void Link::Close() { conversation_.reset(); }

bool Link::Open(std::wstring_view service, std::wstring_view topic) {
    Close();
    const DWORD instance = source_.Instance();
    if (!instance) return false;
    StringHandle serviceName(instance, service);
    StringHandle topicName(instance, topic);
    if (!serviceName || !topicName) return false;
    HCONV handle = DdeConnect(instance, serviceName.get(), topicName.get(), nullptr);
    if (!handle) return false;
    conversation_ = std::make_shared<Conversation>(Conversation{instance, handle});
    return true;
}

ExecuteResult Link::Execute(std::wstring_view command, DWORD timeoutMilliseconds) {
    if (!conversation_) return ExecuteResult::kNoLink;
    // Held for the whole wait: a nested exchange may close the link and open another.
    const std::shared_ptr<Conversation> held = conversation_;
    std::string bytes = common::ToAnsi(command);
    DWORD transaction = 0;
    if (!DdeClientTransaction(reinterpret_cast<LPBYTE>(bytes.data()), static_cast<DWORD>(bytes.size() + 1),
                              held->handle, nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, &transaction))
        return ExecuteResult::kFailed;

    // A synchronous transaction would not handle the partner's nested traffic, so the
    // wait is our own message loop.
    Source::Wait wait{held->handle, transaction};
    source_.waits_.push_back(&wait);
    forms::PumpUntil([&wait] { return wait.done; }, timeoutMilliseconds);
    source_.waits_.erase(std::find(source_.waits_.begin(), source_.waits_.end(), &wait));
    if (!wait.done) DdeAbandonTransaction(held->instance, held->handle, transaction);
    return wait.result;
}

}  // namespace dde
