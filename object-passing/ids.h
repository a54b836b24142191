// The face of the window: its control ids and texts, used by the program, the demo and
// the tests that drive it.
#pragma once

namespace object_passing {

inline constexpr int kPicture1 = 101;
inline constexpr int kFG = 102;
inline constexpr int kCommand1 = 103;
inline constexpr int kCommand2 = 104;

inline constexpr wchar_t kCommand1Caption[] = L"用Byte数组传递图像";
inline constexpr wchar_t kCommand2Caption[] = L"用记录集对象传递数据";
inline constexpr wchar_t kPictureFilter[] = L"图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif";
inline constexpr wchar_t kPictureEntry[] = L"Image";
inline constexpr int kFGRows = 2;
inline constexpr int kFGCols = 4;

}  // namespace object_passing
