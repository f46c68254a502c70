#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// ISO 8601 texts of instants, written digit by digit: the report prints two of them a
// record, and ICU takes microseconds a date.

struct CivilDay {
    int64_t y, m, d;
};
// The civil date of a day counted from 1970-01-01 (proleptic Gregorian).
CivilDay civilDay(int64_t daysSince1970);

// "yyyy-MM-ddTHH:mm:ss.SSS" of an instant shifted by `offsetSeconds`, then "Z" for a zero
// offset or "+hh:mm" / "-hh:mm". Appends nothing for an absent (non-finite) instant.
void appendIso(std::string& out, double seconds, int64_t offsetSeconds);

// ISO texts in the display zone (see setDisplayTimeZone), the same as formatIso gives. The
// zone's offset is looked up once per quarter of an hour of UTC, within which no zone of
// the tz database changes it. One cache per thread.
class IsoTextCache {
  public:
    const std::string& format(double seconds);

  private:
    std::unordered_map<int64_t, int64_t> offsets_;  // by quarter hour since 1970
    uint64_t generation_ = UINT64_MAX;
    bool utc_ = true;
    std::string text_;
};
