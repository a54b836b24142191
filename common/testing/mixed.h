// The cases of a mixed pair: one program of the test's own build, its partner of the
// other bitness, in both directions (a test parameter: which of the two comes from the
// partner build). They skip, saying why, unless this is a mixed run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/testing/automation.h"

namespace automation {

// Which program of a pair (or which copy, of a single-program subsystem) the partner
// build gives; the other comes from the test's own build.
enum class PartnerIs { First, Second };

inline Build BuildOfFirst(PartnerIs partner) {
    return partner == PartnerIs::First ? Build::Partner : Build::Own;
}
inline Build BuildOfSecond(PartnerIs partner) {
    return partner == PartnerIs::Second ? Build::Partner : Build::Own;
}

inline int BitsOfBuild(Build build) {
    return build == Build::Own ? OwnBits() : PartnerBits();
}

// "32-bit" or "64-bit", for the message of a case that fails.
inline std::string BitsOf(Build build) {
    return std::to_string(BitsOfBuild(build)) + "-bit";
}

// A program of the pair runs with the bitness of the build it was taken from (a partner
// build of the test's own bitness would make the pair prove nothing).
inline void ExpectBitsOf(const Process& program, Build build) {
    EXPECT_EQ(ProcessBits(program.Handle()), BitsOfBuild(build))
        << "the program from the " << (build == Build::Own ? "own" : "partner") << " build";
}

// The two programs of a pair taken from the builds the direction gives, for as long as
// this lives: the first is the partner build's, or the second is.
class PairOfBuilds {
public:
    PairOfBuilds(PartnerIs partner, const std::wstring& firstExe, const std::wstring& secondExe)
        : partner_({partner == PartnerIs::First ? firstExe : secondExe}) {}

private:
    PartnerPrograms partner_;
};

inline std::string MixedPairName(const ::testing::TestParamInfo<PartnerIs>& info) {
    return info.param == PartnerIs::First ? "PartnerFirst" : "PartnerSecond";
}

}  // namespace automation

// INSTANTIATE_MIXED_PAIR(Suite): both directions of every TEST_P of the suite.
#define INSTANTIATE_MIXED_PAIR(suite)                                                                        \
    INSTANTIATE_TEST_SUITE_P(BothDirections, suite,                                                          \
                             ::testing::Values(automation::PartnerIs::First, automation::PartnerIs::Second), \
                             automation::MixedPairName)

// The first statement of a mixed-pair case.
#define SKIP_UNLESS_MIXED_RUN()                                                               \
    if (!automation::MixedRun())                                                              \
    GTEST_SKIP() << "not a mixed run: SUITE_PARTNER_BIN names no build of the other bitness " \
                    "(SUITE_MIX=1 scripts/test.sh runs the mixed pairs)"
