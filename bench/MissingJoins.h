#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Logs full of lines whose level is the literal text "MISSING". Such a line joins every
// record of unknown level that has its message and process, so the number of occurrences
// grows with the product of those records and those lines: the case that must still load in
// memory and time linear in the lines.

// `errors` lines of level "error" (each a record of its own, of unknown level), then
// `missing` lines of level "MISSING", all with one message apart from its digits, on `day`
// (days since 1970-01-01). Every fiftieth MISSING line carries a
// one-line trace.
bool generateMissingJoins(int64_t errors, int64_t missing, int64_t day,
                          const std::function<bool(std::string_view)>& sink);

// Passes a log through to `sink` and, after every entry line that is the `every`-th one,
// adds a line with that line's timestamp, of level "error" or (twice as often) "MISSING",
// with one message apart from its digits.
class MissingJoinInserter {
  public:
    MissingJoinInserter(int64_t every, std::function<bool(std::string_view)> sink);
    bool put(std::string_view block);
    bool finish();

  private:
    bool line(std::string_view text);

    int64_t every_;
    std::function<bool(std::string_view)> sink_;
    std::string partial_;
    std::string out_;
    int64_t entries_ = 0;
    int64_t inserted_ = 0;
};
