// What other programs may know of a Fennow window: its class, caption and control ids
// (the peer test of the programs, and the tests and demo that drive them).
#pragma once

namespace text_relay {

inline const wchar_t kFormClass[] = L"FennowForm1";
inline const wchar_t kCaption[] = L"测试传入";

constexpr int kText2Id = 101;
constexpr int kText1Id = 102;
constexpr int kCommand1Id = 103;
constexpr int kList1Id = 104;

}  // namespace text_relay
