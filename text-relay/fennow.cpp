// Fennow1 / Fennow2: one program built twice. The first copy leaves the handle of its
// Text1 in the rendezvous file; a later copy writes its message straight into that
// Text1 with WM_SETTEXT, and every message carries the sender's own Text1 handle so
// that the receiver can answer the same way.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/forms.h"
#include "common/text.h"
#include "ids.h"
#include "relay.h"
#include "rendezvous.h"

namespace {

using namespace text_relay;

// Only the Text1 of another copy of this program may receive our messages: the
// handle comes from a file anyone can write and from text anyone can put in Text1.
bool IsRelayTextBox(HWND window) {
    if (!IsWindow(window) || GetDlgCtrlID(window) != kText1Id) return false;
    wchar_t name[64] = {};
    if (!GetClassNameW(window, name, 64) || _wcsicmp(name, L"Edit") != 0) return false;
    HWND form = GetParent(window);
    return form && GetClassNameW(form, name, 64) && wcscmp(name, kFormClass) == 0;
}

std::wstring SystemErrorText(DWORD error) {
    wchar_t text[512] = {};
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                        nullptr))
        return L"error " + std::to_wstring(error);
    std::wstring result = text;
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) result.pop_back();
    return result;
}

class Form1 : public forms::Form {
protected:
    // Load: a copy that finds the file pairs with the copy named in it and sends at
    // once; otherwise, or when that copy no longer runs, it leaves its own Text1 handle
    // there and waits.
    void OnLoad() override {
        // Made in the design's order, which is the order Tab walks them in.
        Text2 = &AddTextBox(kText2Id, L"Text2", {12, 12, 196, 23});
        Text1 = &AddTextBox(kText1Id, L"Text1", {12, 44, 296, 23});
        Command1 = &AddButton(kCommand1Id, L"传入", {216, 11, 92, 25});
        List1 = &AddListBox(kList1Id, {12, 76, 296, 170});
        Text2->SetAccessibleName(L"Text to send");
        Text1->SetAccessibleName(L"Arrived message");
        List1->SetAccessibleName(L"Arrivals");

        if (const auto found = text_relay::FindRendezvous(Places)) {
            const auto handle = text_relay::ReadRendezvous(found->c_str());
            if (!handle) return;  // unreadable, or no number in it: this copy stays alone
            if (IsPartner(*handle)) {
                PartnerTextHandle = *handle;
                Command1_Click();
                return;
            }
            // The copy named there has ended without closing (a crash, a kill) or the file
            // names some other window: this copy takes its place, so that later copies and
            // the partners left behind find a copy that answers.
            if (BecomeFirstCopy())
                forms::ShowMessage(Handle(),
                                   L"The file " + *found +
                                       L" named no running copy. This copy has taken its place as the first copy "
                                       L"and waits for a partner; nothing was sent, so nothing was lost.",
                                   kCaption);
        } else {
            BecomeFirstCopy();
        }
    }

    void OnClick(forms::Control& control) override {
        if (&control == Command1) Command1_Click();
    }

    void OnChange(forms::Control& control) override {
        if (&control == Text1) Text1_Change();
    }

    // Unload: whichever copy closes first while the file is there removes it (the file
    // this copy sees, where it would read it).
    void OnUnload() override {
        const auto found = text_relay::FindRendezvous(Places);
        if (!found) return;
        if (const DWORD error = text_relay::DeleteRendezvous(found->c_str()))
            forms::ShowMessage(nullptr, L"The file " + *found + L" could not be deleted: " + SystemErrorText(error),
                               kCaption);
    }

private:
    // Leaves this copy's Text1 handle in the file; false (and said) when it cannot be written.
    bool BecomeFirstCopy() {
        const auto written = text_relay::WriteRendezvous(Places, OwnTextHandle());
        if (!written.place.empty()) return true;
        // This copy still waits as a first copy, but no later copy can find it.
        std::wstring text = L"The file " + Places.path + L" could not be written: " + SystemErrorText(written.error);
        if (written.virtualStoreError)
            text += L"\n\nWindows puts the file of a 32-bit copy that may not write there into " + Places.virtualStore +
                    L" and reads it there. A 64-bit copy is not redirected, so this copy tried that file itself, "
                    L"where copies of both kinds meet; it could not be written either: " +
                    SystemErrorText(written.virtualStoreError);
        forms::ShowMessage(Handle(),
                           text +
                               L"\n\nThis copy stays open as a first copy, but no other copy can find it: "
                               L"a copy started later becomes a first copy too, and the two never pair.",
                           kCaption);
        return false;
    }

