#pragma once

// The headless report: `quorvane --report [options] FILE`. Runs the same loading pipeline
// as the window, without a display, and prints the records that pass the filter.
// argv[1] is "--report". Returns the process's exit code.
int runReport(int argc, char** argv);

// The usage text of the command line.
const char* reportUsage();
