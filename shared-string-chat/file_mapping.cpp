#include "file_mapping.h"

#include "module1.h"
#include "roles.h"
#include "shared_area.h"
#include "transcript.h"

namespace {

using roles::kOwn;
using roles::kPartner;

constexpr int kText2 = 101;
constexpr int kText1 = 102;
constexpr int kCommand1 = 103;
constexpr int kCommand2 = 104;
constexpr UINT kTimer1 = 1;
constexpr UINT kTimer2 = 2;
constexpr UINT kTimerInterval = 100;  // ms
// Posted at Load: the greeting follows once the window is up and idle.
constexpr UINT WM_FILEMAPPING_GREET = WM_APP + 1;

constexpr wchar_t kText1Initial[] = L"我来了。";
constexpr wchar_t kCommand1Caption[] = L"发送";
constexpr wchar_t kCommand2Caption[] = L"打招呼离开";

// The window: 3600 twips wide, the distance between the two roles' left edges, so
// that Ardan and Bemlo stand side by side.
constexpr int kFormWidthTwips = 3600;
constexpr int kFormHeightTwips = 4800;
constexpr DWORD kFixedSingle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

// The farewell pause: a count of yields, and (under Wine a million yields take far
// longer than on the machines the count was made for) a bound in time as well.
constexpr int kPausePasses = 1000;
constexpr int kYieldsPerPass = 1000;
constexpr DWORD kPauseLimit = 2000;  // ms

// The role's place on the screen.
forms::Rect WindowBounds() {
    return {forms::Twips(kOwn.windowLeftTwips), forms::Twips(roles::kWindowTopTwips), forms::Twips(kFormWidthTwips),
            forms::Twips(kFormHeightTwips)};
}

using Module1::ReadSharedString;
using Module1::SpeakerPrefix;
using Module1::WriteSharedString;

}  // namespace

bool FileMapping::Load() { return Create({L"FileMapping", kOwn.caption, kFixedSingle, 0, WindowBounds()}); }

// --- Events, in the order they come ------------------------------------------

void FileMapping::OnLoad() { Module1::RunEvent([&] { Form_Load(); }); }

void FileMapping::OnActivate() { Module1::RunEvent([&] { Form_Activate(); }); }

void FileMapping::OnClick(forms::Control& control) {
    Module1::RunEvent([&] {
        Greet();
        if (&control == Command1) Command1_Click();
        else if (&control == Command2) Command2_Click();
    });
}

void FileMapping::OnGotFocus(forms::Control& control) {
    if (&control == Text1) EnableTimer1(false);  // the view stands still while the user types
}

void FileMapping::OnLostFocus(forms::Control& control) {
    if (&control == Text1) EnableTimer1(true);
}

void FileMapping::OnTimer(UINT id) {
    Module1::RunEvent([&] {
        Greet();
        if (id == kTimer1) Timer1_Timer();
        else if (id == kTimer2) Timer2_Timer();
    });
}

bool FileMapping::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) {
    if (msg != WM_FILEMAPPING_GREET) return false;
    Module1::RunEvent([&] { Greet(); });
    result = 0;
    return true;
}

bool FileMapping::OnQueryUnload() {
    bool closes = true;
    Module1::RunEvent([&] {
        Greet();
        closes = Form_Unload();
    });
    return closes;
}

// --- Handlers ------------------------------------------------------------------

void FileMapping::Form_Load() {
    if (Module1::AnotherCopyRunning()) {
        // The copy on stage keeps the window; this one only leaves its notice.
        WriteSharedString(SpeakerPrefix + kOwn.duplicateCopyNotice);
        endedAtLoad_ = true;
        Unload();
        return;
    }
    // Text2 is created empty and the window at the role's place, as Load leaves them.
    CreateControls();
    StartTimer(kTimer2, kTimerInterval);
    // The partner test and the greeting are for the partner, not for this window: they
    // wait until the window is shown and idle. Posted messages come before input and
    // timer ticks, and any other handler that comes first greets before it acts, so the
    // greeting keeps its place before everything else this program writes.
    PostMessageW(Handle(), WM_FILEMAPPING_GREET, 0, 0);
}

// The greeting of Load, written once, before anything else touches the shared string.
void FileMapping::Greet() {
    if (greeted_ || endedAtLoad_) return;
    greeted_ = true;
    const bool partnerRunning = Module1::IsProcessRunning(kPartner.imageName);
    WriteSharedString(SpeakerPrefix + (partnerRunning ? kOwn.greetingPartnerRunning : kOwn.greetingPartnerAbsent));
    // The first activation came first: its send follows the greeting, as it would have.
    if (activationLine_) {
        const std::wstring line = std::move(*activationLine_);
        activationLine_.reset();
        if (!Send(line)) Text1->SetText(line);
    }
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
}

void FileMapping::Form_Activate() {
    // Only the first activation: the window greets with what Text1 holds at start.
    if (activated_ || endedAtLoad_) return;
    activated_ = true;
    Command1->Focus();
    if (greeted_) {
        Command1_Click();
        return;
    }
    // The window shows what the send leaves (an empty Text1); the send itself goes
    // with the greeting.
    activationLine_ = Text1->Text();
    Text1->SetText(L"");
}

void FileMapping::Command1_Click() {
    if (Send(Text1->Text())) Text1->SetText(L"");
}

bool FileMapping::Send(const std::wstring& text) {
    const std::wstring s = ReadSharedString();
    if (s == kPartner.leaveRequest || s == kPartner.departureMarker) return false;  // the partner is leaving

    const auto sent = transcript::AppendLine(s, SpeakerPrefix + text);
    if (!sent) {
        ShowMessage(L"This line is too long for the conversation. Nothing was sent; shorten it and send again.",
                    kOwn.caption);
        return false;
    }
    WriteSharedString(*sent);
    EnableTimer1(true);
    return true;
}

void FileMapping::Command2_Click() { WriteSharedString(kOwn.leaveRequest); }

void FileMapping::Timer1_Timer() {
    const std::wstring s = ReadSharedString();
    if (s == kPartner.leaveRequest || s.empty()) return;
    // Rewriting an unchanged text would throw the user's scroll position away.
    if (s != Text2->Text()) {
        Text2->SetText(s);
        Text2->ScrollToEnd();
    }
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
    if (enabled) StartTimer(kTimer1, kTimerInterval);
    else StopTimer(kTimer1);
}

void FileMapping::FarewellPause() {
    // Every event keeps running meanwhile, so both views show the farewell.
    const DWORD start = GetTickCount();
    for (int pass = 0; pass < kPausePasses; ++pass) {
        for (int yield = 0; yield < kYieldsPerPass; ++yield)
            if (!forms::DoEvents()) return;  // the program is ending already
        if (GetTickCount() - start >= kPauseLimit) return;
    }
}
