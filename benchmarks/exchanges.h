// One exchange through each subsystem's own code, beside the bare platform primitive
// it rests on, measured alternately in the same run. Each returns its row; a program
// that is not built or does not answer leaves the figure n/a.
#pragma once

#include <vector>

#include "measure.h"

namespace bench {

struct ExchangeOptions {
    int iterations = 200;  // per side; the slow exchanges (DDE, COM) take a quarter
    int warmUp = 10;
};

// Runs every exchange; starts and ends the programs and the bare peers it needs.
std::vector<Row> MeasureExchanges(const ExchangeOptions& options);

}  // namespace bench
