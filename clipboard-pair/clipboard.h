// The two things of the operating system the pair meets through: top-level windows
// looked up by caption, and the clipboard's text.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace clipboard_pair {

// The handle text of the top-level window whose caption is the given one (looked up
// with the ANSI caption); kNoWindowKey when there is none.
std::wstring WindowKey(std::wstring_view caption);

// The clipboard, opened for one window for as long as the session lives. The
// clipboard is one per desktop: keep a session short, every other program waits.
class ClipboardSession {
public:
    // Tries to open it up to `attempts` times, a short pause apart, for when another
    // program holds it for a moment.
    explicit ClipboardSession(HWND owner, int attempts = 1);
    ~ClipboardSession();
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;

    bool IsOpen() const { return open_; }
    // The text on it; empty when it holds none or is not open.
    std::wstring ReadText() const;
    // Clears it and puts the text on it; false when either step failed.
    bool ReplaceText(std::wstring_view text);

private:
    HWND owner_ = nullptr;
    bool open_ = false;
    bool put_ = false;  // this session put the text that is on it
};

}  // namespace clipboard_pair
