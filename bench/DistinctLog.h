#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// A log in which every entry is an ERROR line with a message of its own, so that parsing it
// gives one record per entry: the list the window has to show when a log holds a great
// many different errors. Messages come from the generator's catalogue with a name made of
// letters worked in (the merge ignores digits, so numbers alone would not keep them apart);
// every ninth carries a long payload and every twentieth a stack trace.
struct DistinctLogOptions {
    int64_t entries = 1'000'000;
    int64_t day = 0;  // days since 1970-01-01; the entries spread evenly over this UTC day
};

// Hands the log to sink in large blocks, in order; stops early when sink returns false.
// Gives whether every block was taken.
bool generateDistinctLog(const DistinctLogOptions& options,
                         const std::function<bool(std::string_view)>& sink);

// A name of letters only that differs for every n below 2^20.
std::string distinctName(int64_t n);
