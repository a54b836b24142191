// attacker.exe: a foreign program that the end-to-end tests start to play a hostile peer.
// Each command sends one kind of bad input to a program under test and prints what the
// system answered; the exit code is 0 when the attack could be made (whatever the
// target answered) and 2 when the command line is wrong.
//
//   attacker copydata <hwnd> <bytes> [<ms>]      WM_COPYDATA of that many bytes
//   attacker settext <hwnd> <characters> [<ms>]  WM_SETTEXT of a text of that length
//                                                 (<ms>: how long to wait for the answer, 10 s
//                                                 if not given; an oversized message that the
//                                                 system cannot hand over is never answered)
//   attacker post <hwnd> <message> <wParam> <lParam>
//   attacker dde-execute <service> <topic> <bytes>
//                                                 a synchronous DDE execute of that size
//   attacker exhaust <hwnd> <milliseconds>        reserves all the free address space of
//                                                 the window's process for that long (as a
//                                                 peer that may allocate in it can), so that
//                                                 a large allocation there fails; sets the
//                                                 event "attacker.exhausted" once done
//   attacker dde-wait <service> <topic> <command> <milliseconds>
//                                                 a synchronous DDE execute of that text, waiting
//                                                 up to that long (under Wine the wait answers
//                                                 no messages sent to this program)
//   attacker mapping <name> <bytes> <count> [<seconds>]
//                                                 creates the named paging-file mapping first, of
//                                                 that size, with the count at offset 0 and 'x'
//                                                 after it, and holds it (until killed, or for
//                                                 that many seconds)
//
// Handles and numbers are decimal (handles as the handle text: signed 32-bit).
// More commands, each beside the others of its subsystem, live in attacks/ (attacker.h).
#include "attacker.h"

#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace attacker {

namespace {
const AttackCommand* g_commands = nullptr;  // those of attacks/, in no order
}  // namespace

AttackCommand::AttackCommand(const wchar_t* commandName, const char* commandUsage, AttackFunction function)
    : name(commandName), usage(commandUsage), run(function), next(g_commands) {
    g_commands = this;
}

}  // namespace attacker

namespace {

using attacker::ToNumber;
using attacker::ToWindow;

constexpr UINT kSendTimeoutMilliseconds = 10000;

int Report(const char* what, BOOL sent, DWORD_PTR result) {
    std::printf("%s: %s, result %lu, error %lu\n", what, sent ? "sent" : "not delivered",
                static_cast<unsigned long>(result), static_cast<unsigned long>(sent ? 0 : GetLastError()));
    return 0;
}

int CopyData(HWND target, size_t bytes, UINT timeout) {
    std::vector<char> data(bytes, 'x');
    COPYDATASTRUCT block{0x4B31, static_cast<DWORD>(bytes), data.data()};
    DWORD_PTR result = 0;
    const BOOL sent = SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block), SMTO_ABORTIFHUNG,
                                          timeout, &result) != 0;
    return Report("copydata", sent, result);
}

int SetText(HWND target, size_t characters, UINT timeout) {
    const std::wstring text(characters, L'x');
    DWORD_PTR result = 0;
    const BOOL sent = SendMessageTimeoutW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                          SMTO_ABORTIFHUNG, timeout, &result) != 0;
    return Report("settext", sent, result);
}

int Post(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    return Report("post", PostMessageW(target, message, wParam, lParam), 0);
}

