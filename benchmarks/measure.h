// The figures of one benchmark run and the table they are printed in. Plain
// functions without windows, so the table's rules are unit tested.
#pragma once

#include <string>
#include <vector>

namespace bench {

// A rate (MB/s) is better when higher: its ratios are turned round, bare over the
// program's, so that every ratio of the table reads as a cost against the other figure.
enum class Unit { Milliseconds, Microseconds, Percent, Megabytes, Kilobytes, MegabytesPerSecond };

// What a row must reach: nothing, a ratio to its bare figure, or a value.
struct Goal {
    enum Kind { None, MaxRatio, MaxValue } kind = None;
    double limit = 0;
};

// A figure that could not be measured (the program is not built, or did not answer)
// is NaN and prints as n/a.
double NotMeasured();
bool Measured(double value);

struct Row {
    std::string measure;  // "start-up", "exchange: room message" ...
    std::string program;
    std::string architecture;  // "x86" or "x64": the build that was measured
    double value = NotMeasured();
    double bare = NotMeasured();  // the bare platform's figure of the same run, if any
    Unit unit = Unit::Milliseconds;
    Goal goal;
    std::string bareName;  // what the bare figure is
    // When the figures come in pairs measured one after the other, the median of the
    // pairs' ratios, which drift on a busy machine does not move; else value / bare.
    double pairedRatio = NotMeasured();
    // For a program that shows every arrival: the bare peer that shows the same with raw
    // controls, measured in the same turns. The fair comparison: what our code adds.
    double sameEffect = NotMeasured();
    std::string sameEffectName;
};

// How close a program that shows its arrivals must come to the bare peer showing the same.
constexpr double kSameEffectGoal = 1.2;

double Median(std::vector<double> values);  // NaN for none

std::string FormatValue(double value, Unit unit);
// value / bare (for a rate bare / value), "" when there is no bare figure.
std::string FormatRatio(const Row& row);
std::string GoalText(const Goal& goal, Unit unit);
// "yes", "no", or "" when the row has no goal or no figure.
std::string GoalMet(const Row& row);

// The program's figure against the same-effect bare peer's: ratio and "yes"/"no", both ""
// when the row has no such peer or a figure is missing.
std::string FormatSameEffectRatio(const Row& row);
std::string SameEffectMet(const Row& row);

// The whole table in Markdown, one line per row, UTF-8.
std::string FormatTable(const std::vector<Row>& rows);

}  // namespace bench
