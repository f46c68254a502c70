#include "core/text/ZoneRules.h"

#include <unicode/ucal.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "core/text/Formatters.h"

namespace {

// The table covers the years logs are stamped in; beyond it the last offset holds.
constexpr double FROM_MS = -3786825600000.0;  // 1850-01-01
constexpr double UNTIL_MS = 7258118400000.0;  // 2200-01-01

int64_t offsetSecondsOf(UCalendar* calendar, double ms) {
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(calendar, ms, &status);
    const int32_t zone = ucal_get(calendar, UCAL_ZONE_OFFSET, &status);
    const int32_t dst = ucal_get(calendar, UCAL_DST_OFFSET, &status);
    return U_FAILURE(status) ? 0 : (static_cast<int64_t>(zone) + dst) / 1000;
}

}  // namespace

std::shared_ptr<const ZoneRules> ZoneRules::named(const std::string& name) {
    if (!isKnownTimeZone(name) || name == "local") {
        return nullptr;
    }
    // A layout is compiled again on every load; the table of a zone is made once.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const ZoneRules>> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find(name); it != made.end()) {
        return it->second;
    }
    std::u16string id(name.begin(), name.end());
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(id.c_str(), static_cast<int32_t>(id.size()), "en_US_POSIX",
                                    UCAL_GREGORIAN, &status);
    if (U_FAILURE(status) || calendar == nullptr) {
        return nullptr;
    }
    auto rules = std::make_shared<ZoneRules>();
    rules->name_ = name;
    rules->first_ = offsetSecondsOf(calendar, FROM_MS);
    double at = FROM_MS;
    // Every change from 1850 on: a few hundred for the busiest zones.
    for (int guard = 0; guard < 10000; ++guard) {
        status = U_ZERO_ERROR;
        ucal_setMillis(calendar, at, &status);
        UDate next = 0;
        if (!ucal_getTimeZoneTransitionDate(calendar, UCAL_TZ_TRANSITION_NEXT, &next, &status) ||
            U_FAILURE(status) || next <= at || next > UNTIL_MS) {
            break;
        }
        rules->changes_.push_back(static_cast<int64_t>(next / 1000));
        rules->offsets_.push_back(offsetSecondsOf(calendar, next));
        at = next;
    }
    ucal_close(calendar);
    made.emplace(name, rules);
    return rules;
}

int64_t ZoneRules::offsetAt(int64_t utcSeconds) const {
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), utcSeconds);
    return after == changes_.begin() ? first_ : offsets_[static_cast<size_t>(after - changes_.begin() - 1)];
}

int64_t ZoneRules::toUtc(int64_t wallSeconds) const {
    // Each offset near the wall time gives a candidate; the ones whose offset is the one in
    // force at their instant are the readings of that wall time.
    const int64_t guess = wallSeconds - offsetAt(wallSeconds);
    const int64_t before = wallSeconds - offsetAt(guess - 86400);
    const int64_t after = wallSeconds - offsetAt(guess + 86400);
    int64_t best = INT64_MAX;
    for (const int64_t candidate : {guess, before, after}) {
        if (offsetAt(candidate) == wallSeconds - candidate) {
            best = std::min(best, candidate);
        }
    }
    if (best != INT64_MAX) {
        return best;
    }
    // Skipped by a change: read with the offset before it, which lands after the change.
    return wallSeconds - offsetAt(guess - 86400);
}
