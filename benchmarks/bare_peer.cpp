// The bare peer: the other process of each bare exchange. It answers a posted ping
// with a posted pong, takes a block that was written into it and frees it, holds a
// plain text box for WM_SETTEXT, answers a DDE execute with one of its own, takes a
// WM_COPYDATA and answers pipe and loopback socket messages; each also with the bare
// controls' share of what the programs show.
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bare.h"
#include "bare_socket.h"
#include "bare_win32.h"
#include "dde_link.h"

namespace {

constexpr int kTranscriptLimit = 65535;
constexpr wchar_t kLine[] = L"12:00:00 bench(1) 改名为 bench\r\n";

LRESULT g_blocksTaken = 0;

HWND Item(HWND window, int id) {
    return GetDlgItem(window, id);
}

// The messenger and the DDE pair scroll to the line they add; the relay does not.
enum class Scroll { kToLine, kNot };

void AddListLine(HWND window, const wchar_t* line, Scroll scroll = Scroll::kToLine) {
    HWND list = Item(window, bench::kBareListId);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    if (scroll == Scroll::kToLine) SendMessageW(list, WM_VSCROLL, SB_BOTTOM, 0);
}

void AppendTranscriptLine(HWND window) {
    HWND transcript = Item(window, bench::kBareTranscriptId);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(transcript)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(transcript, text.data(), static_cast<int>(text.size()))));
    text += kLine;
    if (text.size() > kTranscriptLimit) text.erase(0, text.size() - kTranscriptLimit);
    SetWindowTextW(transcript, text.c_str());
    SendMessageW(transcript, EM_SETSEL, text.size(), text.size());
    SendMessageW(transcript, EM_SCROLLCARET, 0, 0);
}

void AppendTranscriptLineAtEnd(HWND window) {
    HWND transcript = Item(window, bench::kBareTranscriptId);
    const size_t line = std::wcslen(kLine);
    const size_t length = static_cast<size_t>(GetWindowTextLengthW(transcript));
    if (length + line > kTranscriptLimit) {
        SendMessageW(transcript, EM_SETSEL, 0, length + line - kTranscriptLimit);
        SendMessageW(transcript, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    const int end = GetWindowTextLengthW(transcript);
    SendMessageW(transcript, EM_SETSEL, end, end);
    SendMessageW(transcript, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(kLine));
    SendMessageW(transcript, EM_SCROLLCARET, 0, 0);
}

// A line at the end of a list, scrolled to, the oldest dropped past maxLines (0: none).
// The list scrolls sideways as far as its longest line, as the pipe's server's does.
void ListArrival(HWND list, const std::wstring& line, int maxLines, bool sideways) {
    if (maxLines > 0)
        while (SendMessageW(list, LB_GETCOUNT, 0, 0) >= maxLines) SendMessageW(list, LB_DELETESTRING, 0, 0);
    const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    if (index < 0) return;
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    if (!sideways) return;
    // Each list keeps its own widest line, as each program's list does.
    const int widest = static_cast<int>(GetWindowLongPtrW(list, GWLP_USERDATA));
    HDC dc = GetDC(list);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    SIZE size{};
    const BOOL measured = GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    if (measured && size.cx + 8 > widest) {
        SetWindowLongPtrW(list, GWLP_USERDATA, size.cx + 8);
        SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(size.cx + 8), 0);
    }
}

// WM_COPYDATA: the block is valid only while the message is handled, so it is copied out.
LRESULT TakeCopyData(HWND window, HWND sender, const COPYDATASTRUCT* data) {
    if (!data || (data->dwData != bench::kBareCopyTag && data->dwData != bench::kBareCopyListedTag) ||
        data->cbData > bench::kBareMaxMessageBytes || (data->cbData && !data->lpData))
        return FALSE;
    std::vector<char> copy(data->cbData);
    if (data->cbData) std::memcpy(copy.data(), data->lpData, data->cbData);
    if (data->dwData == bench::kBareCopyListedTag) {
        constexpr size_t kHeader = 8;
        if (copy.size() < kHeader) return FALSE;
        std::wstring text((copy.size() - kHeader) / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), copy.data() + kHeader, text.size() * sizeof(wchar_t));
        DWORD process = 0;
        GetWindowThreadProcessId(sender, &process);
        ListArrival(Item(window, bench::kBareCopyListId),
                    L"from CopyData1 (process " + std::to_wstring(process) + L"): " + text, bench::kBareCopyMaxLines,
                    false);
    }
    return TRUE;
}

