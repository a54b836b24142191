// The bare peer: the other process of each bare exchange. It answers a posted ping
// with a posted pong, takes a block that was written into it and frees it, holds a
// plain text box for WM_SETTEXT, and answers a DDE execute with one of its own.
#include <windows.h>

#include <cstring>
#include <vector>

#include "bare.h"
#include "bare_win32.h"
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
        default:
            return bench::QuitOnDestroy(window, msg, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    HWND window = bench::CreateBareWindow(instance, bench::kBarePeerClass, L"Bare peer", PeerProc, 300, 120);
    if (!window) return 1;
    CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 8, 8, 260, 24, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(bench::kBareEditId)), instance, nullptr);

    bench::DdeLink dde;
    dde.Serve(bench::kBareDdeServer, bench::kDdeTopic, [&dde](const std::string& request) {
        // Answer over a link of our own back to the asker, before accepting the request.
        return dde.Execute(bench::kBareDdeClient, bench::kDdeTopic, request + " answered");
    });

    ShowWindow(window, show);
    return bench::RunBareLoop();
}
