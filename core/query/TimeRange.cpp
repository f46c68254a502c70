/*
 * Reads a date, or a date and time, of fixed layout into whole milliseconds. The date part goes to
 * readShortDate, and the clock fields are then picked out by their character positions, each
 * checked for digits and range before the sum is made. A field that fails gives no value.
 */
#include "core/query/TimeRange.h"

#include "core/layout/Dates.h"

namespace {

// The value of `count` digits at text[at], or -1 when the text is short or one is no digit.
int digitsAt(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9') {
            return -1;
        }
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

}  // namespace

std::optional<int64_t> readInstant(std::string_view text) {
    // The times the JSON report prints end in "Z"; they read back as they were written.
    if (text.size() > 16 && text.back() == 'Z') {
        // The length test leaves a bare date followed by Z unstripped, so it is refused below.
        text.remove_suffix(1);
    }
    const std::optional<double> day = readShortDate(text.substr(0, 10));
    if (!day) {
        return std::nullopt;
    }
    const auto dayMs = static_cast<int64_t>(*day) * MS_PER_SECOND;
    if (text.size() == 10) {
        return dayMs;
    }
    if (text[10] != 'T' || text.size() < 16 || text[13] != ':') {
        return std::nullopt;
    }
    const int hours = digitsAt(text, 11, 2);
    const int minutes = digitsAt(text, 14, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
        return std::nullopt;
    }
    int seconds = 0;
    int millis = 0;
    size_t at = 16;
    if (at < text.size()) {
        if (text[at] != ':') {
            return std::nullopt;
        }
        seconds = digitsAt(text, at + 1, 2);
        if (seconds < 0 || seconds > 59) {
            return std::nullopt;
        }
        at += 3;
        if (at < text.size()) {
            // What follows the dot; a lone dot counts 0 digits and is refused.
            const size_t digits = text.size() - at - 1;
            if (text[at] != '.' || digits < 1 || digits > 3) {
                return std::nullopt;
            }
            millis = digitsAt(text, at + 1, digits);
            if (millis < 0) {
                return std::nullopt;
            }
            // Scales a short fraction to thousandths: ".5" reads as 5 and becomes 500, ".05"
            // becomes 50.
            for (size_t k = digits; k < 3; ++k) {
                millis *= 10;
            }
        }
    }
    // For 01:02:03.5 this adds (62 * 60 + 3) * 1000 + 500 = 3723500 to the start of the day.
    return dayMs + ((static_cast<int64_t>(hours) * 60 + minutes) * 60 + seconds) * MS_PER_SECOND +
           millis;
}
