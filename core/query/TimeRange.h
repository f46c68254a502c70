#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

// Instants in whole milliseconds since 1970-01-01 00:00:00 UTC. A log's stamps carry
// milliseconds, and whole numbers make the ends of a range and the edges of the timeline's
// buckets exact: a stamp read as 10:00:00,000 is never a hair before 10:00.
inline constexpr int64_t MS_PER_SECOND = 1000;
inline constexpr int64_t MS_PER_DAY = 86'400'000;

// The stamp of an occurrence in milliseconds, rounded to the nearest; none for an absent
// date (NaN) or one past what 64 bits of milliseconds hold.
inline std::optional<int64_t> millisOf(double date) {
    const double ms = date * 1000.0;
    if (!(std::fabs(ms) < 9.0e18)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(std::llround(ms));
}

// A half-open span of time, [sinceMs, untilMs).
struct TimeRange {
    int64_t sinceMs = 0;
    int64_t untilMs = 0;

    bool contains(int64_t ms) const { return ms >= sinceMs && ms < untilMs; }
    bool contains(double date) const {
        const std::optional<int64_t> ms = millisOf(date);
        return ms && contains(*ms);
    }
    bool empty() const { return untilMs <= sinceMs; }
    bool operator==(const TimeRange&) const = default;
};

// "YYYY-MM-DD" (the start of that UTC day) or "YYYY-MM-DDTHH:MM", optionally with ":SS" and
// then ".mmm" (one to three digits of a second), in UTC. None for anything else, and for a
// field out of its range (month 13, hour 24, second 60).
std::optional<int64_t> readInstant(std::string_view text);
