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
    missing.architecture = "x86";
    missing.bare = 300;
    missing.bareName = "bare window";
    missing.goal = {Goal::MaxRatio, 1.25};
    const std::string table = FormatTable({missing});
    EXPECT_NE(
        table.find("| start-up | talmor | x86 | n/a | 300 ms (bare window) |  | ≤ 1.25 × bare |  |  |  |  |  |\n"),
        std::string::npos)
        << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
    // Every line has as many cells as the header: the architecture is a column of its own.
    const size_t header = table.find('\n');
    EXPECT_EQ(std::count(table.begin(), table.begin() + static_cast<long>(header), '|'),
              std::count(table.begin() + static_cast<long>(table.rfind('\n', table.size() - 2)), table.end(), '|'));
    EXPECT_EQ(table.rfind("| Measure | Program | Architecture | Figure | Bare platform |", 0), 0u) << table;
}

// A rate is better when higher: its ratios read as a cost, the other figure over the program's,
// so that a goal of at most 1.5 times the bare cost means the same for a rate as for a time.
TEST(Measure, RatesAreJudgedAsCostsAgainstTheirBareFigures) {
    Row row;
    row.measure = "throughput: 64 KB messages";
    row.program = "PipeServer";
    row.architecture = "x64";
    row.unit = Unit::MegabytesPerSecond;
    row.goal = {Goal::MaxRatio, 1.5};
    row.value = 100;
    row.bare = 150;
    row.bareName = "bare pipe";
    EXPECT_EQ(FormatValue(row.value, row.unit), "100 MB/s");
    EXPECT_EQ(FormatRatio(row), "1.50");
    EXPECT_EQ(GoalMet(row), "yes");
    row.value = 99;
    EXPECT_EQ(GoalMet(row), "no");
    row.value = 300;  // faster than the bare primitive
    EXPECT_EQ(FormatRatio(row), "0.50");
    row.value = 0;  // nothing got through: no ratio, nothing judged
    EXPECT_EQ(FormatRatio(row), "");
    EXPECT_EQ(GoalMet(row), "");

    row.value = 100;
    row.sameEffectName = "list line added";
    row.sameEffect = 120;
    EXPECT_EQ(FormatSameEffectRatio(row), "1.20");
    EXPECT_EQ(SameEffectMet(row), "yes");
    row.sameEffect = 121;
    EXPECT_EQ(SameEffectMet(row), "no");
    const std::string table = FormatTable({row});
    EXPECT_NE(table.find("| throughput: 64 KB messages | PipeServer | x64 | 100 MB/s | 150 MB/s (bare pipe) | 1.50 | ≤ "
                         "1.50 × bare | "
                         "yes | 121 MB/s (list line added) | 1.21 | ≤ 1.20 × | no |\n"),
              std::string::npos)
        << table;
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
