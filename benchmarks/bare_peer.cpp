// The bare peer: the other process of each bare exchange. It answers a posted ping
// with a posted pong, takes a block that was written into it and frees it, holds a
// plain text box for WM_SETTEXT, and answers a DDE execute with one of its own.
#include <windows.h>

#include <cstring>
#include <vector>

#include "bare.h"
#include "dde_link.h"

namespace {

LRESULT g_blocksTaken = 0;

LRESULT CALLBACK PeerProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case bench::WM_BARE_PING:
            PostMessageW(reinterpret_cast<HWND>(wParam), bench::WM_BARE_PONG, reinterpret_cast<WPARAM>(window), 0);
            return 0;
        case bench::WM_BARE_DELIVER: {
            // The same steps as a receiver of a written record: copy out, release.
            const auto length = static_cast<size_t>(wParam);
            void* block = reinterpret_cast<void*>(lParam);
            if (!block || length > 1 << 20) return 0;
            std::vector<char> record(length + 4);
            std::memcpy(record.data(), block, record.size());
            VirtualFree(block, 0, MEM_RELEASE);
            ++g_blocksTaken;
            return 0;
        }
        case bench::WM_BARE_COUNT:
            return g_blocksTaken;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, msg, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PeerProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = bench::kBarePeerClass;
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(0, bench::kBarePeerClass, L"Bare peer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 300, 120, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 8, 8, 260, 24, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(bench::kBareEditId)), instance, nullptr);

    bench::DdeLink dde;
    dde.Serve(bench::kBareDdeServer, bench::kDdeTopic, [&dde](const std::string& request) {
        // Answer over a link of our own back to the asker, before accepting the request.
        return dde.Execute(bench::kBareDdeClient, bench::kDdeTopic, request + " answered");
    });

    ShowWindow(window, show);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
