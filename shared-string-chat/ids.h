// The face of Ardan and Bemlo: the window class and captions other programs find them by,
// and the fixed ids of the controls. The programs, the demo and the tests use these.
#pragma once

namespace ids {

inline constexpr wchar_t kFormClass[] = L"FileMapping";
inline constexpr wchar_t kArdanCaption[] = L"Ardan--By Zarn 54期";
inline constexpr wchar_t kBemloCaption[] = L"Bemlo--By Zarn 54期";

// The controls of FileMapping, in the order the window creates them.
inline constexpr int kText2 = 101;  // the conversation
inline constexpr int kText1 = 102;  // the input line
inline constexpr int kCommand1 = 103;
inline constexpr int kCommand2 = 104;

inline constexpr wchar_t kCommand1Caption[] = L"发送";
inline constexpr wchar_t kCommand2Caption[] = L"打招呼离开";

}  // namespace ids
