#include "core/query/TimeArgument.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/query/TimeRange.h"

int64_t wallClockToUtc(int64_t wallMs, const ZoneOffset& offsetAt) {
    // The offset at the guess, then at the instant it gives: two looks settle every zone
    // but at a change of its offset, where the later instant is taken.
    const int64_t first = wallMs - offsetAt(wallMs);
    const int64_t second = wallMs - offsetAt(first);
    return std::max(first, second);
}

std::optional<int64_t> readTimeArgument(std::string_view text, int64_t nowMs,
                                        const ZoneOffset& offsetAt) {
    if (text == "now") {
        return nowMs;
    }
    if (text == "today" || text == "yesterday") {
        const int64_t wall = nowMs + offsetAt(nowMs);
        int64_t day = wall / MS_PER_DAY;
        if (wall % MS_PER_DAY < 0) {
            --day;
        }
        if (text == "yesterday") {
            --day;
        }
        return wallClockToUtc(day * MS_PER_DAY, offsetAt);
    }
    if (text.size() >= 2) {
        int64_t unit = 0;
        switch (text.back()) {
            case 's': unit = 1000; break;
            case 'm': unit = 60'000; break;
            case 'h': unit = 3'600'000; break;
            case 'd': unit = MS_PER_DAY; break;
            case 'w': unit = 7 * MS_PER_DAY; break;
            default: break;
        }
        const std::string_view digits = text.substr(0, text.size() - 1);
        int64_t amount = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
        if (unit != 0 && error == std::errc() && end == digits.data() + digits.size() &&
            digits.front() != '-' && digits.front() != '+') {
            if (amount > std::numeric_limits<int64_t>::max() / unit / 2) {
                return std::nullopt;
            }
            return nowMs - amount * unit;
        }
    }
    const std::optional<int64_t> wall = readInstant(text);
    if (!wall) {
        return std::nullopt;
    }
    // A final Z says UTC whatever the zone, so that the report's own ISO times read back.
    if (text.back() == 'Z') {
        return wall;
    }
    return wallClockToUtc(*wall, offsetAt);
}
