#pragma once

#include <memory>

#include "core/text/ZoneRules.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The years of the lines of a file whose times have none, found by walking the file: the
// lines from starts[k] on (up to starts[k + 1]) are of years[k]. Lines are told by where their
// text lies in the file's buffer, [begin, end).
struct YearSpans {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::vector<const char*> starts;  // ascending
    std::vector<int> years;
};

// The timestamp of a line layout, in the date syntax of log4j and logback ("yyyy-MM-dd
// HH:mm:ss,SSS", "yyyy-MM-dd'T'HH:mm:ss.SSSXXX", "dd MMM yyyy HH:mm:ss"...), compiled once
// and read on every line. Reading is lenient in the ways real logs differ from their
// configuration: "." or "," before the fraction, a fraction of 1 to 9 digits or none, "T" or
// a blank between date and time, and an optional zone ("Z", "+hh:mm", "+hhmm", "+hh") after
// the time whether or not the format names one. A time with a zone is converted to UTC; a
// time without one is read as UTC.
class TimestampFormat {
  public:
    // Gives the format, or nothing with `error` saying what is wrong with it.
    static std::optional<TimestampFormat> compile(std::string_view format, std::string& error);
    // The format of "%d" alone and of log4j's "ISO8601": "yyyy-MM-dd HH:mm:ss,SSS".
    static const TimestampFormat& iso();

    struct Read {
        double time = 0;    // seconds since 1970 UTC
        size_t length = 0;  // bytes read from the start of the text
    };
    // Reads a timestamp at the start of text.
    std::optional<Read> read(std::string_view text) const;

    // Shifts every time read by this many seconds east of UTC (a zone given with the
    // pattern, as in "%d{...}{GMT+01:00}"); a zone in the text itself takes precedence.
    void setDefaultOffset(int seconds) { defaultOffset_ = seconds; }
    // Reads times without a zone of their own on the clock of a zone of the tz database (as
    // in "%d{...}{Europe/Berlin}"), whose offset changes with summer time.
    void setDefaultZone(std::shared_ptr<const ZoneRules> zone) { defaultZone_ = std::move(zone); }
    // The year of a format without one ("MMM d HH:mm:ss", "MM-dd HH:mm:ss.SSS"): the year of
    // `reference` (seconds since 1970, the file's last change), or the year before for a
    // date that would lie after it.
    void setReferenceTime(double reference);
    bool hasYear() const { return hasYear_; }
    // The years of one file's lines, which take precedence over the reference's rule for the
    // text of that file.
    void setYearSpans(std::shared_ptr<const YearSpans> spans) { years_ = std::move(spans); }
    bool isEpoch() const { return epochDigits_ > 0; }

  private:
    enum class Token : uint8_t {
        literal,
        year,
        month,
        monthName,
        day,
        hour,
        minute,
        second,
        fraction,
        zone,
        year2,    // "yy": 2000 to 2069, 1970 to 1999
        hour12,   // "h", "hh", with "a" for AM or PM
        ampm,     // "a"
        dayName,  // "EEE", "EEEE": read and dropped
        epoch     // "UNIX" (seconds), "UNIX_MILLIS": with an optional fraction
    };
    struct Item {
        Token token;
        char ch = 0;        // of a literal
        uint8_t width = 0;  // digits of a fraction; 1 for "d" and "H", which take one or two
    };
    std::vector<Item> items_;
    std::optional<Read> readIso(std::string_view text) const;
    std::optional<Read> readEpoch(std::string_view text) const;

    // The format begins with "yyyy-MM-dd", which a per-thread cache reads fast.
    bool isoDay_ = false;
    // The whole format is "yyyy-MM-dd HH:mm:ss" with at most a fraction and a zone after it,
    // as every preset's is: read at fixed positions.
    bool iso_ = false;
    bool hasZone_ = false;
    bool hasYear_ = true;
    // A zone after a blank ("yyyy-MM-dd HH:mm:ss Z") must be there: the blank alone would
    // read as the end of the time.
    bool zoneRequired_ = false;
    int defaultOffset_ = 0;
    std::shared_ptr<const ZoneRules> defaultZone_;
    // UTC seconds of a wall-clock time read without a zone in the text.
    int64_t fromWallClock(int64_t wallSeconds, int offset, bool zoned) const;
    // "UNIX": 10 digits; "UNIX_MILLIS": 13 (with one fewer for times before 2001 and 1973).
    uint8_t epochDigits_ = 0;
    std::shared_ptr<const YearSpans> years_;
    int referenceYear_ = 0;
    int64_t referenceDay_ = 0;  // days since 1970 of the reference, for the year rule
};

// A whole text that is an ISO-like timestamp ("2026-12-20T14:03:59.120Z", with the same
// leniency), as JSON log lines carry them.
std::optional<double> readIsoTimestamp(std::string_view text);

// The UTC midnight of an instant's day (floor, also before 1970).
double utcDayOf(double time);
