// A flood of hellos from senders that name no window, into one copy of talmor: how long
// it takes to digest 2000 and 10000 of them, and how many it takes per second.
#pragma once

#include <vector>

#include "measure.h"

namespace bench {

std::vector<Row> MeasureHelloFlood();

}  // namespace bench
