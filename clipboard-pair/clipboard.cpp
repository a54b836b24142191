#include "clipboard.h"

#include <cstring>

#include "common/handles.h"
#include "common/text.h"
#include "message.h"

namespace clipboard_pair {

namespace {

constexpr DWORD kOpenRetryPause = 10;  // ms between attempts to open the clipboard

struct GlobalUnlockRelease {
    void operator()(HGLOBAL g) const { GlobalUnlock(g); }
};
// A lock on a global block, so that an early return cannot leave it locked.
using GlobalLockHold = common::Owner<HGLOBAL, GlobalUnlockRelease>;

}  // namespace

std::wstring WindowKey(std::wstring_view caption) {
    return common::HandleText(FindWindowA(nullptr, common::ToAnsi(caption).c_str()));
}

ClipboardSession::ClipboardSession(HWND owner, int attempts) {
    for (int attempt = 0; attempt < attempts && !open_; ++attempt) {
        if (attempt > 0) Sleep(kOpenRetryPause);
        open_ = OpenClipboard(owner) != FALSE;
    }
}

ClipboardSession::~ClipboardSession() {
    if (open_) CloseClipboard();
}

std::wstring ClipboardSession::ReadText() const {
    if (!open_) return {};
    // Unicode text; the system converts text that another program put as ANSI.
    HGLOBAL data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return {};
    const auto* block = static_cast<const wchar_t*>(GlobalLock(data));
    if (!block) return {};
    GlobalLockHold lock(data);
    return TextFromBlock(block, GlobalSize(data) / sizeof(wchar_t));
}

bool ClipboardSession::ReplaceText(std::wstring_view text) {
    if (!open_ || !EmptyClipboard()) return false;
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    common::UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!block) return false;
    {
        auto* target = static_cast<wchar_t*>(GlobalLock(block.get()));
        if (!target) return false;
        GlobalLockHold lock(block.get());
        std::memcpy(target, text.data(), text.size() * sizeof(wchar_t));
        target[text.size()] = L'\0';
    }
    if (!SetClipboardData(CF_UNICODETEXT, block.get())) return false;
    block.release();  // the clipboard owns it now
    return true;
}

}  // namespace clipboard_pair
