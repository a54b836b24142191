// Form1: the window of one copy in the room, with its name board, peer table,
// transcript and input.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "board.h"
#include "common/forms.h"
#include "common/handles.h"
#include "ids.h"
#include "mproc.h"
#include "room.h"

namespace room_chat {

class Form1 : public forms::Form, public RoomHandlers {
public:
    // Class, design caption and design client size of the window.
    static forms::FormOptions Design();

    HWND Handle() const override { return forms::Form::Handle(); }

    // The room messages, called by RoomWindowProc; OnPrivateText also by Send.
    void OnHello(std::int32_t sender) override;
    void OnWelcome(std::int32_t sender) override;
    void OnNameQuery(std::int32_t sender) override;
    void OnNameChanged(std::int32_t sender) override;
    void OnPublicText(std::int32_t sender) override;
    void OnPrivateText(std::int32_t from, std::int32_t to) override;
    void OnLeave(std::int32_t sender) override;

protected:
    // The form's events, in the order they come.
    void OnLoad() override;
    void OnResize() override;
    void OnClick(forms::Control& control) override;
    void OnKeyUp(forms::Control& control, UINT key, unsigned shift) override;
    void OnUnload() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void RefuseToJoin(const std::wstring& reason);
    void Command1_Click();
    void Text2_KeyUp(UINT key, unsigned shift);

    // Name board and peer table.
    bool CreateOwnBoard();
    void WriteOwnBoard(const std::wstring& text);
    std::wstring ReadBoard(std::int32_t window);
    void ReleaseOwnBoard();
    bool AddPeer(std::int32_t window);
    bool RemovePeer(std::int32_t window);
    std::wstring DisplayName(std::int32_t window) const { return names_.DisplayName(window); }
    void SetPeerName(std::int32_t window, const std::wstring& name) { names_.SetPeerName(window, name); }
    // Combo1 follows each change with one entry in or out, so a room message costs the
    // same however many peers there are.
    void ComboAddPeer(std::int32_t window);
    void ComboRemovePeer(int index);
    void ComboRenamePeer(std::int32_t window);
    void EnsureEveryoneItem();
    void KeepComboSelection(int previous);
    void PostToWindow(std::int32_t target, UINT message);
    void PostToPeers(UINT message);

    // Transcript and own name.
    void AppendLine(LineKind kind, std::int32_t window, const std::wstring& text = {}, std::int32_t other = 0);
    void AppendToTranscript(const std::wstring& line);
    void FlushTranscript();
    void SetLabel1Caption(const std::wstring& caption);
    void SetFormCaption(const std::wstring& caption);
    std::int32_t OwnHandle() const;

    forms::TextBox* Text1 = nullptr;
    forms::Label* Label1 = nullptr;
    forms::TextBox* Text2 = nullptr;
    forms::ComboBox* Combo1 = nullptr;
    forms::Button* Command1 = nullptr;

    std::wstring myName_;
    OwnBoard board_;  // boardHandle and boardView
    PeerTable peers_;
    NameList names_;
    // Peers' boards stay open while the peer is in the table (see README).
    std::map<std::int32_t, common::UniqueHandle> peerBoards_;
    bool procedureReplaced_ = false;
    // Lines made while more messages wait, added to Text1 at once behind them.
    std::wstring pendingLines_;
    bool flushPosted_ = false;
};

}  // namespace room_chat
