#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// The offset of a time zone from UTC at an instant, in milliseconds.
using ZoneOffset = std::function<int64_t(int64_t utcMs)>;

// A time as the user types it for --since and --until: a date or date and time as
// readInstant reads them, but on the wall clock of the zone whose offsets are given; "now";
// "today" or "yesterday" (the start of that day in the zone); or an amount of time back
// from now: a whole number and one of s, m, h, d, w ("90s", "30m", "2h", "3d", "1w").
// None for anything else.
std::optional<int64_t> readTimeArgument(std::string_view text, int64_t nowMs,
                                        const ZoneOffset& offsetAt);

// The instant at which the zone's clocks show `wallMs` (milliseconds of the wall clock
// counted as if it were UTC). In a gap of a change to summer time, the instant after it.
int64_t wallClockToUtc(int64_t wallMs, const ZoneOffset& offsetAt);
