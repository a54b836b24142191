// The only difference between the two programs: their own name and their partner's.
#pragma once

namespace object_passing {

#ifdef KORVEL_ROLE_B
inline constexpr wchar_t kOwnName[] = L"Korvel_54_B";
inline constexpr wchar_t kPartnerName[] = L"Korvel_54_A";
inline constexpr bool kLeftWindow = false;
#else
inline constexpr wchar_t kOwnName[] = L"Korvel_54_A";
inline constexpr wchar_t kPartnerName[] = L"Korvel_54_B";
inline constexpr bool kLeftWindow = true;
#endif

inline constexpr wchar_t kClassName[] = L"cPassing";

}  // namespace object_passing
