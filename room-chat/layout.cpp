#include "layout.h"

#include <cmath>

namespace room_chat {

namespace {

// The window system refuses a negative size; the control then stays where it was.
void MoveUnlessRefused(forms::Rect& control, const forms::Rect& wanted) {
    if (wanted.width >= 0 && wanted.height >= 0) control = wanted;
}

}  // namespace

Placement LayOut(int width, int height, const Placement& current) {
    Placement p = current;
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);

    // Single precision as the design computes it, the 61 % in double; then to whole pixels.
    const float text1Height = static_cast<float>(kTranscriptShare * height);
    MoveUnlessRefused(p.text1, {0, 0, width, static_cast<int>(std::nearbyint(text1Height))});

    MoveUnlessRefused(p.label1, {0, p.text1.height + kLabelGap, width, p.label1.height});

    const float text2Top = static_cast<float>(p.label1.top + p.label1.height + kLabelGap);
    const float text2Height = H - static_cast<float>(p.label1.top) - static_cast<float>(p.label1.height) -
                              kInputMargin - static_cast<float>(p.command1.height);
    MoveUnlessRefused(p.text2, {0, static_cast<int>(text2Top), width, static_cast<int>(text2Height)});

    const int rowTop = p.text2.top + p.text2.height + kRowGap;
    const float comboWidth = W - static_cast<float>(p.command1.width) - 2 * kRowGap;
    MoveUnlessRefused(p.combo1, {0, rowTop, static_cast<int>(comboWidth), p.combo1.height});

    MoveUnlessRefused(p.command1, {p.combo1.width + kRowGap, rowTop, p.command1.width, p.command1.height});
    return p;
}

}  // namespace room_chat
