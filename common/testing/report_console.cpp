// In the demos there is no test to fail: what the automation gives up on is told on
// the error output, and the demo goes on as far as it can.
#include <cstdio>

#include "common/testing/automation.h"

namespace automation {

void ReportFailure(const std::string& message, Where where) {
    std::fprintf(stderr, "%s:%d: %s\n", where.file, where.line, message.c_str());
}

}  // namespace automation
