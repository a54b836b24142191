// Attacks on the named pipe's server and clients: a program that holds the pipe's name
// first, and clients that say nothing, send what is no message, leave in the middle of
// one, or flood. Each ends by itself within its time.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "../attacker.h"

namespace {

// A handle closed when it goes (the attacker links no owner library).
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE value) : h(value) {}
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h && h != INVALID_HANDLE_VALUE; }
};

HANDLE OpenPipe(const wchar_t* name, DWORD flags = 0) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

//   attacker pipe-squat <pipe name> <milliseconds>
// Makes the pipe first, with the system's default security, as any program of the user
// may, and answers every client on it for that long: a client that connects stays
// connected until it leaves, then its instance waits for the next one.
int PipeSquat(int argc, wchar_t** args) {
    if (argc != 2) return 2;
    const wchar_t* name = args[0];
    const DWORD duration = static_cast<DWORD>(attacker::ToNumber(args[1]));
    constexpr int kInstances = 4;
    struct Instance {
        Handle pipe;
        Handle event;
        OVERLAPPED overlapped{};
        bool connected = false;
        char byte = 0;
    };
    Instance instances[kInstances];
    HANDLE events[kInstances];
    // Starts a connect or, once connected, a read that ends when the client leaves.
    auto start = [&](Instance& in) {
        in.overlapped = OVERLAPPED{};
        in.overlapped.hEvent = in.event.h;
        if (in.connected) {
            if (!ReadFile(in.pipe.h, &in.byte, 1, nullptr, &in.overlapped) && GetLastError() != ERROR_IO_PENDING)
                SetEvent(in.event.h);
            return;
        }
        if (!ConnectNamedPipe(in.pipe.h, &in.overlapped)) {
            const DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED) SetEvent(in.event.h);
        }
    };
    for (int i = 0; i < kInstances; ++i) {
        instances[i].pipe.h = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                               PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        instances[i].event.h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!instances[i].pipe.ok() || !instances[i].event.ok()) {
            std::printf("pipe-squat: the pipe could not be made, error %lu\n", GetLastError());
            return 0;
        }
        events[i] = instances[i].event.h;
        start(instances[i]);
    }
    std::printf("pipe-squat: holding the name as process %lu\n", GetCurrentProcessId());
    int clients = 0;
    const DWORD begin = GetTickCount();
    for (DWORD now = begin; now - begin < duration; now = GetTickCount()) {
        const DWORD which = WaitForMultipleObjects(kInstances, events, FALSE, duration - (now - begin));
        if (which >= WAIT_OBJECT_0 + kInstances) break;
        Instance& in = instances[which - WAIT_OBJECT_0];
        if (!in.connected) {
            in.connected = true;
            ++clients;
        } else {
            // The client left: wait for the next.
            DisconnectNamedPipe(in.pipe.h);
            in.connected = false;
        }
        start(in);
    }
    std::printf("pipe-squat: %d clients connected\n", clients);
    for (auto& in : instances) CancelIo(in.pipe.h);
    return 0;
}

//   attacker pipe-silent <pipe name> <milliseconds>
// Connects and says nothing, reads nothing, for that long.
int PipeSilent(int argc, wchar_t** args) {
    if (argc != 2) return 2;
    Handle pipe(OpenPipe(args[0]));
    if (!pipe.ok()) {
        std::printf("pipe-silent: not connected, error %lu\n", GetLastError());
        return 0;
    }
    std::printf("pipe-silent: connected, silent\n");
    Sleep(static_cast<DWORD>(attacker::ToNumber(args[1])));
    DWORD available = 0;
    PeekNamedPipe(pipe.h, nullptr, 0, nullptr, &available, nullptr);
    std::printf("pipe-silent: %lu bytes were sent to us unread\n", available);
    return 0;
}

// Writes one message, waiting at most 5 s for the server to take it.
bool WriteMessage(HANDLE pipe, const void* bytes, DWORD size, const char* what) {
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.h;
    DWORD written = 0;
    if (!WriteFile(pipe, bytes, size, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
        std::printf("%s: the write failed, error %lu\n", what, GetLastError());
        return false;
    }
    if (WaitForSingleObject(event.h, 5000) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &overlapped, &written, TRUE);
        std::printf("%s: the server took nothing in 5 s\n", what);
        return false;
    }
    if (!GetOverlappedResult(pipe, &overlapped, &written, FALSE)) {
        std::printf("%s: the write failed, error %lu\n", what, GetLastError());
        return false;
    }
    return true;
}

//   attacker pipe-garbage <pipe name> <bytes> [nul]
// Sends one message of that many bytes of 'x' (an odd count is no UTF-16 text; more than
// 64 KB is more than a message may be), with "nul": of zero bytes (NUL characters); then
// waits until the server has read it and leaves.
int PipeGarbage(int argc, wchar_t** args) {
    if (argc != 2 && !(argc == 3 && std::wcscmp(args[2], L"nul") == 0)) return 2;
    Handle pipe(OpenPipe(args[0], FILE_FLAG_OVERLAPPED));
    if (!pipe.ok()) {
        std::printf("pipe-garbage: not connected, error %lu\n", GetLastError());
        return 0;
    }
    const std::vector<char> bytes(static_cast<std::size_t>(attacker::ToNumber(args[1])), argc == 3 ? '\0' : 'x');
    if (!WriteMessage(pipe.h, bytes.data(), static_cast<DWORD>(bytes.size()), "pipe-garbage")) return 0;
    FlushFileBuffers(pipe.h);  // returns once the server has read it all
    std::printf("pipe-garbage: %zu bytes sent\n", bytes.size());
    return 0;
}

