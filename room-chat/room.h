// The room's rules that need no window: the messages, the peer table, the name list and
// display names, the addressee list, the transcript lines and cut, and the input command.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace room_chat {

// Every room message carries the sender's window handle in wParam and 0 in lParam;
// a text to pass lies on the sender's board.
constexpr UINT WM_ROOM_HELLO = WM_USER;             // 1024
constexpr UINT WM_ROOM_WELCOME = WM_USER + 1;       // 1025
constexpr UINT WM_ROOM_NAME_QUERY = WM_USER + 2;    // 1026
constexpr UINT WM_ROOM_NAME_CHANGED = WM_USER + 3;  // 1027
constexpr UINT WM_ROOM_PUBLIC_TEXT = WM_USER + 4;   // 1028
constexpr UINT WM_ROOM_PRIVATE_TEXT = WM_USER + 5;  // 1029
constexpr UINT WM_ROOM_LEAVE = WM_USER + 6;         // 1030

inline bool IsRoomMessage(UINT message) {
    return message >= WM_ROOM_HELLO && message <= WM_ROOM_LEAVE;
}

// The windows known to be in the room, in order of arrival, each once.
class PeerTable {
public:
    bool AddPeer(std::int32_t window);     // false when already present
    bool RemovePeer(std::int32_t window);  // false when absent
    bool Contains(std::int32_t window) const { return members_.count(window) != 0; }
    int IndexOf(std::int32_t window) const;  // -1 when absent
    const std::vector<std::int32_t>& Entries() const { return peers_; }
    int Count() const { return static_cast<int>(peers_.size()); }

private:
    std::vector<std::int32_t> peers_;
    // The same handles, for a membership test that costs the same however many there are.
    std::unordered_set<std::int32_t> members_;
};

// The last name known for each window, keyed by its handle text; nothing is ever removed.
class NameList {
public:
    void SetPeerName(std::int32_t window, std::wstring name);
    // The name, or the handle text itself for a window never named, then "(" handle ")".
    std::wstring DisplayName(std::int32_t window) const;
    void Release() { names_.clear(); }

private:
    std::map<std::wstring, std::wstring> names_;
};

// Combo1: "[所有人]" first, then the display name of every peer in table order.
inline const wchar_t kEveryone[] = L"[所有人]";
std::vector<std::wstring> PeerComboItems(const PeerTable& peers, const NameList& names);
// The item to select after a change of the table or a name: the same position, or
// "[所有人]" when there was no selection or the position is gone.
int PeerComboSelection(int previous, int peerCount);

// A text as a control shows it: a control's text ends at a NUL, so a NUL that a foreign
// board carries shows as this symbol and what follows it (a line break too) stays.
constexpr wchar_t kShownNul = L'\u2400';  // the symbol for NUL
std::wstring Shown(std::wstring_view text);

// The six kinds of transcript line.
enum class LineKind { Public = 0, Arrival = 1, Connection = 2, Departure = 3, Rename = 4, Private = 5 };
// T of every line: the local time as "hh:mm:ss ".
std::wstring TimeText(const SYSTEMTIME& time);
// One line from display names already made; `other` is the addressee of a private line.
std::wstring MakeLine(int kind, std::wstring_view time, std::wstring_view who, std::wstring_view text,
                      std::wstring_view other);

// Text1 keeps at most this many code units, the newest ones.
constexpr std::size_t kTranscriptMaxLength = 65535;
std::wstring AppendCut(std::wstring_view transcript, std::wstring_view line,
                       std::size_t maxLength = kTranscriptMaxLength);
// How many units to cut at the front of a transcript of `length` units so that `line`
// fits after them: the same text as AppendCut, for a line no longer than the limit.
std::size_t FrontCut(std::size_t length, std::size_t lineLength, std::size_t maxLength = kTranscriptMaxLength);

// What the user typed into Text2.
inline const wchar_t kRenamePrefix[] = L"\\rename ";  // compared exactly, case included
constexpr int kInputMaxLength = 2046;                 // a typed input always fits a board
enum class InputKind { Rename, EmptyRename, Text };
struct Input {
    InputKind kind;
    std::wstring value;  // the new name, or the text
};
Input ClassifyInput(std::wstring_view typed);

}  // namespace room_chat
