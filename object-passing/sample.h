// The sample data that Command2 sends: three text fields f1, f2, f3 of defined size 10,
// 8 records, each value the decimal text of a random integer from 0 to 89999.
#pragma once

#include <random>
#include <string>

#include "recordset.h"

namespace object_passing {

inline constexpr int kSampleFields = 3;
inline constexpr int kSampleRecords = 8;
inline constexpr long kSampleDefinedSize = 10;
inline constexpr int kSampleRange = 90000;

// "f" followed by the field's number from 1.
std::wstring SampleFieldName(int number);
// The new recordset with the sample fields appended, open and empty.
Recordset NewSampleRecordset();
// The integer part of r times 90000 for r in [0, 1), as decimal text; r of 1 or more
// (which some generators can round to) still gives at most 89999.
std::wstring SampleValue(double r);

// Reseeded from the clock at every send.
class SampleGenerator {
public:
    void Reseed();
    double Next();  // in [0, 1)

private:
    std::mt19937 engine_;
};

}  // namespace object_passing
