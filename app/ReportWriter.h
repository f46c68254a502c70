#pragma once

// The headless report's two output forms, apart from the loading and the command line, so
// that they can be driven with any records (the fuzz target does).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Data.h"
#include "Dates.h"
#include "Log.h"

// Receives the report's bytes in large blocks.
using ReportSink = std::function<void(std::string_view bytes)>;

// Output is gathered in one buffer and handed to the sink in large blocks.
class ReportOut {
  public:
    explicit ReportOut(ReportSink sink) : sink_(std::move(sink)) {}
    void put(std::string_view s);
    void put(char c) { buffer_.push_back(c); }
    void flush();

  private:
    ReportSink sink_;
    std::string buffer_;
};

// One line per record: count, level, process, message and time range.
void writeTextReport(ReportOut& out, const std::vector<Log>& logs,
                     const std::vector<int64_t>& positions);
// One JSON object: the numbers of the load result, the starting day and every record with
// all its occurrences.
void writeJsonReport(ReportOut& out, const Data::LoadResult& result, EquatableDate startingDate,
                     const std::vector<Log>& logs, const std::vector<int64_t>& positions);
