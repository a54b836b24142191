#include "file_mapping.h"

#include "ids.h"
#include "module1.h"
#include "roles.h"
#include "shared_area.h"
#include "transcript.h"

namespace {

using roles::kOwn;
using roles::kPartner;

using ids::kCommand1;
using ids::kCommand1Caption;
using ids::kCommand2;
using ids::kCommand2Caption;
using ids::kText1;
using ids::kText2;

constexpr UINT kTimer1 = 1;
constexpr UINT kTimer2 = 2;
constexpr UINT kTimerInterval = 100;  // ms

constexpr wchar_t kText1Initial[] = L"我来了。";

// The window: 3600 twips wide, the distance between the two roles' left edges, so
// that Ardan and Bemlo stand side by side.
constexpr int kFormWidthTwips = 3600;
constexpr int kFormHeightTwips = 4800;
constexpr DWORD kFixedSingle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

// The farewell pause. The design counts a million yields, but under Wine those take
// about 42 s, so the pause always ended at this bound; it is waited in the message
// loop instead of spinning through the yields.
constexpr DWORD kFarewellPause = 2000;  // ms

// How Text2 is given a new text: pieces of this many code units (one takes Wine at most
// about 30 ms to lay out), for this long in each tick of Timer1.
constexpr std::size_t kShowPiece = 1000;
constexpr DWORD kShowTimePerTick = 50;  // ms

// The role's place on the screen.
forms::Rect WindowBounds() {
    return {forms::Twips(kOwn.windowLeftTwips), forms::Twips(roles::kWindowTopTwips), forms::Twips(kFormWidthTwips),
            forms::Twips(kFormHeightTwips)};
}

using Module1::ReadSharedString;
using Module1::SpeakerPrefix;
using Module1::WriteSharedString;

}  // namespace

bool FileMapping::Load() {
    return Create({ids::kFormClass, kOwn.caption, kFixedSingle, 0, WindowBounds()});
}

// --- Events, in the order they come ------------------------------------------

void FileMapping::OnLoad() {
    Form_Load();
}

void FileMapping::OnActivate() {
    Form_Activate();
}

void FileMapping::OnClick(forms::Control& control) {
    if (&control == Command1)
        Command1_Click();
    else if (&control == Command2)
        Command2_Click();
}

void FileMapping::OnGotFocus(forms::Control& control) {
    if (&control == Text1) EnableTimer1(false);  // the view stands still while the user types
}

void FileMapping::OnLostFocus(forms::Control& control) {
    if (&control == Text1) EnableTimer1(true);
}

void FileMapping::OnTimer(UINT id) {
    if (id == kTimer1)
        Timer1_Timer();
    else if (id == kTimer2)
        Timer2_Timer();
}

bool FileMapping::OnQueryUnload() {
    return Form_Unload();
}

// --- Handlers ------------------------------------------------------------------

void FileMapping::Form_Load() {
    if (forms::AnotherCopyRunning(Module1::ExecutableName() + L".FileMapping.Instance")) {
        // The copy on stage keeps the window; this one only leaves its notice.
        WriteSharedString(SpeakerPrefix + kOwn.duplicateCopyNotice);
        endedAtLoad_ = true;
        Unload();
        return;
    }
    CreateControls();
    const bool partnerRunning = Module1::IsProcessRunning(kPartner.imageName);
    WriteSharedString(SpeakerPrefix + (partnerRunning ? kOwn.greetingPartnerRunning : kOwn.greetingPartnerAbsent));
    Text2->SetText(L"");
    MoveWindow(WindowBounds());
    StartTimer(kTimer2, kTimerInterval);
}

