/*
 * Takes and sends DDE execute commands through DDEML, both from one instance whose callback shares
 * g_link with the waiting code. Serve must succeed in initialising that instance before a service
 * can be added or a command sent. Incoming commands go from the callback to the stored handler,
 * whose result becomes the acknowledgement. An outgoing command is started asynchronously, and its
 * message loop runs until the callback marks the transaction complete or time runs out.
 */
#include "dde_link.h"

#include <ddeml.h>

namespace bench {

namespace {

// DDEML callbacks carry no context: the one link of the process lives here.
struct LinkState {
    DWORD instance = 0;
    std::string topic;
    DdeLink::ExecuteHandler onExecute;
    DWORD waitingFor = 0;  // transaction id
    bool complete = false;
    bool acknowledged = false;
} g_link;

std::string StringOf(DWORD instance, HSZ name) {
    char text[256] = {};
    DdeQueryStringA(instance, name, text, sizeof text, CP_WINANSI);
    return text;
}

HDDEDATA CALLBACK DdeCallback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR transaction, ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT:
            // Topics compare without regard to case; a nonzero result accepts the conversation.
            return reinterpret_cast<HDDEDATA>(
                static_cast<ULONG_PTR>(_stricmp(StringOf(g_link.instance, topic).c_str(), g_link.topic.c_str()) == 0));
        case XTYP_EXECUTE: {
            // With no buffer, DdeGetData only returns the size, which then sizes the string for
            // the real copy.
            const DWORD size = DdeGetData(data, nullptr, 0, 0);
            std::string command(size, '\0');
            if (size) DdeGetData(data, reinterpret_cast<LPBYTE>(command.data()), size, 0);
            // The data includes the sender's terminator, so the text is cut at the first NUL: "2"
            // arrives as at least two bytes and reaches the handler as one character.
            command.resize(command.find('\0') == std::string::npos ? command.size() : command.find('\0'));
            const bool accepted = g_link.onExecute && g_link.onExecute(command);
            return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(accepted ? DDE_FACK : DDE_FNOTPROCESSED));
        }
        case XTYP_XACT_COMPLETE:
            if (transaction == g_link.waitingFor) {
                g_link.complete = true;
                // DDEML passes a null handle here when the transaction failed.
                g_link.acknowledged = data != nullptr;
            }
            return nullptr;
        default:
            return nullptr;
    }
}

struct Hsz {
    Hsz(DWORD owner, const std::string& text)
        : instance(owner), handle(DdeCreateStringHandleA(owner, text.c_str(), CP_WINANSI)) {}
    ~Hsz() {
        if (handle) DdeFreeStringHandle(instance, handle);
    }
    Hsz(const Hsz&) = delete;
    Hsz& operator=(const Hsz&) = delete;
    DWORD instance;
    HSZ handle;
};

struct Conversation {
    explicit Conversation(HCONV c) : handle(c) {}
    ~Conversation() {
        if (handle) DdeDisconnect(handle);
    }
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;
    HCONV handle;
};

}  // namespace

DdeLink::~DdeLink() {
    // A link that never got an instance must leave g_link alone, as it may belong to another link.
    if (!instance_) return;
    for (HSZ service : services_) {
        DdeNameService(instance_, service, nullptr, DNS_UNREGISTER);
        DdeFreeStringHandle(instance_, service);
    }
    DdeUninitialize(instance_);
    g_link = LinkState{};
}

bool DdeLink::Serve(const std::string& service, const std::string& topic, ExecuteHandler onExecute) {
    if (instance_ || g_link.instance) return false;
    if (DdeInitializeA(&instance_, DdeCallback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR) return false;
    g_link.instance = instance_;
    g_link.topic = topic;
    g_link.onExecute = std::move(onExecute);
    return AlsoServe(service);
}

bool DdeLink::AlsoServe(const std::string& service) {
    if (!instance_) return false;
    HSZ name = DdeCreateStringHandleA(instance_, service.c_str(), CP_WINANSI);
    if (!name) return false;
    // Stored before registration, so the destructor frees the handle even if registering fails.
    services_.push_back(name);
    return DdeNameService(instance_, name, nullptr, DNS_REGISTER) != nullptr;
}

bool DdeLink::Execute(const std::string& service, const std::string& topic, const std::string& command,
                      DWORD timeoutMs) {
    if (!instance_) return false;
    Hsz serviceName(instance_, service), topicName(instance_, topic);
    // Declared after the names, so it is destroyed first: the conversation ends before its string
    // handles are freed.
    Conversation conversation(DdeConnect(instance_, serviceName.handle, topicName.handle, nullptr));
    if (!conversation.handle) return false;

    // Nested answers can arrive while we wait: keep the outer wait's state aside.
    const DWORD outerWaitingFor = g_link.waitingFor;
    const bool outerComplete = g_link.complete, outerAcknowledged = g_link.acknowledged;
    DWORD transaction = 0;
    std::string data = command;
    // The extra byte sends the terminator, which the receiving callback cuts off again.
    if (!DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), static_cast<DWORD>(data.size() + 1),
                              conversation.handle, nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, &transaction))
        return false;
    g_link.waitingFor = transaction;
    g_link.complete = false;
    g_link.acknowledged = false;

    const DWORD start = GetTickCount();
    while (!g_link.complete) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        const DWORD waited = GetTickCount() - start;
        if (waited >= timeoutMs) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - waited, QS_ALLINPUT);
        MSG msg;
        // Empties the queue before the next wait, because MsgWaitForMultipleObjects does not wake
        // for messages that an earlier peek already saw and left there.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Must be read before the outer wait's values are put back below.
    const bool ok = g_link.complete && g_link.acknowledged;
    if (!g_link.complete) DdeAbandonTransaction(instance_, conversation.handle, transaction);
    g_link.waitingFor = outerWaitingFor;
    g_link.complete = outerComplete;
    g_link.acknowledged = outerAcknowledged;
    return ok;
}

}  // namespace bench
