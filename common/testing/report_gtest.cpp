// In the tests, whatever the automation gives up on fails the running test.
#include <gtest/gtest.h>

#include "common/testing/automation.h"

namespace automation {

void ReportFailure(const std::string& message, Where where) {
    ADD_FAILURE_AT(where.file, where.line) << message;
}

}  // namespace automation
