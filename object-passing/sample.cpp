/*
 * Builds an empty, open recordset and separately turns random fractions into value text; until
 * Reseed runs, Next repeats the engine's fixed default sequence.
 */
#include "sample.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace object_passing {

std::wstring SampleFieldName(int number) {
    return L"f" + std::to_wstring(number);
}

Recordset NewSampleRecordset() {
    Recordset recordset;
    for (int j = 1; j <= kSampleFields; ++j)
        recordset.AppendField({SampleFieldName(j), adVarChar, kSampleDefinedSize, adFldUnspecified});
    recordset.Open();
    return recordset;
}

std::wstring SampleValue(double r) {
    const double scaled = std::floor(std::clamp(r, 0.0, 1.0) * kSampleRange);
    // An r of 1.0 scales to 90000, which the min lowers to 89999; 0.5 gives "45000".
    return std::to_wstring(std::min(static_cast<int>(scaled), kSampleRange - 1));
}

void SampleGenerator::Reseed() {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // Seed words are 32 bits, so the clock count goes in as two halves.
    std::seed_seq seed{static_cast<unsigned>(now), static_cast<unsigned>(static_cast<unsigned long long>(now) >> 32)};
    engine_.seed(seed);
}

double SampleGenerator::Next() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
}

}  // namespace object_passing
