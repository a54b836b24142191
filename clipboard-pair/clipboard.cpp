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

std::wstring TextOf(HGLOBAL data) {
    if (!data) return {};
    const auto* block = static_cast<const wchar_t*>(GlobalLock(data));
    if (!block) return {};
    GlobalLockHold lock(data);
    return TextFromBlock(block, GlobalSize(data) / sizeof(wchar_t));
}

// The text this program last put on the clipboard, as the clipboard holds it, and the
// clipboard's sequence number once the session that put it had closed (Wine moves the
// number at the close too). Under Wine every GetClipboardData of a text that the program
// put itself keeps about 1 KB that is never given back, and the poll reads the clipboard
// ten times a second, also while it holds the last text delivered. While the number has
// not moved (every change moves it) and we still own the clipboard, its text is this one.
struct PutText {
    HWND owner = nullptr;
    DWORD sequence = 0;  // 0: none
    std::wstring text;
};
PutText lastPut;

}  // namespace

std::wstring WindowKey(std::wstring_view caption) {
    return common::HandleText(FindWindowA(nullptr, common::ToAnsi(caption).c_str()));
}

ClipboardSession::ClipboardSession(HWND owner, int attempts) : owner_(owner) {
    for (int attempt = 0; attempt < attempts && !open_; ++attempt) {
        if (attempt > 0) Sleep(kOpenRetryPause);
        open_ = OpenClipboard(owner) != FALSE;
    }
}

ClipboardSession::~ClipboardSession() {
    if (!open_) return;
    CloseClipboard();
    if (put_) lastPut.sequence = GetClipboardSequenceNumber();
}

std::wstring ClipboardSession::ReadText() const {
    if (!open_) return {};
    if (lastPut.sequence != 0 && lastPut.owner == owner_ && GetClipboardSequenceNumber() == lastPut.sequence &&
        GetClipboardOwner() == owner_)
        return lastPut.text;
    // Unicode text; the system converts text that another program put as ANSI.
    return TextOf(GetClipboardData(CF_UNICODETEXT));
}

bool ClipboardSession::ReplaceText(std::wstring_view text) {
    lastPut.sequence = 0;
    put_ = false;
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
    // The clipboard owns the block now; until this session closes we may still read it.
    HGLOBAL placed = block.release();
    lastPut = {owner_, GetClipboardSequenceNumber(), TextOf(placed)};
    put_ = true;
    return true;
}

}  // namespace clipboard_pair
