#pragma once

#include "app/CommandLine.h"

// The headless report: `quorvane --report [options] FILE`. Runs the same loading pipeline
// as the window, without a display, and prints the records that pass the filter.
// Returns the process's exit code.
int runReport(const CommandLine& options);
