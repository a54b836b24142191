#include "pipe.h"

#include <sddl.h>

namespace named_pipe {

std::wstring SessionPipeName() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    return PipeName(session);
}

std::wstring CurrentUserSid() {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return {};
    common::UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    wchar_t* rawText = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &rawText)) return {};
    common::UniqueLocal text(rawText);
    return rawText;
}

OwnerOnlySecurity::OwnerOnlySecurity() {
    const std::wstring sid = CurrentUserSid();
    if (sid.empty()) return;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(OwnerOnlySddl(sid).c_str(), SDDL_REVISION_1, &raw,
                                                              nullptr))
        return;
    descriptor_.reset(raw);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = raw;
    attributes_.bInheritHandle = FALSE;
}

common::UniqueFile CreateInstance(const std::wstring& name, bool first, OwnerOnlySecurity& security) {
    if (!security.Ok()) {
        // Never fall back to the default security: that would admit others.
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return {};
    }
    const DWORD openMode = kOpenMode | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return common::UniqueFile(CreateNamedPipeW(name.c_str(), openMode, kPipeMode, kMaxInstances, kMaxMessageBytes,
                                               kMaxMessageBytes, 0, security.Attributes()));
}

common::UniqueFile OpenClientEnd(const std::wstring& name) {
    common::UniqueFile end(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                       nullptr));
    if (!end) return end;
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(end.get(), &mode, nullptr, nullptr)) return {};
    return end;
}

namespace {

std::wstring ProgramOf(DWORD processId) {
    common::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return {};
    wchar_t path[MAX_PATH * 2];
    DWORD length = ARRAYSIZE(path);
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &length)) return {};
    return FileNameOf(std::wstring_view(path, length));
}

std::optional<Peer> PeerOf(BOOL(WINAPI* ask)(HANDLE, PULONG), HANDLE end) {
    ULONG processId = 0;
    if (!ask(end, &processId) || processId == 0) return std::nullopt;
    return Peer{processId, ProgramOf(processId)};
}

}  // namespace

std::optional<Peer> ClientOf(HANDLE serverEnd) {
    return PeerOf(&GetNamedPipeClientProcessId, serverEnd);
}

std::optional<Peer> ServerOf(HANDLE clientEnd) {
    return PeerOf(&GetNamedPipeServerProcessId, clientEnd);
}

std::wstring ErrorText(DWORD error) {
    wchar_t* raw = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    common::UniqueLocal block(raw);
    std::wstring text = L"error " + std::to_wstring(error);
    if (length && raw) {
        std::wstring message(raw, length);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
            message.pop_back();
        text += L": " + message;
    }
    return text;
}

// --- PipeEnd ------------------------------------------------------------------

PipeEnd::PipeEnd(HWND window, UINT wakeMessage) : wake_(window, wakeMessage), readBuffer_(kMaxMessageBytes) {
    Prepare(read_);
    Prepare(write_);
}

PipeEnd::~PipeEnd() {
    Close();
}

bool PipeEnd::Prepare(Operation& op) {
    // Auto-reset: each completion wakes the window once.
    op.event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!op.event) return false;
    return op.wait.Start(op.event.get(), wake_);
}

bool PipeEnd::Listen(common::UniqueFile instance) {
    Close();
    partner_.reset();
    pipe_ = std::move(instance);
    read_.overlapped = OVERLAPPED{};
    read_.overlapped.hEvent = read_.event.get();
    if (ConnectNamedPipe(pipe_.get(), &read_.overlapped)) {
        read_.pending = true;  // finished already; Poll takes the result
        return true;
    }
    switch (GetLastError()) {
        case ERROR_IO_PENDING:
            read_.pending = true;
            return true;
        case ERROR_PIPE_CONNECTED:
            // A client came between the create and the connect: no event is set for it.
            connected_ = true;
            wake_.Post();
            return true;
        default:
            return false;
    }
}

void PipeEnd::Adopt(common::UniqueFile clientEnd, const Peer& server) {
    Close();
    pipe_ = std::move(clientEnd);
    partner_ = server;
    connected_ = true;
    wake_.Post();  // Poll starts the first read
}

bool PipeEnd::Send(std::wstring_view text) {
    if (!connected_ || queue_.size() >= kMaxQueued) return false;
    queue_.push_back(EncodeMessage(text));
    wake_.Post();  // Poll starts the write
    return true;
}

void PipeEnd::StartRead(std::vector<PipeEvent>& events) {
    read_.overlapped = OVERLAPPED{};
    read_.overlapped.hEvent = read_.event.get();
    if (ReadFile(pipe_.get(), readBuffer_.data(), static_cast<DWORD>(readBuffer_.size()), nullptr, &read_.overlapped)) {
        read_.pending = true;  // done at once; Poll takes it like any other
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) {
        read_.pending = true;
        return;
    }
    LostRead(events, error);
}