LRESULT CALLBACK CopyTargetProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA)
        return TakeCopyData(window, reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    return DefWindowProcW(window, msg, wParam, lParam);
}

// The bare WM_COPYDATA's receiver: a hidden window and its loop on a thread of their own.
DWORD WINAPI RunCopyTarget(void*) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CopyTargetProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = bench::kBareCopyTargetClass;
    if (!RegisterClassW(&windowClass)) return 1;
    if (!CreateWindowExW(0, bench::kBareCopyTargetClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                         windowClass.hInstance, nullptr))
        return 1;
    return static_cast<DWORD>(bench::RunBareLoop());
}

// A line that a thread of ours took, listed by the window's thread (wParam: the list's
// id; lParam: the line).
constexpr UINT WM_BARE_LIST_LINE = WM_APP + 20;

struct PipeService {
    const wchar_t* name;
    bool listed;
    HWND window;
};

// One client at a time, each message read whole; the plain pipe answers it with its size.
DWORD WINAPI ServePipe(void* parameter) {
    const PipeService service = *static_cast<const PipeService*>(parameter);
    std::vector<char> buffer(bench::kBareMaxMessageBytes);
    for (;;) {
        HANDLE pipe =
            CreateNamedPipeW(service.name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                             bench::kBareMaxMessageBytes, bench::kBareMaxMessageBytes, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return 1;
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            ULONG client = 0;
            GetNamedPipeClientProcessId(pipe, &client);
            DWORD read = 0;
            while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
                if (service.listed) {
                    std::wstring text(read / sizeof(wchar_t), L'\0');
                    std::memcpy(text.data(), buffer.data(), text.size() * sizeof(wchar_t));
                    std::wstring line = L"from client process " + std::to_wstring(client) + L": " + text;
                    SendMessageW(service.window, WM_BARE_LIST_LINE, bench::kBarePipeListId,
                                 reinterpret_cast<LPARAM>(&line));
                } else {
                    const DWORD answer = read;
                    DWORD written = 0;
                    if (!WriteFile(pipe, &answer, sizeof answer, &written, nullptr)) break;
                }
            }
        }
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
    }
}

// A listening socket on 127.0.0.1 and a port the system chooses; one connection at a
// time, each frame read whole.
struct SocketService {
    bench::UniqueSocket listening;
    int port = 0;
    bool listed = false;
    HWND window = nullptr;
};

bench::UniqueSocket ListenOnLoopback(int& port) {
    bench::UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(s.get(), 1) != 0 ||
        getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    port = ntohs(address.sin_port);
    return s;
}

DWORD WINAPI ServeSocket(void* parameter) {
    const SocketService& service = *static_cast<const SocketService*>(parameter);
    std::vector<char> buffer;
    for (;;) {
        sockaddr_in from{};
        int size = sizeof from;
        bench::UniqueSocket connection(accept(service.listening.get(), reinterpret_cast<sockaddr*>(&from), &size));
        if (!connection) return 1;
        bench::SendAtOnce(connection.get());
        const std::wstring name = L"From 127.0.0.1:" + std::to_wstring(ntohs(from.sin_port)) + L": ";
        std::uint32_t length = 0;
        while (bench::ReceiveLength(connection.get(), length) && length <= bench::kBareMaxMessageBytes) {
            buffer.resize(length);
            if (!bench::ReceiveAll(connection.get(), buffer.data(), length)) break;
            if (service.listed) {
                std::wstring text(length / sizeof(wchar_t), L'\0');
                std::memcpy(text.data(), buffer.data(), text.size() * sizeof(wchar_t));
                std::wstring line = name + text;
                SendMessageW(service.window, WM_BARE_LIST_LINE, bench::kBareSocketListId,
                             reinterpret_cast<LPARAM>(&line));
            } else {
                char bytes[4];
                std::memcpy(bytes, &length, sizeof bytes);  // little-endian, as the machine is
                if (!bench::SendAll(connection.get(), bytes, sizeof bytes)) break;
            }
        }
    }
}

