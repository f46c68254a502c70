#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A deterministic, realistic log of a chosen size: entry lines
// "yyyy-MM-dd HH:mm:ss,SSS [LEVEL] [thread] [process] - message" with ascending timestamps
// spread evenly over whole UTC days, Java-like stack traces after some entries, and now and
// then a wrapped message line. Messages vary mostly in their digits, so merging entries that
// differ only in digits leaves a few hundred to a few thousand records.
struct LogGeneratorOptions {
    uint64_t sizeBytes = 0;  // written until at least this many bytes, ending on a whole entry
    int days = 1;            // number of UTC days, ending at endDay
    int64_t endDay = 0;      // days since 1970-01-01
    uint64_t seed = 1;
};

// Hands the log to sink in large blocks, in order; stops early when sink returns false.
// Gives the number of bytes handed over.
uint64_t generateLog(const LogGeneratorOptions& options,
                     const std::function<bool(std::string_view)>& sink);
std::string generateLogText(const LogGeneratorOptions& options);

// "yyyy-MM-dd" to days since 1970-01-01, for a real Gregorian date only.
std::optional<int64_t> parseDay(std::string_view text);
std::string formatDay(int64_t day);
int64_t todayUtc();
