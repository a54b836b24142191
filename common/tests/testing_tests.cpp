// The test library itself: a wait that gives up fails the test at the line that waited.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "common/testing/automation.h"

namespace {

struct GivingUp {
    const char* what;
    int line;  // where the test waited
    testing::TestPartResultArray failures;
};

TEST(Waits, AWaitThatGivesUpNamesTheCallersLineWhatItWaitedForAndWhatItSaw) {
    GivingUp cases[2] = {{"a plain wait", 0, {}}, {"a wait on a process", 0, {}}};
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &cases[0].failures);
        cases[0].line = __LINE__ + 1;
        automation::WaitUntil([] { return false; }, "the sky to fall", [] { return std::string("a blue sky"); }, 50);
    }
    {
        // A program that never opens a window: the wait names what the process showed.
        automation::Process idle(automation::ProgramPath(L"attacker.exe"), L"mapping testing.idle 4 0 3");
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &cases[1].failures);
        cases[1].line = __LINE__ + 1;
        idle.WaitForWindow(L"NoSuchClass", L"", 200);
    }
    const char* expected[2] = {"waiting for the sky to fall; last seen: a blue sky", "; last seen: "};
    for (int i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        ASSERT_EQ(c.failures.size(), 1) << c.what;
        const testing::TestPartResult& failure = c.failures.GetTestPartResult(0);
        EXPECT_EQ(failure.line_number(), c.line) << c.what;
        EXPECT_NE(std::string(failure.file_name()).find("testing_tests.cpp"), std::string::npos) << c.what;
        EXPECT_NE(std::string(failure.message()).find(expected[i]), std::string::npos)
            << c.what << ": " << failure.message();
    }
}

}  // namespace
