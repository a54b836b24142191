// Where the five controls go for a client area of W x H pixels: the transcript takes the
// upper 61 %, the label follows, the input fills the space above a bottom row of the
// addressee box and the send button.
#pragma once

#include "common/forms.h"

namespace room_chat {

struct Placement {
    forms::Rect text1, label1, text2, combo1, command1;
};

constexpr double kTranscriptShare = 0.61;
constexpr int kLabelGap = 2;     // above and below Label1
constexpr int kRowGap = 3;       // above the bottom row, between and after its controls
constexpr int kInputMargin = 8;  // the three gaps below Label1, above and below the bottom row

// The controls' new places, step by step, each step reading what the earlier ones made.
// A step that would need a negative width or height is skipped: that control keeps its
// place in `current`, and the later steps read it there.
Placement LayOut(int width, int height, const Placement& current);

}  // namespace room_chat
