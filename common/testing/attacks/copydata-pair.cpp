// Attacks on the WM_COPYDATA pair: messages with forged tags, headers and sizes, sent in the
// name of any window (none, a foreign one, one of the attacker's own with the partner's
// class and caption, or the real partner's), once or as a flood; and a window that squats
// on the partner's class and caption.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "../attacker.h"

namespace {

constexpr UINT kAnswerTimeout = 5000;  // ms per message
constexpr long kMaxCount = 100000;

unsigned long g_copyDataReceived = 0;

LRESULT CALLBACK SquatterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        ++g_copyDataReceived;
        return FALSE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window of the attacker's own, of that class and caption.
HWND OwnWindow(const std::wstring& className, const std::wstring& caption, bool visible) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = SquatterProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    RegisterClassW(&windowClass);  // may be there already: the window tells
    return CreateWindowExW(0, className.c_str(), caption.c_str(), WS_OVERLAPPED | (visible ? WS_VISIBLE : 0), 0, 0, 120,
                           40, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

//   attacker copydata-frame <hwnd> <from> <tag> <version> <length> <bytes> [<count>]
// Sends WM_COPYDATA with dwData <tag> (decimal) and cbData <bytes>: a header of <version>
// and <length> (UTF-16 units claimed), then 'x' characters, cut to <bytes> (a header cut
// short too). wParam is <from>: a handle text, or <class>/<caption> for a window of the
// attacker's own. <count> times (1 if not given), stopping at the first that is not answered.
int CopyDataFrame(int argc, wchar_t** args) {
    if (argc != 6 && argc != 7) return 2;
    const HWND target = attacker::ToWindow(args[0]);
    const std::wstring from = args[1];
    const auto tag = static_cast<ULONG_PTR>(std::wcstoul(args[2], nullptr, 10));
    const auto version = static_cast<unsigned long>(std::wcstoul(args[3], nullptr, 10));
    const auto length = static_cast<unsigned long>(std::wcstoul(args[4], nullptr, 10));
    const auto bytes = static_cast<size_t>(std::wcstoul(args[5], nullptr, 10));
    const long count = argc == 7 ? attacker::ToNumber(args[6]) : 1;
    if (count < 1 || count > kMaxCount) return 2;

    HWND sender = nullptr;
    const auto slash = from.find(L'/');
    if (slash != std::wstring::npos) {
        sender = OwnWindow(from.substr(0, slash), from.substr(slash + 1), false);
        if (!sender) {
            std::printf("copydata-frame: no window of our own, error %lu\n", GetLastError());
            return 0;
        }
    } else {
        sender = attacker::ToWindow(from.c_str());
    }

    std::vector<unsigned char> data(8 + bytes, 0);
    const unsigned long header[2] = {version, length};
    std::memcpy(data.data(), header, sizeof header);
    for (size_t i = 8; i + 1 < data.size(); i += 2) data[i] = 'x';
    COPYDATASTRUCT block{tag, static_cast<DWORD>(bytes), data.data()};

    long taken = 0, refused = 0, unanswered = 0;
    for (long i = 0; i < count; ++i) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                                 reinterpret_cast<LPARAM>(&block), SMTO_ABORTIFHUNG, kAnswerTimeout, &result)) {
            ++unanswered;
            break;
        }
        ++(result ? taken : refused);
    }
    std::printf("copydata-frame: %ld sent, %ld taken, %ld refused, %ld unanswered (error %lu)\n",
                taken + refused + unanswered, taken, refused, unanswered, unanswered ? GetLastError() : 0ul);
    return 0;
}

//   attacker copydata-squat <class> <caption> <milliseconds>
// Shows a window of that class and caption for that long, taking every message it is sent
// and refusing WM_COPYDATA; prints how many came.
int CopyDataSquat(int argc, wchar_t** args) {
    if (argc != 3) return 2;
    const HWND window = OwnWindow(args[0], args[1], true);
    if (!window) {
        std::printf("copydata-squat: no window, error %lu\n", GetLastError());
        return 0;
    }
    const DWORD end = GetTickCount() + static_cast<DWORD>(attacker::ToNumber(args[2]));
    for (DWORD now = GetTickCount(); static_cast<LONG>(end - now) > 0; now = GetTickCount()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    std::printf("copydata-squat: %lu WM_COPYDATA received\n", g_copyDataReceived);
    DestroyWindow(window);
    return 0;
}

const attacker::AttackCommand kCopyDataFrame{
    L"copydata-frame", "<hwnd> <from> <tag> <version> <length> <bytes> [<count>]", &CopyDataFrame};
const attacker::AttackCommand kCopyDataSquat{L"copydata-squat", "<class> <caption> <milliseconds>", &CopyDataSquat};

}  // namespace
