// The headless report's output and exit paths: its last diagnostic, write failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

using ::testing::HasSubstr;

const std::string SAMPLE = std::string(FIXTURES_DIR) + "/../../samples/sample.log";

int firstAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                return cpu;
            }
        }
    }
    return 0;
}

// The run that hands over the records prints its end after the loop has them; on one CPU the
// exit used to come first in most runs.
TEST(ReportOutput, EveryRunPrintsTheEndOfItsLastBackgroundTask) {
    ChildOptions options;
    options.cpu = firstAllowedCpu();
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const ChildResult r = runChild({QUORVANE_BINARY, "--report", SAMPLE}, options);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_THAT(r.err, HasSubstr("\nEnd of BG task for loadLogs()\n"));
        EXPECT_THAT(r.err, HasSubstr("\nLoad logs result, lines: "));
    }
}

}  // namespace
