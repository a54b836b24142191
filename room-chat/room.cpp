/*
 * Holds the room's state and text rules as plain data, so none of it needs a window. PeerTable
 * keeps handles in order of arrival and NameList keeps names by handle text; PeerComboItems joins
 * the two, which puts a peer one place after its table index, behind the everyone item. Removing a
 * peer leaves its name in NameList, so later lines can still show it. The free functions keep no
 * state and work from their arguments alone.
 */
#include "room.h"

#include <algorithm>
#include <cwchar>

#include "common/text.h"

namespace room_chat {

bool PeerTable::AddPeer(std::int32_t window) {
    // The set decides whether the handle is new; both containers must change together, or Contains
    // and Entries disagree.
    if (!members_.insert(window).second) return false;
    peers_.push_back(window);
    return true;
}

bool PeerTable::RemovePeer(std::int32_t window) {
    if (members_.erase(window) == 0) return false;
    // The find cannot miss, because the set has just given up this same handle.
    peers_.erase(std::find(peers_.begin(), peers_.end(), window));  // the others keep their order
    if (peers_.empty()) peers_.shrink_to_fit();
    return true;
}

int PeerTable::IndexOf(std::int32_t window) const {
    if (!Contains(window)) return -1;
    return static_cast<int>(std::find(peers_.begin(), peers_.end(), window) - peers_.begin());
}

void NameList::SetPeerName(std::int32_t window, std::wstring name) {
    names_[common::HandleText(window)] = std::move(name);
}

std::wstring NameList::DisplayName(std::int32_t window) const {
    const std::wstring key = common::HandleText(window);
    const auto found = names_.find(key);
    // Only a window with no entry falls back to its handle: 11 never named gives "11(11)", but
    // named with the empty text gives "(11)".
    const std::wstring& name = found == names_.end() ? key : found->second;
    return name + L"(" + key + L")";
}

std::vector<std::wstring> PeerComboItems(const PeerTable& peers, const NameList& names) {
    std::vector<std::wstring> items{kEveryone};
    for (std::int32_t peer : peers.Entries()) items.push_back(names.DisplayName(peer));
    return items;
}

int PeerComboSelection(int previous, int peerCount) {
    // The selection follows the position, not the peer.
    return previous < 0 || previous > peerCount ? 0 : previous;
}

std::wstring Shown(std::wstring_view text) {
    std::wstring shown(text);
    std::replace(shown.begin(), shown.end(), L'\0', kShownNul);
    return shown;
}

std::wstring TimeText(const SYSTEMTIME& time) {
    wchar_t text[16] = {};
    // The remainders hold each field to two digits, so the nine characters always fit the buffer.
    std::swprintf(text, 16, L"%02u:%02u:%02u ", time.wHour % 100u, time.wMinute % 100u, time.wSecond % 100u);
    return text;
}

std::wstring MakeLine(int kind, std::wstring_view time, std::wstring_view who, std::wstring_view text,
                      std::wstring_view other) {
    const std::wstring t(time), d(who), x(text), to(other);
    const std::wstring crlf = L"\r\n";
    // A kind outside 0 to 5 matches no case and yields an empty line.
    switch (static_cast<LineKind>(kind)) {
        case LineKind::Public:
            return t + d + L" :" + crlf + x + crlf;
        case LineKind::Arrival:
            return t + d + L" 来了" + crlf;
        case LineKind::Connection:
            return t + L"和 " + d + L" 取得连接" + crlf;
        case LineKind::Departure:
            return t + d + L" 走了" + crlf;
        case LineKind::Rename:
            return t + d + L" 改名为 " + x + crlf;
        case LineKind::Private:
            return t + d + L" 对 " + to + L" 说:" + crlf + x + crlf;
    }
    return {};
}

std::wstring AppendCut(std::wstring_view transcript, std::wstring_view line, std::size_t maxLength) {
    std::wstring combined;
    combined.reserve(transcript.size() + line.size());
    combined.append(transcript).append(line);
    // The cut keeps the newest text and may fall anywhere, even between CR and LF.
    if (combined.size() > maxLength) combined.erase(0, combined.size() - maxLength);
    return combined;
}

std::size_t FrontCut(std::size_t length, std::size_t lineLength, std::size_t maxLength) {
    if (length + lineLength <= maxLength) return 0;
    // For 65530 units and a line of 10, 5 are cut; a line longer than the limit cuts at most the
    // whole transcript.
    return std::min(length, length + lineLength - maxLength);
}

Input ClassifyInput(std::wstring_view typed) {
    const std::wstring_view prefix(kRenamePrefix);
    // An input shorter than the prefix compares unequal and stays a text, as "\rename" without its
    // space does.
    if (typed.substr(0, prefix.size()) != prefix) return {InputKind::Text, std::wstring(typed)};
    if (typed.size() == prefix.size()) return {InputKind::EmptyRename, {}};
    // Everything after the prefix is the name, spaces and line breaks included.
    return {InputKind::Rename, std::wstring(typed.substr(prefix.size()))};
}

}  // namespace room_chat
