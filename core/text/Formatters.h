#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// Display formatters of the whole program, with the "en_US_POSIX" locale's CLDR styles
// (ICU), in the display time zone: UTC unless setDisplayTimeZone chose another.
// configureFormatters() runs once, from the document model's construction; afterwards the
// formatting functions may be called from any one thread at a time.
void configureFormatters();

// The zone shown times are in: "UTC" (the default), "local" (the machine's zone, as TZ or
// /etc/localtime give it) or a name of the tz database ("Europe/Berlin"). Returns false,
// changing nothing, for a name the tz database does not know. Call it from the thread that
// formats, before formatting; caches made before it follow on their next use.
bool setDisplayTimeZone(const std::string& zone);
// The tz database's name of the display zone ("UTC", "Europe/Berlin"), to say once where
// times are shown.
std::string displayTimeZoneName();
// The tz database's name of the machine's zone, as "local" would take it.
std::string localTimeZoneName();
// Whether the tz database knows the zone ("local" and "UTC" always).
bool isKnownTimeZone(const std::string& zone);
// The offset of the display zone from UTC at a date, in seconds.
int64_t displayZoneOffsetSeconds(double date);
// The offset from UTC of any zone setDisplayTimeZone takes, at a date, in seconds; 0 for
// one it does not know. Leaves the display zone as it is.
int64_t zoneOffsetSeconds(const std::string& zone, double date);
// Changes with every change of the display zone, for caches of texts made in it.
uint64_t displayZoneGeneration();

// ISO 8601 in the display zone, to the millisecond: "2021-03-04T10:00:00.000Z" in UTC,
// "2021-03-04T11:00:00.000+01:00" elsewhere.
std::string formatIso(double date);
// The date alone in ISO form, "2021-03-04", for labels read the world over.
std::string formatIsoDay(double date);

// Long date, short time: "March 4, 2021 at 10:00 AM".
std::string formatShortText(double date);
// formatShortText for the many dates of one thread, each minute formatted once: the text
// shows no seconds, and ICU takes microseconds a date. Holds its own copy of the formatter,
// so that threads format side by side.
class ShortTextCache {
  public:
    ShortTextCache();
    ~ShortTextCache();
    ShortTextCache(const ShortTextCache&) = delete;
    ShortTextCache& operator=(const ShortTextCache&) = delete;

    // The same text as formatShortText(date); valid until the next call.
    const std::string& format(double date);

  private:
    void renew();

    void* format_ = nullptr;  // UDateFormat
    uint64_t generation_ = 0;  // of the display zone the copy was made in
    std::unordered_map<int64_t, std::string> minutes_;
    // Neighbouring records are mostly of one minute.
    int64_t lastMinute_ = 0;
    const std::string* last_ = nullptr;
    std::string uncached_;
};

// Full date, medium time: "Thursday, March 4, 2021 at 10:00:00 AM".
std::string formatLongText(double date);
// Short date, no time: "3/4/21".
std::string formatTextWithNoTime(double date);
// Long date, no time: "March 4, 2021".
std::string formatLongDate(double date);
// The same styles' time alone, for the timeline's labels: "10:00 AM" (short time) and
// "10:00:00 AM" (medium time).
std::string formatTimeOfDay(double date);
std::string formatTimeOfDayWithSeconds(double date);
// Grouped decimal of the user's locale ("en_US" under the C/POSIX locale, which would
// not group); absent when formatting fails.
std::optional<std::string> formatNumber(int64_t value);
