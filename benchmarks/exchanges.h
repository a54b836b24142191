// One exchange through each subsystem's own code, beside the bare platform primitive
// it rests on, measured alternately in the same run. Each returns its row; a program
// that is not built or does not answer leaves the figure n/a.
#pragma once

#include <vector>

#include "measure.h"

namespace bench {

// The text relay's rendezvous file: a copy that was ended leaves it behind, and a new
// copy would then pair with a dead window, so runs remove it before starting one.
constexpr wchar_t kRendezvousFile[] = L"C:\\记录1982.dat";

struct ExchangeOptions {
    int iterations = 200;  // per side; the slow exchanges (DDE, COM) take a quarter
    int warmUp = 10;
};

// Runs every exchange; starts and ends the programs and the bare peers it needs.
std::vector<Row> MeasureExchanges(const ExchangeOptions& options);

}  // namespace bench