    void Command1_Click() {
        // A partner that has ended (a crash, a kill) is replaced by a copy that runs, if
        // one can be found; otherwise the press goes to the window that has gone, as before.
        if (PartnerTextHandle != 0 && !IsPartner(PartnerTextHandle)) {
            if (const auto replacement = RunningPartner()) PartnerTextHandle = *replacement;
        }
        // No partner yet: the handle in the first field of what arrived in Text1 is it.
        if (PartnerTextHandle == 0) {
            const std::wstring text = Text1->Text();
            if (text.empty()) return;
            Fields = text_relay::SplitFields(text);
            const auto partner = text_relay::PartnerFromFields(Fields);
            if (!partner) return;
            PartnerTextHandle = *partner;
        }
        // The count in a message is the number of messages sent before it.
        const std::wstring message = text_relay::BuildMessage(OwnTextHandle(), SendCount, Text2->Text());
        const auto raised = text_relay::NextCount(SendCount);
        if (!raised) return;
        SendCount = *raised;
        SendToPartner(message);
    }

    // Every change of Text1, an arrival or the user's typing, lists the text and its
    // third field.
    void Text1_Change() {
        const std::wstring text = Text1->Text();
        Fields = text_relay::SplitFields(text);
        if (const auto entry = text_relay::ArrivalEntry(text, Fields)) List1->AddItem(*entry);
    }

    // Returns once the partner has handled the message, its change event included; a
    // partner that has gone gets nothing, and nothing is shown.
    void SendToPartner(const std::wstring& message) {
        HWND partner = common::HandleFromValue(PartnerTextHandle);
        if (!IsRelayTextBox(partner)) return;
        const std::string ansi = common::ToAnsi(message);
        SendMessageA(partner, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ansi.c_str()));
    }

    // Where a copy whose partner has gone finds another: the first field of what arrived
    // in Text1 (a copy started since, which sent to us), else the file (a copy that took
    // the place of a first copy that ended).
    std::optional<std::int32_t> RunningPartner() {
        Fields = text_relay::SplitFields(Text1->Text());
        if (const auto sender = text_relay::PartnerFromFields(Fields); sender && IsPartner(*sender)) return sender;
        const auto found = text_relay::FindRendezvous(Places);
        if (!found) return std::nullopt;
        if (const auto first = text_relay::ReadRendezvous(found->c_str()); first && IsPartner(*first)) return first;
        return std::nullopt;
    }

    // The Text1 of another copy that runs.
    bool IsPartner(std::int32_t handle) const {
        return handle != OwnTextHandle() && IsRelayTextBox(common::HandleFromValue(handle));
    }

    std::int32_t OwnTextHandle() const { return common::HandleValue(Text1->Handle()); }

    forms::TextBox* Text2 = nullptr;
    forms::TextBox* Text1 = nullptr;
    forms::Button* Command1 = nullptr;
    forms::ListBox* List1 = nullptr;

    // Where this copy looks for the rendezvous file: a 64-bit copy looks where Windows
    // puts a 32-bit copy's file too.
    const text_relay::RendezvousPlaces Places = text_relay::ThisBuildsPlaces();
    std::int32_t PartnerTextHandle = 0;  // once set, changed only when its copy has gone
    std::int32_t SendCount = 0;
    std::vector<std::wstring> Fields;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    Form1 form;
    if (!form.Create({kFormClass,
                      kCaption,
                      WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                      0,
                      {CW_USEDEFAULT, CW_USEDEFAULT, 320, 258},
                      true}))
        return 1;
    form.Show(show);
    return forms::RunMessageLoop();
}
