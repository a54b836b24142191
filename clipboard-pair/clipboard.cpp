#include "clipboard.h"

#include <cstring>
#include <optional>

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

// The text in a clipboard block; none when there is no block or it cannot be read.
std::optional<std::wstring> TextOf(HGLOBAL data) {
    if (!data) return std::nullopt;
    const auto* block = static_cast<const wchar_t*>(GlobalLock(data));
    if (!block) return std::nullopt;
    GlobalLockHold lock(data);
    return TextFromBlock(block, GlobalSize(data) / sizeof(wchar_t));
}

// The clipboard's text as this program last read or put it, with the clipboard's sequence
// number and owner then. Under Wine every GetClipboardData of a text that this process put
// (ourselves, or a text box of ours copying) keeps 1 KB that is never given back, and the
// poll reads the clipboard ten times a second, also while it holds the last text delivered.
// Every change of the clipboard moves the number, so while it has not moved (and the owner
// is the same) the clipboard's text is this one. After a put the number is taken again once
// the session has closed: Wine moves it at the close too.
struct KnownText {
    DWORD sequence = 0;  // 0: none
    HWND owner = nullptr;
    std::wstring text;
};
KnownText known;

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
    if (put_) known.sequence = GetClipboardSequenceNumber();
}

std::wstring ClipboardSession::ReadText() const {
    if (!open_) return {};
    // While the session is open no other program can change the clipboard, so the number
    // and the text go together.
    const DWORD sequence = GetClipboardSequenceNumber();
    const HWND owner = GetClipboardOwner();
    if (sequence != 0 && sequence == known.sequence && owner == known.owner) return known.text;
    // Unicode text; the system converts text that another program put as ANSI.
    const std::optional<std::wstring> text = TextOf(GetClipboardData(CF_UNICODETEXT));
    if (!text) return {};  // asked for again next time
    known = {sequence, owner, *text};
    return *text;
}

bool ClipboardSession::ReplaceText(std::wstring_view text) {
    known.sequence = 0;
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
    known = {GetClipboardSequenceNumber(), owner_, TextOf(placed).value_or(std::wstring(text))};
    put_ = true;
    return true;
}

}  // namespace clipboard_pair