HDDEDATA CALLBACK IgnoreDde(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

// A client conversation with a DDE service, ended when this object goes. An ANSI
// instance sends its execute commands as ANSI text, a Unicode one as UTF-16.
class DdeConversation {
public:
    DdeConversation(const char* command, bool ansi, const wchar_t* service, const wchar_t* topic) {
        const UINT status = ansi ? DdeInitializeA(&instance_, IgnoreDde, APPCMD_CLIENTONLY, 0)
                                 : DdeInitializeW(&instance_, IgnoreDde, APPCMD_CLIENTONLY, 0);
        if (status != DMLERR_NO_ERROR) {
            std::printf("%s: DdeInitialize failed\n", command);
            instance_ = 0;
            return;
        }
        service_ = DdeCreateStringHandleW(instance_, service, CP_WINUNICODE);
        topic_ = DdeCreateStringHandleW(instance_, topic, CP_WINUNICODE);
        conversation_ = DdeConnect(instance_, service_, topic_, nullptr);
        if (!conversation_) std::printf("%s: no conversation, error %u\n", command, DdeGetLastError(instance_));
    }
    ~DdeConversation() {
        if (!instance_) return;
        if (conversation_) DdeDisconnect(conversation_);
        DdeFreeStringHandle(instance_, service_);
        DdeFreeStringHandle(instance_, topic_);
        DdeUninitialize(instance_);
    }
    DdeConversation(const DdeConversation&) = delete;
    DdeConversation& operator=(const DdeConversation&) = delete;

    explicit operator bool() const { return conversation_ != nullptr; }
    // A synchronous execute; null when it was not acknowledged.
    HDDEDATA Execute(const void* data, size_t bytes, UINT format, DWORD timeout) const {
        return DdeClientTransaction(static_cast<LPBYTE>(const_cast<void*>(data)), static_cast<DWORD>(bytes),
                                    conversation_, nullptr, format, XTYP_EXECUTE, timeout, nullptr);
    }
    UINT LastError() const { return DdeGetLastError(instance_); }

private:
    DWORD instance_ = 0;
    HSZ service_ = nullptr;
    HSZ topic_ = nullptr;
    HCONV conversation_ = nullptr;
};

int DdeExecute(const wchar_t* service, const wchar_t* topic, size_t bytes) {
    const DdeConversation dde("dde-execute", false, service, topic);
    if (!dde) return 0;
    std::vector<char> command(bytes, '1');
    command.push_back('\0');
    const HDDEDATA done = dde.Execute(command.data(), command.size(), CF_TEXT, kSendTimeoutMilliseconds);
    std::printf("dde-execute: %s, error %u\n", done ? "acknowledged" : "not acknowledged", done ? 0u : dde.LastError());
    return 0;
}

// The event the exhaust command sets once the target's address space is taken.
constexpr wchar_t kExhaustedEvent[] = L"attacker.exhausted";

int Exhaust(HWND target, DWORD milliseconds) {
    DWORD processId = 0;
    GetWindowThreadProcessId(target, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (!process) {
        std::printf("exhaust: cannot open the process, error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    // Reservations where the system places them take every part it would give the
    // target itself (under Wine some lie in areas that look reserved from outside),
    // the large parts first.
    std::vector<void*> reserved;
    SIZE_T total = 0;
    // A 64-bit target has terabytes to take: the first parts are as large as that.
    const SIZE_T largest = SIZE_T{1} << (sizeof(void*) == 8 ? 46 : 28);
    for (SIZE_T size = largest; size >= 0x10000; size /= 2) {
        while (void* block = VirtualAllocEx(process, nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) {
            reserved.push_back(block);
            total += size;
        }
    }
    std::printf("exhaust: %lu bytes reserved in %lu parts\n", static_cast<unsigned long>(total),
                static_cast<unsigned long>(reserved.size()));
    std::fflush(stdout);
    HANDLE exhausted = CreateEventW(nullptr, TRUE, FALSE, kExhaustedEvent);
    if (exhausted) SetEvent(exhausted);
    Sleep(milliseconds);
    for (void* block : reserved) VirtualFreeEx(process, block, 0, MEM_RELEASE);
    if (exhausted) CloseHandle(exhausted);
    CloseHandle(process);
    return 0;
}

int DdeWait(const wchar_t* service, const wchar_t* topic, const wchar_t* text, DWORD milliseconds) {
    const DdeConversation dde("dde-wait", true, service, topic);
    if (!dde) return 0;
    std::string command(std::wcslen(text) * 4 + 1, '\0');
    command.resize(static_cast<size_t>(
        WideCharToMultiByte(CP_ACP, 0, text, -1, command.data(), static_cast<int>(command.size()), nullptr, nullptr)));
    const DWORD start = GetTickCount();
    const HDDEDATA done = dde.Execute(command.data(), command.size(), 0, milliseconds);
    std::printf("dde-wait: %s after %lu ms, error %u\n", done ? "acknowledged" : "not acknowledged",
                static_cast<unsigned long>(GetTickCount() - start), done ? 0u : dde.LastError());
    return 0;
}

int Mapping(const wchar_t* name, size_t bytes, long count, long seconds) {
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes), name);
    const DWORD created = GetLastError();
    if (!mapping) {
        std::printf("mapping: not created, error %lu\n", static_cast<unsigned long>(created));
        return 0;
    }
    if (created == ERROR_ALREADY_EXISTS) {
        // Someone else's area, of a size we do not know: not ours to fill.
        std::printf("mapping: the name existed already; nothing written\n");
        CloseHandle(mapping);
        return 0;
    }
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!view) {
        std::printf("mapping: not mapped, error %lu\n", static_cast<unsigned long>(GetLastError()));
        CloseHandle(mapping);
        return 0;
    }
    const size_t counted = bytes < sizeof count ? bytes : sizeof count;
    std::memcpy(view, &count, counted);
    std::memset(view + counted, 'x', bytes - counted);
    std::printf("mapping: %lu bytes, count %ld, held\n", static_cast<unsigned long>(bytes), count);
    std::fflush(stdout);
    Sleep(seconds > 0 ? static_cast<DWORD>(seconds) * 1000 : INFINITE);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}

int Usage() {
    std::printf("usage: attacker copydata|settext|post|dde-execute|dde-wait|exhaust|mapping ...\n");
    for (auto* c = attacker::g_commands; c; c = c->next) std::printf("       attacker %ls %s\n", c->name, c->usage);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const std::wstring command = argv[1];
    const UINT timeout = argc == 5 ? static_cast<UINT>(ToNumber(argv[4])) : kSendTimeoutMilliseconds;
    if (command == L"copydata" && (argc == 4 || argc == 5))
        return CopyData(ToWindow(argv[2]), ToNumber(argv[3]), timeout);
    if (command == L"settext" && (argc == 4 || argc == 5))
        return SetText(ToWindow(argv[2]), ToNumber(argv[3]), timeout);
    if (command == L"post" && argc == 6)
        return Post(ToWindow(argv[2]), static_cast<UINT>(ToNumber(argv[3])), static_cast<WPARAM>(ToNumber(argv[4])),
                    static_cast<LPARAM>(ToNumber(argv[5])));
    if (command == L"dde-execute" && argc == 5) return DdeExecute(argv[2], argv[3], ToNumber(argv[4]));
    if (command == L"exhaust" && argc == 4) return Exhaust(ToWindow(argv[2]), static_cast<DWORD>(ToNumber(argv[3])));
    if (command == L"dde-wait" && argc == 6)
        return DdeWait(argv[2], argv[3], argv[4], static_cast<DWORD>(ToNumber(argv[5])));
    if (command == L"mapping" && (argc == 5 || argc == 6))
        return Mapping(argv[2], ToNumber(argv[3]), ToNumber(argv[4]), argc == 6 ? ToNumber(argv[5]) : 0);
    for (auto* c = attacker::g_commands; c; c = c->next)
        if (command == c->name) {
            const int code = c->run(argc - 2, argv + 2);
            return code == 2 ? Usage() : code;
        }
    return Usage();
}