void PipeEnd::LostRead(std::vector<PipeEvent>& events, DWORD error) {
    // A partner that has gone is told the same whether the read that found it out was
    // refused at once or ended later.
    const bool inMessage = messageBytes_ != 0;
    messageBytes_ = 0;
    Lost(events, error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED
                     ? std::wstring(inMessage ? L"it left in the middle of a message" : L"it left")
                     : ErrorText(error));
}

void PipeEnd::StartWrite(std::vector<PipeEvent>& events) {
    const std::vector<char>& bytes = queue_.front();
    write_.overlapped = OVERLAPPED{};
    write_.overlapped.hEvent = write_.event.get();
    if (WriteFile(pipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write_.overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
        write_.pending = true;
        return;
    }
    Lost(events, ErrorText(GetLastError()));
}

std::vector<PipeEvent> PipeEnd::Poll() {
    // From here on, an operation that finishes wakes the window again.
    wake_.Taken();
    std::vector<PipeEvent> events;
    if (!pipe_) return events;
    DWORD bytes = 0;

    // A server's instance waiting for its client.
    if (!connected_) {
        if (!read_.pending) return events;
        if (!GetOverlappedResult(pipe_.get(), &read_.overlapped, &bytes, FALSE)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) return events;
            read_.pending = false;
            if (error != ERROR_PIPE_CONNECTED) {
                // A client that came and went before we saw it: wait for the next one.
                if (!Relisten()) Lost(events, ErrorText(GetLastError()));
                return events;
            }
        }
        read_.pending = false;
        connected_ = true;
        partner_ = ClientOf(pipe_.get());
    }
    if (!reading_) {
        events.push_back({PipeEvent::kConnected, {}});
        if (!partner_) return events;
        reading_ = true;
        StartRead(events);
    }

    // Reads: finish each that is done and start the next, a bounded number per call.
    int taken = 0;
    for (; pipe_ && read_.pending && taken < kMessagesPerPoll; ++taken) {
        if (GetOverlappedResult(pipe_.get(), &read_.overlapped, &bytes, FALSE)) {
            read_.pending = false;
            messageBytes_ += bytes;
            const Decoded d = DecodeMessage(readBuffer_.data(), messageBytes_);
            messageBytes_ = 0;
            events.push_back(d.ok ? PipeEvent{PipeEvent::kMessage, d.text} : PipeEvent{PipeEvent::kRefused, d.refusal});
            StartRead(events);
            continue;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) break;
        read_.pending = false;
        if (error == ERROR_MORE_DATA) {
            // Longer than any message may be: read on to its end into the same buffer,
            // counting, and drop it there.
            messageBytes_ += bytes;
            StartRead(events);
            continue;
        }
        LostRead(events, error);
    }
    // More may be waiting: taken after the window's other messages.
    if (pipe_ && taken == kMessagesPerPoll) wake_.Post();

    // Writes: one at a time, in order.
    while (pipe_ && connected_) {
        if (write_.pending) {
            if (!GetOverlappedResult(pipe_.get(), &write_.overlapped, &bytes, FALSE)) {
                const DWORD error = GetLastError();
                if (error == ERROR_IO_INCOMPLETE) break;
                write_.pending = false;
                Lost(events, ErrorText(error));
                break;
            }
            write_.pending = false;
            queue_.pop_front();
        }
        if (queue_.empty()) break;
        StartWrite(events);
    }
    return events;
}

bool PipeEnd::Relisten() {
    Cancel(read_);
    Cancel(write_);
    queue_.clear();
    messageBytes_ = 0;
    connected_ = reading_ = false;
    partner_.reset();
    DisconnectNamedPipe(pipe_.get());
    common::UniqueFile instance(pipe_.release());
    return Listen(std::move(instance));
}

void PipeEnd::Cancel(Operation& op) {
    if (!op.pending) return;
    // The system writes into the OVERLAPPED and the buffer until the operation ends:
    // cancel it and wait for that end (cancelled I/O ends at once).
    // Not GetOverlappedResult's own wait: the pool thread may take the event's signal first.
    if (CancelIoEx(pipe_.get(), &op.overlapped) || GetLastError() != ERROR_NOT_FOUND)
        while (!HasOverlappedIoCompleted(&op.overlapped)) Sleep(1);
    op.pending = false;
}

void PipeEnd::Lost(std::vector<PipeEvent>& events, const std::wstring& why) {
    events.push_back({PipeEvent::kClosed, why});
    Close();
}

void PipeEnd::Close() {
    if (pipe_) {
        Cancel(read_);
        Cancel(write_);
    }
    pipe_.reset();
    queue_.clear();
    messageBytes_ = 0;
    connected_ = reading_ = false;
    // The partner stays known, for the owner that is told why the end closed.
}

}  // namespace named_pipe
