#include <gtest/gtest.h>

#include "benchmarks/measure.h"

namespace bench {
namespace {

TEST(Measure, MedianSkipsWhatWasNotMeasured) {
    EXPECT_EQ(Median({3, 1, 2}), 2);
    EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(Median({NotMeasured(), 5, 1}), 3);
    EXPECT_FALSE(Measured(Median({})));
    EXPECT_FALSE(Measured(Median({NotMeasured()})));
}

TEST(Measure, FiguresKeepThreeSignificantDigits) {
    struct Case {
        double value;
        Unit unit;
        const char* text;
    };
    const Case kCases[] = {
        {412.4, Unit::Milliseconds, "412 ms"},   {12.345, Unit::Microseconds, "12.3 µs"},
        {0.0421, Unit::Percent, "0.042 %"},      {5.25, Unit::Megabytes, "5.25 MB"},
        {NotMeasured(), Unit::Kilobytes, "n/a"},
    };
    for (const auto& c : kCases) EXPECT_EQ(FormatValue(c.value, c.unit), c.text) << c.text;
}

TEST(Measure, GoalsAreJudgedOnlyWhenBothFiguresExist) {
    Row row;
    row.goal = {Goal::MaxRatio, 1.5};
    row.value = 150;
    row.bare = 100;
    EXPECT_EQ(FormatRatio(row), "1.50");
    EXPECT_EQ(GoalMet(row), "yes");
    row.value = 151;
    EXPECT_EQ(GoalMet(row), "no");
    row.pairedRatio = 1.2;  // measured in pairs: the pairs' ratio is the one judged
    EXPECT_EQ(FormatRatio(row), "1.20");
    EXPECT_EQ(GoalMet(row), "yes");
    row.pairedRatio = NotMeasured();
    row.bare = NotMeasured();
    EXPECT_EQ(FormatRatio(row), "");
    EXPECT_EQ(GoalMet(row), "");

    Row idle;
    idle.unit = Unit::Percent;
    idle.goal = {Goal::MaxValue, 1};
    idle.value = 0.5;
    EXPECT_EQ(GoalMet(idle), "yes");
    idle.value = 1;
    EXPECT_EQ(GoalMet(idle), "no");
    EXPECT_EQ(GoalText(idle.goal, idle.unit), "< 1.00 %");
}

TEST(Measure, TableHasOneLinePerRowAndShowsMissingProgramsAsNa) {
    Row missing;
    missing.measure = "start-up";
    missing.program = "talmor";
    missing.bare = 300;
    missing.bareName = "bare window";
    missing.goal = {Goal::MaxRatio, 1.25};
    const std::string table = FormatTable({missing});
    EXPECT_NE(table.find("| start-up | talmor | n/a | 300 ms (bare window) |  | ≤ 1.25 × bare |  |  |  |  |  |\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
}

TEST(Measure, ProgramsThatShowTheirArrivalsAreSetAgainstTheBarePeerShowingTheSame) {
    Row row;
    row.measure = "exchange: text delivery";
    row.program = "korvel_54";
    row.unit = Unit::Microseconds;
    row.value = 1200;
    EXPECT_EQ(FormatSameEffectRatio(row), "");  // no such peer: nothing judged
    EXPECT_EQ(SameEffectMet(row), "");
    row.sameEffectName = "list line added";
    EXPECT_EQ(SameEffectMet(row), "");  // the peer's figure is missing
    row.sameEffect = 1000;
    EXPECT_EQ(FormatSameEffectRatio(row), "1.20");
    EXPECT_EQ(SameEffectMet(row), "yes");
    row.value = 1201;
    EXPECT_EQ(SameEffectMet(row), "no");
    row.value = 1250;
    const std::string table = FormatTable({row});
    EXPECT_NE(table.find("| 1000 µs (list line added) | 1.25 | ≤ 1.20 × | no |\n"), std::string::npos) << table;
}

}  // namespace
}  // namespace bench