SocketService g_sockets[2];

// The bare shared memory's reader: each message copied out of the slot, then "done".
struct SharedSlot {
    HANDLE section = nullptr;
    HANDLE data = nullptr;
    HANDLE done = nullptr;
    const char* view = nullptr;
    HWND window = nullptr;
};

DWORD WINAPI ServeSlot(void* parameter) {
    const SharedSlot slot = *static_cast<const SharedSlot*>(parameter);
    std::vector<char> message;
    while (WaitForSingleObject(slot.data, INFINITE) == WAIT_OBJECT_0) {
        bench::BareSlotHeader header;
        std::memcpy(&header, slot.view, sizeof header);
        if (header.length <= bench::kBareMaxMessageBytes) {
            message.resize(header.length);
            std::memcpy(message.data(), slot.view + sizeof header, header.length);
            if (header.listed) {
                std::wstring text(message.size() / sizeof(wchar_t), L'\0');
                std::memcpy(text.data(), message.data(), text.size() * sizeof(wchar_t));
                std::wstring line = L"From Ring1 (process " + std::to_wstring(header.process) + L"): " + text;
                SendMessageW(slot.window, WM_BARE_LIST_LINE, bench::kBareRingListId, reinterpret_cast<LPARAM>(&line));
            }
        }
        SetEvent(slot.done);
    }
    return 0;
}

// The same steps as a receiver of a written record: copy out, release.
void TakeBlock(WPARAM wParam, LPARAM lParam) {
    const auto length = static_cast<size_t>(wParam);
    void* block = reinterpret_cast<void*>(lParam);
    if (!block || length > 1 << 20) return;
    std::vector<char> record(length + 4);
    std::memcpy(record.data(), block, record.size());
    VirtualFree(block, 0, MEM_RELEASE);
    ++g_blocksTaken;
}

