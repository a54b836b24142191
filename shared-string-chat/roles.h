// The role tables: the only difference between Ardan and Bemlo. Each program is built
// with one of them as its own role; the partner's markers are the other role's own.
#pragma once

#include "ids.h"

namespace roles {

struct Role {
    const wchar_t* caption;
    const wchar_t* speakerPrefix;
    const wchar_t* imageName;  // what the partner looks for in the process list
    const wchar_t* leaveRequest;
    const wchar_t* departureMarker;
    const wchar_t* sneakOffMarker;
    const wchar_t* duplicateCopyNotice;
    const wchar_t* greetingPartnerRunning;
    const wchar_t* greetingPartnerAbsent;
    const wchar_t* reproach;
    const wchar_t* farewell;
    int windowLeftTwips;
};

inline constexpr Role kArdan{
    ids::kArdanCaption,
    L"Ardan说道：",
    L"Ardan.exe",
    L"Ardan要走了",
    L"Ardan已走了",
    L"Ardan想开溜",
    L"老兄我已在台上了！",
    L"Bemlo你来啦！老兄我来迟了。今天聊什么话题？",
    L"不见Bemlo，快请他上来吧！",
    L"喂！老弟呀，怎么不打声招呼就想走？",
    L"老弟你要走了？好走！我也走了。拜拜！",
    2200,
};

inline constexpr Role kBemlo{
    ids::kBemloCaption,
    L"Bemlo说道：",
    L"Bemlo.exe",
    L"Bemlo要走了",
    L"Bemlo已走了",
    L"Bemlo想开溜",
    L"老弟我已在台上了！",
    L"Ardan你来啦！老弟我来迟了。今天聊什么话题？",
    L"不见Ardan，快请他上来吧！",
    L"喂！老兄呀，怎么不打声招呼就想走？",
    L"老兄你要走了？好走！我也走了。拜拜！",
    5800,
};

// Chosen by the build: ROLE_ARDAN or ROLE_BEMLO.
#if defined(ROLE_ARDAN)
inline constexpr const Role& kOwn = kArdan;
inline constexpr const Role& kPartner = kBemlo;
#elif defined(ROLE_BEMLO)
inline constexpr const Role& kOwn = kBemlo;
inline constexpr const Role& kPartner = kArdan;
#endif

// Common to both roles.
inline constexpr wchar_t kSharedStringName[] = L"Zarn";
inline constexpr int kWindowTopTwips = 3000;

}  // namespace roles
