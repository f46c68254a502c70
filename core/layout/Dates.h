#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

inline constexpr int64_t SECONDS_PER_DAY = 86400;

// An instant as seconds since 1970-01-01 00:00:00 UTC.
struct EquatableDate {
    double d = 0;
    bool operator==(const EquatableDate& o) const { return d == o.d; }
    bool operator<(const EquatableDate& o) const { return d < o.d; }
};

// Seconds since 1970 of "now".
double currentInstant();

// The two readers run on every line of a file: hand-written, allocation-free and strict.
// "yyyy-MM-dd" in GMT: exactly ten characters, a real Gregorian date.
std::optional<double> readShortDate(std::string_view text);
// "yyyy-MM-dd HH:mm:ss,SSS" in GMT, optionally followed by blanks (space, tab) only.
std::optional<double> readLongDate(std::string_view text);

struct LoadingDatesData {
    std::vector<EquatableDate> shortDatesList;
    std::vector<int64_t> occurancesList;
    std::vector<int64_t> firstIndexList;

    LoadingDatesData() = default;
    LoadingDatesData(std::vector<EquatableDate> shortDates, std::vector<int64_t> occurances,
                     std::vector<int64_t> firstIndexes);

    // The start of the date's UTC day: 00:00:00 UTC at or before it, also before 1970.
    static EquatableDate convertToShortDate(double date);
    int64_t occurancesAt(double date) const;
    int64_t occurancesAfterAndIncluding(double date) const;

    bool operator==(const LoadingDatesData&) const = default;
};