void FileMapping::CreateControls() {
    const forms::Rect client = ClientRect();
    const int margin = 8, gap = 6, lineHeight = 24, buttonHeight = 28;
    const int width = client.width - 2 * margin;
    const int buttonsTop = client.height - margin - buttonHeight;
    const int text1Top = buttonsTop - gap - lineHeight;
    Text2 = &AddTextBox(kText2, L"", {margin, margin, width, text1Top - gap - margin},
                        ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL);
    Text1 = &AddTextBox(kText1, kText1Initial, {margin, text1Top, width, lineHeight});
    // A line never outgrows the shared string.
    SendMessageW(Text1->Handle(), EM_LIMITTEXT,
                 static_cast<WPARAM>(shared_area::kLongestText - static_cast<int>(SpeakerPrefix.size())), 0);
    const int buttonWidth = (width - gap) / 2;
    Command1 = &AddButton(kCommand1, kCommand1Caption, {margin, buttonsTop, buttonWidth, buttonHeight});
    Command2 = &AddButton(kCommand2, kCommand2Caption,
                          {margin + buttonWidth + gap, buttonsTop, width - buttonWidth - gap, buttonHeight});
    SetDefaultButton(Command1);
    // Neither box has a label; a screen reader reads these instead.
    Text2->SetAccessibleName(L"对话");
    Text1->SetAccessibleName(L"要说的话");
}

void FileMapping::Form_Activate() {
    // Only the first activation: the window greets with what Text1 holds at start.
    if (activated_ || endedAtLoad_) return;
    activated_ = true;
    Command1->Focus();
    Command1_Click();
}

void FileMapping::Command1_Click() {
    const std::wstring s = ReadSharedString();
    if (s == kPartner.leaveRequest || s == kPartner.departureMarker) return;  // the partner is leaving

    const auto sent = transcript::AppendLine(s, SpeakerPrefix + Text1->Text());
    if (!sent) {
        forms::ShowMessage(Handle(),
                           L"This line is too long for the conversation. Nothing was sent; shorten it and send again.",
                           kOwn.caption);
        return;
    }
    WriteSharedString(*sent);
    EnableTimer1(true);
    Text1->SetText(L"");
}

void FileMapping::Command2_Click() {
    WriteSharedString(kOwn.leaveRequest);
}

void FileMapping::Timer1_Timer() {
    const std::wstring s = ReadSharedString();
    if (s == kPartner.leaveRequest || s.empty()) return;
    ShowInText2(s);
    if (s == kPartner.sneakOffMarker) WriteSharedString(SpeakerPrefix + kOwn.reproach);
}

void FileMapping::Timer2_Timer() {
    const std::wstring s = ReadSharedString();
    if (s == kPartner.departureMarker) Close();  // the close check lets it through
    if (s != kPartner.leaveRequest) return;

    WriteSharedString(SpeakerPrefix + kOwn.farewell);
    FarewellPause();
    WriteSharedString(kOwn.departureMarker);
    Close();
}

bool FileMapping::Form_Unload() {
    const std::wstring s = ReadSharedString();
    const bool partnerRunning = Module1::IsProcessRunning(kPartner.imageName);
    if (s != kPartner.departureMarker && s != kOwn.departureMarker && partnerRunning) {
        // No sneaking off: the partner is told, and answers with its reproach.
        WriteSharedString(kOwn.sneakOffMarker);
        return false;
    }
    return true;
}

// --- Helpers -------------------------------------------------------------------

void FileMapping::EnableTimer1(bool enabled) {
    if (enabled == timer1Enabled_) return;
    timer1Enabled_ = enabled;
    if (enabled)
        StartTimer(kTimer1, kTimerInterval);
    else
        StopTimer(kTimer1);
}

void FileMapping::ShowInText2(const std::wstring& s) {
    std::wstring shown = Text2->Text();
    // Rewriting an unchanged text would throw the user's scroll position away.
    if (shown == s) return;
    if (s.compare(0, shown.size(), shown) != 0) {
        Text2->SetText(L"");
        shown.clear();
    }
    // The box wraps its lines. Under Wine a line takes time that grows with the square of
    // its length to wrap (65530 characters without a break: half a minute), but text added
    // at the end lays out only the last line again. So the text goes in at the end in
    // pieces, for at most a share of each tick; what is left the next ticks add.
    const DWORD start = GetTickCount();
    std::size_t at = shown.size();
    while (at < s.size() && GetTickCount() - start < kShowTimePerTick) {
        const std::size_t length = transcript::PieceLength(s, at, kShowPiece);
        Text2->Append(std::wstring_view(s).substr(at, length));
        at += length;
    }
    Text2->ScrollToEnd();
}

void FileMapping::FarewellPause() {
    // Every event keeps running meanwhile, so both views show the farewell; a program
    // that is ending already stops waiting.
    forms::PumpUntil([] { return false; }, kFarewellPause);
}
