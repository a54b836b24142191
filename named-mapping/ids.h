// What other programs may know of the windows of send and get: their window classes,
// captions and control ids (the programs themselves, the demo and the tests).
#pragma once

namespace named_mapping {

inline const wchar_t kSendClass[] = L"NamedMappingSend";
inline const wchar_t kSendCaption[] = L"Send";
inline const wchar_t kSendTitle[] = L"send";  // of send's message boxes
constexpr int kSendText1 = 101;
constexpr int kSendCommand1 = 102;

inline const wchar_t kGetClass[] = L"NamedMappingGet";
inline const wchar_t kGetCaption[] = L"Get";
inline const wchar_t kGetTitle[] = L"get";  // of get's message boxes
constexpr int kGetCommand1 = 101;

}  // namespace named_mapping
