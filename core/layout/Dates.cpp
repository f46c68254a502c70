#include "core/layout/Dates.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of count digits at text[at], or -1 when any of them is not a digit.
int readDigits(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (!isDigit(text[k])) {
            return -1;
        }
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

// Days since 1970 of the "yyyy-MM-dd" at the start of text, which has at least ten bytes.
std::optional<int64_t> computeDay(std::string_view text) {
    if (text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const int y = readDigits(text, 0, 4);
    const int m = readDigits(text, 5, 2);
    const int d = readDigits(text, 8, 2);
    // "yyyy" is the year of the era, which has no year zero.
    if (y < 1 || m < 0 || d < 0) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                              day{static_cast<unsigned>(d)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date}.time_since_epoch().count();
}

// Consecutive lines of a log almost always carry the same day, so each thread remembers
// the last ten characters it read and their result.
std::optional<int64_t> readDay(std::string_view text) {
    thread_local char lastText[10] = {};
    thread_local std::optional<int64_t> lastDay;
    thread_local bool haveLast = false;
    // Two fixed-size loads instead of a call to memcmp: this runs once per line.
    uint64_t a, b;
    uint16_t c, d;
    std::memcpy(&a, lastText, 8);
    std::memcpy(&b, text.data(), 8);
    std::memcpy(&c, lastText + 8, 2);
    std::memcpy(&d, text.data() + 8, 2);
    if (haveLast && a == b && c == d) {
        return lastDay;
    }
    lastDay = computeDay(text);
    std::memcpy(lastText, text.data(), 10);
    haveLast = true;
    return lastDay;
}

}  // namespace

double currentInstant() {
    using std::chrono::duration;
    using std::chrono::system_clock;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<double> readShortDate(std::string_view text) {
    if (text.size() != 10) {
        return std::nullopt;
    }
    const std::optional<int64_t> days = readDay(text);
    if (!days) {
        return std::nullopt;
    }
    return static_cast<double>(*days * SECONDS_PER_DAY);
}

std::optional<double> readLongDate(std::string_view text) {
    constexpr size_t LENGTH = 23;  // "yyyy-MM-dd HH:mm:ss,SSS"
    if (text.size() < LENGTH) {
        return std::nullopt;
    }
    for (size_t k = LENGTH; k < text.size(); ++k) {
        if (text[k] != ' ' && text[k] != '\t') {
            return std::nullopt;
        }
    }
    if (text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != ',') {
        return std::nullopt;
    }
    const std::optional<int64_t> days = readDay(text);
    const int hours = readDigits(text, 11, 2);
    const int minutes = readDigits(text, 14, 2);
    const int seconds = readDigits(text, 17, 2);
    const int millis = readDigits(text, 20, 3);
    if (!days || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 ||
        seconds > 59 || millis < 0) {
        return std::nullopt;
    }
    const int64_t totalSeconds =
        *days * SECONDS_PER_DAY + int64_t{hours} * 3600 + int64_t{minutes} * 60 + seconds;
    // One division of the exact millisecond count gives the double nearest to the instant.
    return static_cast<double>(totalSeconds * 1000 + millis) / 1000.0;
}

LoadingDatesData::LoadingDatesData(std::vector<EquatableDate> shortDates,
                                   std::vector<int64_t> occurances,
                                   std::vector<int64_t> firstIndexes)
    : shortDatesList(std::move(shortDates)),
      occurancesList(std::move(occurances)),
      firstIndexList(std::move(firstIndexes)) {}

EquatableDate LoadingDatesData::convertToShortDate(double date) {
    // Outside the 64-bit range (and for NaN) the conversion is undefined; such a value has no
    // day, and is handed back as it is.
    if (!(std::fabs(date) < 9.2e18)) {
        return EquatableDate{date};
    }
    // Rounded down, also before 1970: an instant belongs to the day it falls in, never to
    // the following one.
    const auto t = static_cast<int64_t>(std::floor(date));
    int64_t r = t % SECONDS_PER_DAY;
    if (r < 0) {
        r += SECONDS_PER_DAY;
    }
    return EquatableDate{static_cast<double>(t - r)};
}

int64_t LoadingDatesData::occurancesAt(double date) const {
    const EquatableDate dayStart = convertToShortDate(date);
    for (size_t k = 0; k < shortDatesList.size() && k < occurancesList.size(); ++k) {
        if (shortDatesList[k] == dayStart) {
            return occurancesList[k];
        }
    }
    return 0;
}

int64_t LoadingDatesData::occurancesAfterAndIncluding(double date) const {
    const EquatableDate dayStart = convertToShortDate(date);
    const size_t count = std::min(shortDatesList.size(), occurancesList.size());
    bool indexed = false;
    for (size_t k = 0; k < count && !indexed; ++k) {
        indexed = shortDatesList[k] == dayStart;
    }
    if (!indexed) {
        return 0;
    }
    int64_t total = 0;
    for (size_t k = 0; k < count; ++k) {
        if (shortDatesList[k].d >= dayStart.d) {
            total += occurancesList[k];
        }
    }
    return total;
}
