// korvel_54: copies find each other through hidden message windows, list each other
// by GUID text and send messages by writing them straight into the receiving process.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <cstring>
#include <optional>

#include "common/forms.h"
#include "common/handles.h"
#include "common/text.h"
#include "ids.h"
#include "delivery.h"
#include "friends.h"
#include "identity.h"
#include "mdlWndProc.h"
#include "records.h"

namespace {

using namespace guid_messenger;

constexpr wchar_t kFormClass[] = L"Korvel54Main";
constexpr wchar_t kTitle[] = L"korvel_54";
constexpr int kClientWidth = 340;
constexpr int kClientHeight = 420;
// How soon after the copy has done something the receiver notes what memory is ours
// (see Receiver and SurveyAfterActivity).
constexpr UINT kSurveyTimer = 1;
constexpr UINT kSurveyMs = 250;
// A peer whose window does not answer a goodbye in this time is left behind.
constexpr UINT kByeTimeoutMs = 2000;
constexpr UINT kFailedStartExitCode = 1;

class frmMain final : public forms::Form, public mdlWndProc::Friends {
protected:
    void OnLoad() override {
        frmGUID = &AddFrame(kFrmGUID, L"My GUID", {8, 6, 324, 54});
        txtGUID = &AddTextBox(kTxtGUID, L"", {18, 26, 304, 22}, ES_READONLY);
        fraFriends = &AddFrame(kFraFriends, L"My Friends", {8, 66, 324, 176});
        lstFriends = &AddListBox(kLstFriends, {18, 86, 304, 92});
        lblMessage = &AddLabel(kLblMessage, L"Enter the message you're gonna send:", {18, 186, 304, 18});
        txtMessage = &AddTextBox(kTxtMessage, L"", {18, 206, 304, 22});
        fraArrival = &AddFrame(kFraArrival, L"Messages Arrival", {8, 248, 324, 164});
        lstArrival = &AddListBox(kLstArrival, {18, 268, 304, 134});

        fixedFont_.reset(CreateFontW(-Scale(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                                     L"Courier New"));
        if (fixedFont_) SendMessageW(txtGUID->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_.get()), TRUE);
        SendMessageW(txtMessage->Handle(), EM_LIMITTEXT, kMaxMessageUnits, 0);
        // What a screen reader says of each control; the frames' captions are not read as
        // names of the controls inside them. An arrival reads with its sender, which the
        // mouse shows in the tooltip.
        txtGUID->SetAccessibleName(L"My GUID");
        lstFriends->SetAccessibleName(L"My Friends");
        lstFriends->SetAccessibleItemNames([this](int item) {
            return forms::Guarded(std::wstring(), [&] {
                const std::wstring guid = lstFriends->Item(item);
                return guid == FormatGUID(m_GUID) ? guid + L" (this copy)" : guid;
            });
        });
        txtMessage->SetAccessibleName(L"Message to the selected friend");
        lstArrival->SetAccessibleName(L"Messages Arrival");
        lstArrival->SetAccessibleItemNames([this](int item) {
            return forms::Guarded(std::wstring(), [&] { return lstArrival->Item(item) + L" " + SenderTip(item); });
        });

        txtGUID->SetText(GetMyGUID());
        // Taken before the message window exists: nobody can have written to us yet.
        receiver_.emplace();
        GetMessageWindow();
        // Our own answer is queued first, so we are normally our own first friend.
        SendGUID(m_hWnd, true);
        AnnounceToAll();
        surveys_.emplace(Handle(), kSurveyTimer, kSurveyMs);
    }

    void OnTimer(UINT id) override {
        if (id != kSurveyTimer) return;
        surveys_->Fired();
        receiver_->Survey();
    }

    void OnUnload() override {
        messageWindow_.reset();  // no notice reaches us any more
        NotifyLeaving();
        ExitProcess(0);
    }

    void OnSelChange(forms::Control& control) override {
        if (&control == lstFriends)
            lstFriends_Click();
        else if (&control == lstArrival)
            lstArrival_Click();
    }

    // A click on the entry that is already selected counts too.
    void OnListClick(forms::Control& control) override {
        if (&control == lstFriends)
            lstFriends_Click();
        else if (&control == lstArrival)
            lstArrival_Click();
    }

    bool OnKeyDown(forms::Control& control, UINT key, unsigned /*shift*/) override {
        if (&control == txtMessage) txtMessage_KeyDown(key);
        return false;
    }

    void OnKeyPress(forms::Control& control, wchar_t& character) override {
        // Enter sends; as a character it would only make the box beep.
        if (&control == txtMessage && character == L'\r') character = 0;
    }

public:
    // The notices, called by the message window's procedure.
    void AddFriend(HWND handle, const Identity& identity, bool isAnswer) override {
        const std::wstring text = FormatGUID(identity);
        const std::int32_t value = common::HandleValue(handle);
        // A known friend stops here, so a friend is listed and answered once, also
        // when two copies exchange both a hello and an answer.
        if (!m_colFriends.Add(text, value)) return;
        if (!m_colFriends.Add(HandleKey(value), text)) return;
        lstFriends->AddItem(text);
        if (lstFriends->ListIndex() < 0) {
            lstFriends->SetListIndex(0);
            lstFriends_Click();
        }
        if (!isAnswer) SendGUID(handle, true);
    }

