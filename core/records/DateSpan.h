#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "core/records/Log.h"

// The earliest and the latest date of a record's occurrences, for the range it is shown
// with: a file's stamps can go back (a clock set back, lines of two writers), so the first
// and last occurrences do not always bound it. Absent dates are left out; a record with no
// date at all has no span.
inline std::optional<std::pair<double, double>> dateSpan(const Log& log) {
    std::optional<std::pair<double, double>> span;
    for (const double date : log.dateAtLine) {
        if (std::isnan(date)) {
            continue;
        }
        if (!span) {
            span.emplace(date, date);
        } else if (date < span->first) {
            span->first = date;
        } else if (date > span->second) {
            span->second = date;
        }
    }
    return span;
}
