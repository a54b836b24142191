// What both programs' windows share: the same controls in the same places, and the list
// of what arrived.
#pragma once

#include <string>
#include <string_view>

#include "common/forms.h"

namespace named_pipe {

class PipeForm : public forms::Form {
protected:
    // The text box, the send button and the list, in the Tab order.
    void AddControls(std::wstring_view sendCaption);
    // A line at the end of the list, scrolled into view.
    void AddLine(const std::wstring& line);
    // A status line, only when the list does not end with it already (a retry every
    // second says its reason once).
    void SayOnce(const std::wstring& line);
    // The text to send, or nothing (and a line that says why) when no message holds it.
    bool TextToSend(std::wstring& text);

    forms::Label* lblMessage = nullptr;
    forms::TextBox* txtMessage = nullptr;
    forms::Button* cmdSend = nullptr;
    forms::Label* lblArrived = nullptr;
    forms::ListBox* lstArrived = nullptr;

private:
    int widest_ = 0;  // pixels: the longest line so far
};

// The forms options of either program: a small fixed window.
forms::FormOptions PipeFormOptions(const wchar_t* className, const wchar_t* caption);

}  // namespace named_pipe
