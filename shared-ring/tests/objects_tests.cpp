// The named objects, made and opened in this process as two programs would: the
// descriptor that keeps other users out, a name taken before us, and the partner's ring
// refused for each thing that does not hold.
#include <gtest/gtest.h>
#include <aclapi.h>

#include "common/handles.h"
#include "shared-ring/layout.h"
#include "shared-ring/objects.h"
#include "shared-ring/ring.h"

namespace {

using namespace shared_ring;

TEST(Objects, OurRingIsForTheCurrentUserOnlyAndOpensAsAPartnersRing) {
    OwnRing own;
    ASSERT_EQ(CreateOwnRing(L"TestRing", own), L"");
    // One entry in the access list: full access for the user who made it. Wine keeps the
    // list as given, but runs every program as the one user, so it refuses nobody with it.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(own.section.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    common::UniqueLocal owned(descriptor);
    ASSERT_NE(dacl, nullptr);
    EXPECT_EQ(dacl->AceCount, 1);

    PartnerRing partner;
    std::wstring problem;
    EXPECT_EQ(OpenPartnerRing(L"TestRing", GetCurrentProcessId(), partner, problem), OpenResult::kOpened) << problem;
    EXPECT_EQ(OpenPartnerRing(L"NoSuchRing", GetCurrentProcessId(), partner, problem), OpenResult::kNotYet);
}

TEST(Objects, ANameTakenBeforeUsIsRefused) {
    const std::wstring name = SectionName(L"Squatted", GetCurrentProcessId());
    common::UniqueHandle squatter(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize, name.c_str()));
    ASSERT_TRUE(squatter);
    OwnRing own;
    EXPECT_EQ(CreateOwnRing(L"Squatted", own), L"another program made the section " + name + L" first");
    EXPECT_FALSE(own.section);

    const std::wstring eventName = DataEventName(L"SquattedEvent", GetCurrentProcessId());
    common::UniqueHandle eventSquatter(CreateEventW(nullptr, FALSE, FALSE, eventName.c_str()));
    ASSERT_TRUE(eventSquatter);
    OwnRing other;
    EXPECT_EQ(CreateOwnRing(L"SquattedEvent", other), L"another program made the event " + eventName + L" first");
}

// A ring that another program made under the partner's name, with a header that lies.
TEST(Objects, APartnersRingWhoseHeaderLiesIsRefused) {
    struct Case {
        const char* name;
        DWORD sectionSize;
        DWORD claimedProcess;  // 0: our own
        const wchar_t* problemStart;
    };
    const Case kCases[] = {
        {"another writer claimed", kSectionSize, 4, L"it claims to be written by process 4"},
        {"a section too small", 4096, 0, L"its section has 4096 bytes"},
    };
    int round = 0;
    for (const auto& c : kCases) {
        const std::wstring caption = L"Forged" + std::to_wstring(++round);
        const DWORD self = GetCurrentProcessId();
        // Made as our programs make theirs, so that only the header is wrong.
        UserOnlySecurity security;
        ASSERT_TRUE(security.Attributes());
        common::UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0,
                                                        c.sectionSize, SectionName(caption, self).c_str()));
        common::UniqueHandle data(
            CreateEventW(security.Attributes(), FALSE, FALSE, DataEventName(caption, self).c_str()));
        common::UniqueHandle space(
            CreateEventW(security.Attributes(), FALSE, FALSE, SpaceEventName(caption, self).c_str()));
        ASSERT_TRUE(section && data && space) << c.name;
        common::MappedView view(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_TRUE(view) << c.name;
        if (c.sectionSize >= kDataOffset) InitializeRing(view.get(), c.claimedProcess ? c.claimedProcess : self);
        PartnerRing partner;
        std::wstring problem;
        EXPECT_EQ(OpenPartnerRing(caption, self, partner, problem), OpenResult::kRefused) << c.name;
        EXPECT_EQ(problem.rfind(c.problemStart, 0), 0u) << c.name << ": " << problem;
    }
}

}  // namespace
