// Records that a test writes into another process for a control there to fill in, laid
// out as that process's bitness has them: a 64-bit list view reads 8-byte pointers at
// 8-byte alignment whichever bitness the test that wrote the record has.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace automation::remote {

// The records with pointers of type P: std::uint32_t for a 32-bit process, std::uint64_t
// for a 64-bit one (8-byte aligned in a record of either build, as in the system's).
template <typename P>
struct ListItem {  // LVITEMW
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    P pszText;
    int cchTextMax;
    int iImage;
    P lParam;
    int iIndent;
    int iGroupId;
    UINT cColumns;
    P puColumns;
    P piColFmt;
    int iGroup;
};

template <typename P>
struct ListColumn {  // LVCOLUMNW
    UINT mask;
    int fmt;
    int cx;
    P pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
    int cxMin;
    int cxDefault;
    int cxIdeal;
};

template <typename P>
struct ToolInfo {  // TTTOOLINFOW
    UINT cbSize;
    UINT uFlags;
    P hwnd;
    P uId;
    RECT rect;
    P hinst;
    P lpszText;
    P lParam;
    P lpReserved;
};

static_assert(sizeof(ListItem<std::uint32_t>) == 60 && sizeof(ListItem<std::uint64_t>) == 88);
static_assert(sizeof(ListColumn<std::uint32_t>) == 44 && sizeof(ListColumn<std::uint64_t>) == 56);
static_assert(sizeof(ToolInfo<std::uint32_t>) == 48 && sizeof(ToolInfo<std::uint64_t>) == 72);

using Bytes = std::vector<BYTE>;

template <typename Record>
Bytes AsBytes(const Record& record) {
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// A handle as a process of the other bitness holds it: handles keep their low 32 bits,
// and a 64-bit process sees them sign-extended.
template <typename P>
P HandleValue(const void* handle) {
    return static_cast<P>(static_cast<std::int64_t>(static_cast<std::int32_t>(reinterpret_cast<LONG_PTR>(handle))));
}

// LVM_GETITEMTEXTW of a subitem into text (an address in the list view's process).
template <typename P>
Bytes ListItemTextOf(int subItem, ULONG_PTR text, int chars) {
    ListItem<P> item{};
    item.iSubItem = subItem;
    item.pszText = static_cast<P>(text);
    item.cchTextMax = chars;
    return AsBytes(item);
}
inline Bytes ListItemText(int bits, int subItem, ULONG_PTR text, int chars) {
    return bits == 64 ? ListItemTextOf<std::uint64_t>(subItem, text, chars)
                      : ListItemTextOf<std::uint32_t>(subItem, text, chars);
}

// LVM_GETCOLUMNW of a column's caption into text.
template <typename P>
Bytes ListColumnTextOf(ULONG_PTR text, int chars) {
    ListColumn<P> column{};
    column.mask = LVCF_TEXT;
    column.pszText = static_cast<P>(text);
    column.cchTextMax = chars;
    return AsBytes(column);
}
inline Bytes ListColumnText(int bits, ULONG_PTR text, int chars) {
    return bits == 64 ? ListColumnTextOf<std::uint64_t>(text, chars) : ListColumnTextOf<std::uint32_t>(text, chars);
}

// TTM_GETTEXTW of the tool that the window tool of owner is (TTF_IDISHWND), into text.
template <typename P>
Bytes ToolInfoTextOf(HWND owner, HWND tool, ULONG_PTR text) {
    ToolInfo<P> info{};
    info.cbSize = sizeof info;
    info.hwnd = HandleValue<P>(owner);
    info.uId = HandleValue<P>(tool);
    info.lpszText = static_cast<P>(text);
    return AsBytes(info);
}
inline Bytes ToolInfoText(int bits, HWND owner, HWND tool, ULONG_PTR text) {
    return bits == 64 ? ToolInfoTextOf<std::uint64_t>(owner, tool, text)
                      : ToolInfoTextOf<std::uint32_t>(owner, tool, text);
}

}  // namespace automation::remote