//   attacker pipe-half <pipe name>
// Starts a message of 16 MB and closes the pipe while the server is still reading it.
int PipeHalf(int argc, wchar_t** args) {
    if (argc != 1) return 2;
    Handle pipe(OpenPipe(args[0], FILE_FLAG_OVERLAPPED));
    if (!pipe.ok()) {
        std::printf("pipe-half: not connected, error %lu\n", GetLastError());
        return 0;
    }
    const std::vector<char> bytes(16 << 20, 'x');
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.h;
    const BOOL done = WriteFile(pipe.h, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    const DWORD error = done ? 0 : GetLastError();
    Sleep(50);  // the server reads a part
    CancelIo(pipe.h);
    DWORD written = 0;
    GetOverlappedResult(pipe.h, &overlapped, &written, TRUE);
    std::printf("pipe-half: the write %s (error %lu), %lu bytes taken, leaving\n", done ? "finished" : "was under way",
                error, written);
    return 0;
}

//   attacker pipe-flood <pipe name> <count>
// Sends that many messages "flood 0", "flood 1", ... as fast as the server takes them.
int PipeFlood(int argc, wchar_t** args) {
    if (argc != 2) return 2;
    Handle pipe(OpenPipe(args[0], FILE_FLAG_OVERLAPPED));
    if (!pipe.ok()) {
        std::printf("pipe-flood: not connected, error %lu\n", GetLastError());
        return 0;
    }
    const long count = attacker::ToNumber(args[1]);
    long sent = 0;
    for (; sent < count; ++sent) {
        const std::wstring text = L"flood " + std::to_wstring(sent);
        if (!WriteMessage(pipe.h, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), "pipe-flood")) break;
    }
    FlushFileBuffers(pipe.h);
    std::printf("pipe-flood: %ld of %ld messages sent\n", sent, count);
    return 0;
}

//   attacker pipe-lying-server <pipe name> <milliseconds>
// Makes the pipe first and, to the first client that connects, sends a message of an
// odd number of bytes, one of 70000 bytes, and then "still a server"; then holds the
// connection for the rest of the time. Started as a copy named like the real server,
// it passes a client's check of the program's name.
int PipeLyingServer(int argc, wchar_t** args) {
    if (argc != 2) return 2;
    const DWORD duration = static_cast<DWORD>(attacker::ToNumber(args[1]));
    const DWORD begin = GetTickCount();
    Handle pipe(CreateNamedPipeW(args[0], PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!pipe.ok() || !event.ok()) {
        std::printf("pipe-lying-server: the pipe could not be made, error %lu\n", GetLastError());
        return 0;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.h;
    if (!ConnectNamedPipe(pipe.h, &overlapped)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(event.h, duration) != WAIT_OBJECT_0) {
                CancelIo(pipe.h);
                DWORD ignored = 0;
                GetOverlappedResult(pipe.h, &overlapped, &ignored, TRUE);
                std::printf("pipe-lying-server: no client came\n");
                return 0;
            }
        } else if (error != ERROR_PIPE_CONNECTED) {
            std::printf("pipe-lying-server: no client, error %lu\n", error);
            return 0;
        }
    }
    const std::vector<char> odd(3, 'x');
    const std::vector<char> big(70000, 'x');
    const std::wstring text = L"still a server";
    const bool sent =
        WriteMessage(pipe.h, odd.data(), static_cast<DWORD>(odd.size()), "pipe-lying-server") &&
        WriteMessage(pipe.h, big.data(), static_cast<DWORD>(big.size()), "pipe-lying-server") &&
        WriteMessage(pipe.h, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), "pipe-lying-server");
    std::printf("pipe-lying-server: %s\n", sent ? "three messages sent" : "not all sent");
    const DWORD spent = GetTickCount() - begin;
    if (spent < duration) Sleep(duration - spent);
    return 0;
}

const attacker::AttackCommand kPipeSquat{L"pipe-squat", "<pipe name> <milliseconds>", &PipeSquat};
const attacker::AttackCommand kPipeSilent{L"pipe-silent", "<pipe name> <milliseconds>", &PipeSilent};
const attacker::AttackCommand kPipeGarbage{L"pipe-garbage", "<pipe name> <bytes> [nul]", &PipeGarbage};
const attacker::AttackCommand kPipeHalf{L"pipe-half", "<pipe name>", &PipeHalf};
const attacker::AttackCommand kPipeLyingServer{L"pipe-lying-server", "<pipe name> <milliseconds>", &PipeLyingServer};
const attacker::AttackCommand kPipeFlood{L"pipe-flood", "<pipe name> <count>", &PipeFlood};

}  // namespace
