/*
 * Turns measured rows into the cells of a Markdown table and judges them against their goals.
 * FormatTable walks the rows and gets its figures, ratios and verdicts from the smaller functions.
 * NaN stands for a missing figure and passes through the ratios, ending as "n/a" for a figure and
 * as an empty cell for a ratio or verdict.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace bench {

namespace {

// The leading space is part of the text, so callers append it directly to the number.
const char* UnitText(Unit unit) {
    switch (unit) {
        case Unit::Milliseconds:
            return " ms";
        case Unit::Microseconds:
            return " µs";
        case Unit::Percent:
            return " %";
        case Unit::Megabytes:
            return " MB";
        case Unit::Kilobytes:
            return " KB";
        case Unit::MegabytesPerSecond:
            return " MB/s";
    }
    return "";
}

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Three significant figures are as much as a run on a shared machine supports.
std::string Number(double value) {
    // The size without its sign picks the decimals, so -12.34 is rounded like 12.34: 123.4 gives
    // "123", 12.34 "12.3", 1.234 "1.23" and 0.1234 "0.123".
    const double magnitude = std::fabs(value);
    if (magnitude >= 100) return Printf("%.0f", value);
    if (magnitude >= 10) return Printf("%.1f", value);
    if (magnitude >= 1) return Printf("%.2f", value);
    return Printf("%.3f", value);
}

// How many times the other figure's cost the program's is: for a time value / other,
// for a rate other / value.
double CostRatio(double value, double other, Unit unit) {
    // A zero divisor counts as not measured too, so no infinity reaches the table. For a rate, 50
    // MB/s against a bare 100 MB/s gives 2.00, the same cost as 20 ms against 10 ms.
    if (!Measured(value) || !Measured(other)) return NotMeasured();
    if (unit == Unit::MegabytesPerSecond) return value > 0 ? other / value : NotMeasured();
    return other > 0 ? value / other : NotMeasured();
}

// A paired ratio takes precedence, so the printed ratio may differ from the quotient of the two
// figures printed beside it.
double Ratio(const Row& row) {
    if (Measured(row.pairedRatio)) return row.pairedRatio;
    return CostRatio(row.value, row.bare, row.unit);
}

}  // namespace

double NotMeasured() {
    // NaN is not equal even to itself, so a missing figure must be tested with Measured and not
    // with ==.
    return std::numeric_limits<double>::quiet_NaN();
}
bool Measured(double value) {
    return !std::isnan(value);
}

double Median(std::vector<double> values) {
    // Missing figures go first: std::sort needs a consistent order, which NaN breaks. The vector
    // is the function's own copy, so the caller's order stays.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !Measured(v); }), values.end());
    if (values.empty()) return NotMeasured();
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count takes the mean of the middle two: 1, 3, 4, 10 gives 3.5, while 1, 3, 4 gives
    // 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string FormatValue(double value, Unit unit) {
    if (!Measured(value)) return "n/a";
    return Number(value) + UnitText(unit);
}

std::string FormatRatio(const Row& row) {
    const double ratio = Ratio(row);
    return Measured(ratio) ? Printf("%.2f", ratio) : "";
}

// The signs must agree with the comparisons in GoalMet: a ratio may equal its limit, a value must
// stay below it.
std::string GoalText(const Goal& goal, Unit unit) {
    switch (goal.kind) {
        case Goal::None:
            return "";
        case Goal::MaxRatio:
            return "≤ " + Printf("%.2f", goal.limit) + " × bare";
        case Goal::MaxValue:
            return "< " + Number(goal.limit) + UnitText(unit);
    }
    return "";
}

std::string GoalMet(const Row& row) {
    switch (row.goal.kind) {
        case Goal::None:
            return "";
        case Goal::MaxRatio: {
            const double ratio = Ratio(row);
            if (!Measured(ratio)) return "";
            return ratio <= row.goal.limit ? "yes" : "no";
        }
        case Goal::MaxValue:
            if (!Measured(row.value)) return "";
            return row.value < row.goal.limit ? "yes" : "no";
    }
    return "";
}

namespace {

// The name decides whether a row has such a peer; a figure without a name is ignored. The paired
// ratio plays no part here, as it belongs to the bare figure.
double SameEffectRatio(const Row& row) {
    if (row.sameEffectName.empty()) return NotMeasured();
    return CostRatio(row.value, row.sameEffect, row.unit);
}

}  // namespace

std::string FormatSameEffectRatio(const Row& row) {
    const double ratio = SameEffectRatio(row);
    return Measured(ratio) ? Printf("%.2f", ratio) : "";
}

std::string SameEffectMet(const Row& row) {
    const double ratio = SameEffectRatio(row);
    if (!Measured(ratio)) return "";
    // x87 divisions keep extra bits: a ratio of exactly the goal must still meet it.
    return ratio <= kSameEffectGoal * (1 + 1e-12) ? "yes" : "no";
}

std::string FormatTable(const std::vector<Row>& rows) {
    const std::string sameEffectGoal = "≤ " + Printf("%.2f", kSameEffectGoal) + " ×";
    std::string table =
        "| Measure | Program | Architecture | Figure | Bare platform | Ratio | Goal | Met "
        "| Bare peer showing the same | Ratio | Goal | Met |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        std::string bare, sameEffect, goal;
        // A named figure that is missing prints as "n/a (name)", while a row without a name leaves
        // the cell empty.
        if (!row.bareName.empty()) bare = FormatValue(row.bare, row.unit) + " (" + row.bareName + ")";
        if (!row.sameEffectName.empty()) {
            sameEffect = FormatValue(row.sameEffect, row.unit) + " (" + row.sameEffectName + ")";
            goal = sameEffectGoal;
        }
        // The cells must keep the number and order of the header's twelve columns. Texts go in as
        // they are, so a '|' in a name would start a new cell.
        table += "| " + row.measure + " | " + row.program + " | " + row.architecture + " | " +
                 FormatValue(row.value, row.unit) + " | " + bare + " | " + FormatRatio(row) + " | " +
                 GoalText(row.goal, row.unit) + " | " + GoalMet(row) + " | " + sameEffect + " | " +
                 FormatSameEffectRatio(row) + " | " + goal + " | " + SameEffectMet(row) + " |\n";
    }
    return table;
}

}  // namespace bench