    void RemoveFriend(HWND handle) override {
        const std::wstring key = HandleKey(common::HandleValue(handle));
        const auto found = m_colFriends.Find(key);
        if (!found) return;
        const auto* text = std::get_if<std::wstring>(&*found);
        if (!text) return;
        const std::wstring guid = *text;
        m_colFriends.Remove(guid);
        m_colFriends.Remove(key);
        for (int i = 0; i < lstFriends->Count();) {
            if (lstFriends->Item(i) == guid)
                lstFriends->RemoveItem(i);
            else
                ++i;
        }
    }

    void ShowArrival(HWND handle, const std::wstring& text) override {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const int index = lstArrival->AddItem(ArrivalEntry(now, text));
        if (index < 0) return;
        lstArrival->SetItemData(index, common::HandleValue(handle));
        SendMessageW(lstArrival->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
        // No flash while the user works in this window.
        for (HWND window = GetFocus(); window; window = GetParent(window))
            if (window == Handle()) return;
        FlashWindow(Handle(), TRUE);
    }

private:
    void lstFriends_Click() {
        if (lstFriends->ListIndex() >= 0 && IsWindowVisible(Handle())) txtMessage->Focus();
    }

    void txtMessage_KeyDown(UINT key) {
        if (key != VK_RETURN) return;
        const int selected = lstFriends->ListIndex();
        const std::wstring text = txtMessage->Text();
        if (selected < 0 || text.empty()) return;
        const auto found = m_colFriends.Find(lstFriends->Item(selected));
        const auto* handle = found ? std::get_if<std::int32_t>(&*found) : nullptr;
        if (handle) SendText(common::HandleFromValue(*handle), text);
        txtMessage->SetText(L"");
    }

    void lstArrival_Click() {
        const int selected = lstArrival->ListIndex();
        lstArrival->SetTip(selected < 0 ? std::wstring() : SenderTip(selected));
    }

    // Who sent the arrival: "Sender: " and the GUID text, or that the sender has left.
    std::wstring SenderTip(int arrival) {
        const auto sender = static_cast<std::int32_t>(lstArrival->ItemData(arrival));
        const auto found = m_colFriends.Find(HandleKey(sender));
        const auto* guid = found ? std::get_if<std::wstring>(&*found) : nullptr;
        return guid ? L"Sender: " + *guid : L"The sender is no longer existing.";
    }

    std::wstring GetMyGUID() {
        if (!identityPointer_) {
            identityPointer_ = m_GUID.data();
            GUID made{};
            if (CoCreateGuid(&made) != S_OK) FailStart(L"CoCreateGuid Failed!");
            static_assert(sizeof made == sizeof m_GUID, "a GUID is 16 bytes");
            std::memcpy(m_GUID.data(), &made, sizeof made);
        }
        return FormatGUID(m_GUID);
    }

    HWND GetMessageWindow() {
        if (!m_hWnd) {
            messageWindow_.reset(CreateMessageWindow());
            m_hWnd = messageWindow_.get();
            if (!m_hWnd) FailStart(L"CreateWindowExW Failed!");
            listener_ = {this, &*receiver_};
            mdlWndProc::Install(m_hWnd, listener_, procedure_);
        }
        return m_hWnd;
    }

    void AnnounceToAll() {
        for (HWND window : FindPeers())
            if (window != m_hWnd) SendGUID(window, false);
    }

    void NotifyLeaving() {
        for (HWND window : FindPeers())
            SendMessageTimeoutW(window, WM_FRIEND_BYE, 0, common::HandleValue(m_hWnd), SMTO_NORMAL, kByeTimeoutMs,
                                nullptr);
    }

    void SendGUID(HWND window, bool isAnswer) {
        Deliver(window, isAnswer ? WM_FRIEND_ANSWER : WM_FRIEND_HELLO, reinterpret_cast<WPARAM>(m_hWnd),
                IdentityRecord(m_GUID));
    }

    bool SendText(HWND window, const std::wstring& text) {
        if (text.empty() || text.size() > static_cast<std::size_t>(kMaxMessageUnits)) return false;
        return Deliver(window, WM_FRIEND_TEXT, text.size() * 2, TextRecord(text, common::HandleValue(m_hWnd)));
    }

    [[noreturn]] void FailStart(const wchar_t* text) {
        MessageBoxW(nullptr, text, kTitle, MB_OK | MB_ICONERROR);
        ExitProcess(kFailedStartExitCode);
    }

    forms::Frame* frmGUID = nullptr;
    forms::TextBox* txtGUID = nullptr;
    forms::Frame* fraFriends = nullptr;
    forms::ListBox* lstFriends = nullptr;
    forms::Label* lblMessage = nullptr;
    forms::TextBox* txtMessage = nullptr;
    forms::Frame* fraArrival = nullptr;
    forms::ListBox* lstArrival = nullptr;

    Identity m_GUID{};
    const std::uint8_t* identityPointer_ = nullptr;  // set once the identity is made
    HWND m_hWnd = nullptr;
    KeyedCollection m_colFriends;

    std::optional<Receiver> receiver_;
    std::optional<SurveyAfterActivity> surveys_;
    mdlWndProc::Listener listener_;  // declared before the window, so it outlives it
    common::UniqueWindow messageWindow_;
    forms::ReplacedProcedure procedure_;  // put back before the window goes
    common::UniqueGdiObject fixedFont_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    InitCommonControls();
    frmMain form;
    return forms::RunMainForm(form,
                              {kFormClass,
                               kFormCaption,
                               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                               0,
                               {CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight},
                               true},
                              show);
}
