/*
 * Writes instants as ISO 8601 text with integer arithmetic. IsoTextCache::format finds the display
 * zone's offset, appendIso shifts the instant by it and splits off the time of day, and civilDay
 * turns the remaining day count into a date. Cached offsets are dropped when the zone generation
 * changes.
 */
#include "core/text/IsoTime.h"

#include <cmath>
#include <cstdio>

#include "core/text/Formatters.h"

// Counts days from March 1 of year 0, so a leap day ends its year, in eras of 400 years or 146097
// days. Day 0 gives era 4, year 369 of it, day 306, month index 10: 1970-01-01.
CivilDay civilDay(int64_t day) {
    const int64_t z = day + 719468;
    // Rounds down for negative z too: -1 falls in era -1.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next civil one.
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

void appendIso(std::string& out, double seconds, int64_t offsetSeconds) {
    // The bound keeps the milliseconds near 1e18, within int64_t.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) {
        return;
    }
    constexpr int64_t DAY_MS = 86400000;
    const int64_t ms = std::llround(seconds * 1000) + offsetSeconds * 1000;
    int64_t dayMs = ms % DAY_MS;
    // The remainder takes the sign of ms: -1 becomes 86399999 of day -1, printed as
    // 1969-12-31T23:59:59.999.
    if (dayMs < 0) {
        dayMs += DAY_MS;
    }
    const CivilDay c = civilDay((ms - dayMs) / DAY_MS);
    char buffer[64];
    int length = std::snprintf(
        buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lld",
        static_cast<long long>(c.y), static_cast<long long>(c.m), static_cast<long long>(c.d),
        static_cast<long long>(dayMs / 3600000), static_cast<long long>(dayMs / 60000 % 60),
        static_cast<long long>(dayMs / 1000 % 60), static_cast<long long>(dayMs % 1000));
    out.append(buffer, static_cast<size_t>(length));
    if (offsetSeconds == 0) {
        out.push_back('Z');
        return;
    }
    const int64_t minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    length = std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld", offsetSeconds < 0 ? '-' : '+',
                           static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
    out.append(buffer, static_cast<size_t>(length));
}

// The returned reference is to text_, which the next call overwrites.
const std::string& IsoTextCache::format(double seconds) {
    text_.clear();
    if (!std::isfinite(seconds)) {
        return text_;
    }
    if (generation_ != displayZoneGeneration()) {
        offsets_.clear();
        generation_ = displayZoneGeneration();
        utc_ = displayTimeZoneName() == "UTC";
    }
    int64_t offset = 0;
    if (!utc_) {
        // floor puts -1 second in quarter -1; truncation would give 0.
        const auto quarter = static_cast<int64_t>(std::floor(seconds / 900));
        auto [it, inserted] = offsets_.try_emplace(quarter, 0);
        if (inserted) {
            it->second = displayZoneOffsetSeconds(static_cast<double>(quarter) * 900);
        }
        offset = it->second;
    }
    appendIso(text_, seconds, offset);
    return text_;
}
