#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// Display formatters of the whole program, in GMT with the "en_US_POSIX" locale's CLDR
// styles (ICU). configureFormatters() runs once, from the document model's construction;
// afterwards the formatting functions may be called from any one thread at a time.
void configureFormatters();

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
    void* format_ = nullptr;  // UDateFormat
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