LRESULT CALLBACK PeerProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case bench::WM_BARE_PING_SHOWN:
        case bench::WM_BARE_PING_APPENDED:
            if (msg == bench::WM_BARE_PING_SHOWN)
                AppendTranscriptLine(window);
            else
                AppendTranscriptLineAtEnd(window);
            [[fallthrough]];
        case bench::WM_BARE_PING:
            PostMessageW(reinterpret_cast<HWND>(wParam), bench::WM_BARE_PONG, reinterpret_cast<WPARAM>(window), 0);
            return 0;
        case bench::WM_BARE_DELIVER:
            TakeBlock(wParam, lParam);
            return 0;
        case bench::WM_BARE_DELIVER_SHOWN:
            TakeBlock(wParam, lParam);
            AddListLine(window, kLine);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == bench::kBareListedEditId && HIWORD(wParam) == EN_CHANGE) {
                wchar_t text[256] = {};
                GetWindowTextW(reinterpret_cast<HWND>(lParam), text, 256);
                AddListLine(window, text, Scroll::kNot);
            }
            return 0;
        case bench::WM_BARE_COUNT:
            return g_blocksTaken;
        case WM_COPYDATA:
            return TakeCopyData(window, reinterpret_cast<HWND>(wParam),
                                reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        case WM_BARE_LIST_LINE:
            // SocketListener's list never scrolls sideways: its lines are clipped.
            ListArrival(Item(window, static_cast<int>(wParam)), *reinterpret_cast<const std::wstring*>(lParam), 0,
                        wParam != bench::kBareSocketListId);
            return 0;
        case bench::WM_BARE_SOCKET_PORT:
            return wParam < 2 ? g_sockets[wParam].port : 0;
        default:
            return bench::QuitOnDestroy(window, msg, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    HWND window = bench::CreateBareWindow(instance, bench::kBarePeerClass, L"Bare peer", PeerProc, 900, 830);
    if (!window) return 1;
    auto child = [&](const wchar_t* kind, DWORD style, int id, int top, int height, int width = 350, int left = 8) {
        CreateWindowExW(WS_EX_CLIENTEDGE, kind, L"", WS_CHILD | WS_VISIBLE | style, left, top, width, height, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    child(L"EDIT", ES_AUTOHSCROLL, bench::kBareEditId, 8, 24);
    child(L"EDIT", ES_AUTOHSCROLL, bench::kBareListedEditId, 40, 24);
    // Styled as the room's transcript: multi-line, both scroll bars.
    child(L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL,
          bench::kBareTranscriptId, 72, 190);
    // As the room's transcript holds 65535 characters (an edit takes 30000 typed or
    // replaced ones unless told otherwise).
    SendMessageW(Item(window, bench::kBareTranscriptId), EM_SETLIMITTEXT, kTranscriptLimit, 0);
    child(L"LISTBOX", LBS_NOTIFY | WS_VSCROLL, bench::kBareListId, 270, 110);
    // Sized as CopyData2's and PipeServer's lists, the pipe's with both scroll bars as there:
    // whether a line needs the sideways bar depends on the width, and each bar shown costs
    // its repaint.
    child(L"LISTBOX", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, bench::kBareCopyListId, 386, 150, 436);
    child(L"LISTBOX", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL, bench::kBarePipeListId, 544, 228,
          408);
    child(L"LISTBOX", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL, bench::kBareRingListId, 386, 140,
          408, 460);
    // Sized as SocketListener's list, both scroll bars.
    child(L"LISTBOX", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL, bench::kBareSocketListId, 544, 180,
          396, 460);
    // In the programs' font, the message font, so that a line is as wide as theirs.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
                     ? CreateFontIndirectW(&metrics.lfMessageFont)
                     : nullptr;
    for (int id : {bench::kBareCopyListId, bench::kBarePipeListId, bench::kBareRingListId, bench::kBareSocketListId})
        SendMessageW(Item(window, id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    bench::DdeLink dde;
    dde.Serve(bench::kBareDdeServer, bench::kDdeTopic, [&dde, window](const std::string& request) {
        if (request.rfind(bench::kBareDdeListedPrefix, 0) == 0) AddListLine(window, L"对方要求计算 2 的平方根");
        // Answer over a link of our own back to the asker, before accepting the request.
        return dde.Execute(bench::kBareDdeClient, bench::kDdeTopic, request + " answered");
    });

    // The shared slot, made here before the benchmark looks for it.
    static SharedSlot slot;
    slot.section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bench::kBareSectionBytes,
                                      bench::kBareSectionName);
    slot.data = CreateEventW(nullptr, FALSE, FALSE, bench::kBareDataEventName);
    slot.done = CreateEventW(nullptr, FALSE, FALSE, bench::kBareDoneEventName);
    slot.view = slot.section ? static_cast<const char*>(MapViewOfFile(slot.section, FILE_MAP_READ, 0, 0, 0)) : nullptr;
    slot.window = window;
    if (slot.view && slot.data && slot.done)
        if (HANDLE thread = CreateThread(nullptr, 0, ServeSlot, &slot, 0, nullptr)) CloseHandle(thread);
    // The threads of the pipes, the slot and the WM_COPYDATA target live as long as the process;
    // they end with it.
    if (HANDLE thread = CreateThread(nullptr, 0, RunCopyTarget, nullptr, 0, nullptr)) CloseHandle(thread);
    static const PipeService pipes[] = {{bench::kBarePipeName, false, window},
                                        {bench::kBarePipeListedName, true, window}};
    for (const PipeService& pipe : pipes) {
        HANDLE thread = CreateThread(nullptr, 0, ServePipe, const_cast<PipeService*>(&pipe), 0, nullptr);
        if (thread) CloseHandle(thread);
    }

    static bench::WinsockSession winsock;
    for (int i = 0; i < 2 && winsock.Started(); ++i) {
        SocketService& service = g_sockets[i];
        service.listed = i == 1;
        service.window = window;
        service.listening = ListenOnLoopback(service.port);
        HANDLE thread = service.listening ? CreateThread(nullptr, 0, ServeSocket, &service, 0, nullptr) : nullptr;
        if (thread)
            CloseHandle(thread);
        else
            service.port = 0;
    }

    ShowWindow(window, show);
    return bench::RunBareLoop();
}
