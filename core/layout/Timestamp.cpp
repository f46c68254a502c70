/*
 * Compiles a date pattern into a list of items once, then reads timestamps from the start of texts
 * as seconds since 1970 UTC. The flags set while compiling choose one of three readers: fixed
 * positions for ISO-like formats, a digit count for epoch times, and a walk over the items for the
 * rest. Each reader also reports how many bytes it took, so the caller can go on behind the time.
 * Wall-clock times pass through fromWallClock for the zone and through instant for the final
 * double. A format without a year depends on the reference time or on year spans, which have to be
 * set before reading.
 */
#include "core/layout/Timestamp.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/layout/Dates.h"
#include "core/text/Text.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value of `count` digits at text[at], or -1.
int digits(std::string_view text, size_t at, size_t count) {
    // Tested before any byte is touched, so callers may pass a position at or past the end, as
    // readZone does after the hours.
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (!isDigit(text[k])) {
            return -1;
        }
        // The widest field compile lets through is nine digits of fraction, and 999999999 still
        // fits an int.
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

// "Jan" .. "Dec" in any case: 1 .. 12, or -1.
int monthNamed(std::string_view text, size_t at) {
    static const char* const NAMES[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (at + 3 > text.size()) {
        return -1;
    }
    // Three letters are compared and no more: of "December" the rest, "ember", stays in the text
    // for the next item.
    char lower[3];
    for (size_t k = 0; k < 3; ++k) {
        const char c = text[at + k];
        lower[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (int m = 0; m < 12; ++m) {
        if (lower[0] == NAMES[m][0] && lower[1] == NAMES[m][1] && lower[2] == NAMES[m][2]) {
            return m + 1;
        }
    }
    return -1;
}

// A zone at text[pos]: "Z", or a sign with hh, hh:mm or hhmm. Moves pos past it and sets the
// offset in seconds east of UTC; leaves both alone when there is none.
bool readZone(std::string_view text, size_t& pos, int& offset) {
    if (pos >= text.size()) {
        return false;
    }
    if (text[pos] == 'Z') {
        offset = 0;
        ++pos;
        return true;
    }
    if (text[pos] != '+' && text[pos] != '-') {
        return false;
    }
    // A sign without two digits after it, as in "14:03:59-main", gives -1 here, so the dash stays
    // part of the text behind the time.
    const int hours = digits(text, pos + 1, 2);
    if (hours < 0 || hours > 23) {
        return false;
    }
    size_t end = pos + 3;
    int minutes = 0;
    // "+05:30" and "+0530" both give 30 minutes, "+05" leaves them at 0. A colon without two
    // digits after it is not taken, so "+05: text" ends before the colon.
    if (end < text.size() && text[end] == ':' && digits(text, end + 1, 2) >= 0) {
        minutes = digits(text, end + 1, 2);
        end += 3;
    } else if (digits(text, end, 2) >= 0) {
        minutes = digits(text, end, 2);
        end += 2;
    }
    // "+0175" is refused as a whole and not read as "+01"; pos and offset have not been touched
    // yet.
    if (minutes > 59) {
        return false;
    }
    // The sign covers the minutes too: "-03:30" gives -(3 * 3600 + 30 * 60) = -12600.
    offset = (text[pos] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    pos = end;
    return true;
}

// An optional fraction at text[pos]: "." or "," and 1 to 9 digits.
void readFraction(std::string_view text, size_t& pos, int64_t& value, int& count) {
    // A separator counts only with a digit after it, so the comma in "14:03:59, started" is left
    // alone, and value and count keep what the caller put there.
    if (pos + 1 >= text.size() || (text[pos] != '.' && text[pos] != ',') ||
        !isDigit(text[pos + 1])) {
        return;
    }
    size_t k = pos + 1;
    value = 0;
    count = 0;
    // Digits past the ninth stay unread with pos in front of them; readEpoch skips them itself.
    while (k < text.size() && isDigit(text[k]) && count < 9) {
        value = value * 10 + (text[k] - '0');
        ++count;
        ++k;
    }
    pos = k;
}

// One division of an exact count gives the double nearest to the instant, the very value the
// default layout's reader gives for milliseconds; past them, to the microsecond.
double instant(int64_t seconds, int64_t fraction, int fractionDigits) {
    if (fractionDigits <= 3) {
        // The count gives the fraction its scale: ".5" arrives as 5 with one digit and becomes 500
        // ms, ".05" as 5 with two digits and becomes 50 ms.
        int64_t ms = fraction;
        for (int d = fractionDigits; d < 3; ++d) {
            ms *= 10;
        }
        return static_cast<double>(seconds * 1000 + ms) / 1000.0;
    }
    int64_t us = fraction;
    for (int d = fractionDigits; d < 6; ++d) {
        us *= 10;
    }
    // Finer digits are cut, not rounded: 123456789 with nine digits ends as 123456 microseconds.
    for (int d = 6; d < fractionDigits; ++d) {
        us /= 10;
    }
    return static_cast<double>(seconds * 1000000 + us) / 1e6;
}

struct Named {
    const char* name;
    const char* format;
};
// Names are matched exactly, case included. Each target is a pattern and not another name, so
// compile calls itself at most once for them.
const Named NAMED[] = {
    {"ISO8601", "yyyy-MM-dd'T'HH:mm:ss,SSS"},
    {"DEFAULT", "yyyy-MM-dd HH:mm:ss,SSS"},
    {"DATE", "dd MMM yyyy HH:mm:ss,SSS"},
    {"COMPACT", "yyyyMMddHHmmssSSS"},
    {"ISO8601_BASIC", "yyyyMMdd'T'HHmmss,SSS"},
    {"ISO8601_OFFSET_DATE_TIME_HH", "yyyy-MM-dd'T'HH:mm:ss,SSSX"},
    {"ISO8601_OFFSET_DATE_TIME_HHMM", "yyyy-MM-dd'T'HH:mm:ss,SSSXX"},
    {"ISO8601_OFFSET_DATE_TIME_HHCMM", "yyyy-MM-dd'T'HH:mm:ss,SSSXXX"},
};

}  // namespace

// Goes through the pattern once, making literal items of quoted text and of bytes that are not
// letters, and one field item of each run of the same letter. The checks and flags after the loop
// need the complete list. On failure `error` is set and nothing returned; on success `error` is
// left as it was.
std::optional<TimestampFormat> TimestampFormat::compile(std::string_view format,
                                                        std::string& error) {
    for (const Named& named : NAMED) {
        if (format == named.name) {
            return compile(named.format, error);
        }
    }
    TimestampFormat f;
    // Gives a format without a year a usable reference from the start; a later setReferenceTime
    // replaces it with the file's.
    f.setReferenceTime(currentInstant());
    if (format == "UNIX" || format == "UNIX_MILLIS") {
        // An epoch format returns before the check for month and day, which it has no fields for.
        // hasYear_ keeps its default of true, so it does not count as a format without a year.
        f.epochDigits_ = format == "UNIX" ? 10 : 13;
        f.items_.push_back({Token::epoch});
        f.hasZone_ = true;
        return f;
    }
    // Indexed by Token, whose last value, epoch, is 14; a token numbered 16 or more would write
    // past the end.
    bool seen[16] = {};
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '\'') {
            const size_t close = format.find('\'', i + 1);
            if (close == std::string_view::npos) {
                error = "a quote is not closed in the date format";
                return std::nullopt;
            }
            // A pair of quotes with nothing between them stands for one quote character; the loop
            // below then adds nothing.
            if (close == i + 1) {
                f.items_.push_back({Token::literal, '\''});
            }
            for (size_t k = i + 1; k < close; ++k) {
                f.items_.push_back({Token::literal, format[k]});
            }
            i = close + 1;
            continue;
        }
        if (!isLetter(c)) {
            f.items_.push_back({Token::literal, c});
            ++i;
            continue;
        }
        // Fields need no separator between them: "yyyyMMdd" splits into runs of 4, 2 and 2 because
        // the letter changes.
        size_t run = i;
        while (run < format.size() && format[run] == c) {
            ++run;
        }
        const size_t n = run - i;
        // Still literal after the chain below means that no field takes this letter with this
        // count, as with "yyyyy" or a single "m", and the pattern is refused.
        Token token = Token::literal;
        uint8_t width = static_cast<uint8_t>(n);
        if ((c == 'y' || c == 'u') && n == 4) {
            token = Token::year;
        } else if ((c == 'y' || c == 'u') && n == 2) {
            token = Token::year2;
        } else if (c == 'M' && n == 2) {
            token = Token::month;
        } else if (c == 'M' && n == 3) {
            token = Token::monthName;
        } else if (c == 'd' && n <= 2) {
            token = Token::day;
        } else if (c == 'H' && n <= 2) {
            token = Token::hour;
        } else if (c == 'h' && n <= 2) {
            token = Token::hour12;
            width = 1;
        } else if (c == 'a' && n == 1) {
            token = Token::ampm;
        } else if (c == 'E' && n >= 3 && n <= 4) {
            token = Token::dayName;
        } else if (c == 'm' && n == 2) {
            token = Token::minute;
        } else if (c == 's' && n == 2) {
            token = Token::second;
        } else if (c == 'S' && n <= 9) {
            token = Token::fraction;
        } else if (((c == 'X' || c == 'x') && n <= 3) || (c == 'Z' && n <= 5)) {
            token = Token::zone;
        }
        if (token == Token::literal) {
            error = "the date field '" + std::string(format.substr(i, n)) + "' is not supported";
            return std::nullopt;
        }
        // Spellings of the same quantity share a slot, so "MM" beside "MMM" or "HH" beside "hh" is
        // refused as a duplicate, and the checks below can ask for a month or a year however it is
        // written.
        const Token same = token == Token::monthName ? Token::month
                           : token == Token::year2   ? Token::year
                           : token == Token::hour12  ? Token::hour
                                                     : token;
        const auto slot = static_cast<size_t>(same);
        if (seen[slot]) {
            error = "the date field '" + std::string(format.substr(i, n)) + "' appears twice";
            return std::nullopt;
        }
        seen[slot] = true;
        // Looks at the item just before: "ss Z" makes the zone compulsory, "ssZ" leaves it
        // optional.
        if (token == Token::zone && !f.items_.empty() && f.items_.back().token == Token::literal &&
            f.items_.back().ch == ' ') {
            f.zoneRequired_ = true;
        }
        f.items_.push_back({token, 0, width});
        i = run;
    }
    // A year-less date takes its year from the file (setReferenceTime); a time alone has no day.
    if (!seen[static_cast<size_t>(Token::month)] || !seen[static_cast<size_t>(Token::day)]) {
        error = "the date format has no year, month and day (yyyy, MM, dd)";
        return std::nullopt;
    }
    // With "h" alone the half of the day would stay open, and with "a" alone 12 would be added to
    // an hour that already counts to 23, so one without the other is refused.
    const bool twelveHours = std::any_of(f.items_.begin(), f.items_.end(), [](const Item& item) {
        return item.token == Token::hour12;
    });
    if (seen[static_cast<size_t>(Token::ampm)] != twelveHours) {
        error = "a 12-hour clock needs both 'h' and 'a'";
        return std::nullopt;
    }
    f.hasYear_ = seen[static_cast<size_t>(Token::year)];
    f.hasZone_ = seen[static_cast<size_t>(Token::zone)];
    const auto& it = f.items_;
    // The day must be "dd", since read hands exactly ten bytes to readShortDate and a one-digit
    // day would make the date shorter.
    f.isoDay_ = it.size() >= 5 && it[0].token == Token::year && it[1].token == Token::literal &&
                it[1].ch == '-' && it[2].token == Token::month && it[3].token == Token::literal &&
                it[3].ch == '-' && it[4].token == Token::day && it[4].width == 2;
    auto literalAt = [&](size_t k, std::string_view chars) {
        return k < it.size() && it[k].token == Token::literal &&
               chars.find(it[k].ch) != std::string_view::npos;
    };
    // Items 0 to 10 are the date, its separator and HH:mm:ss. k moves on over a fraction and a
    // zone, and the fast reader is chosen only when no item is left: "yyyy-MM-dd HH:mm:ss,SSS" has
    // 13 items and ends with k = 13.
    size_t k = 11;
    f.iso_ = f.isoDay_ && literalAt(5, " T") && it.size() >= 11 && it[6].token == Token::hour &&
             it[6].width == 2 && literalAt(7, ":") && it[8].token == Token::minute &&
             literalAt(9, ":") && it[10].token == Token::second;
    if (f.iso_ && literalAt(k, ".,") && k + 1 < it.size() && it[k + 1].token == Token::fraction) {
        k += 2;
    }
    // A blank before the zone does not match here, so a format with zoneRequired_ set goes to the
    // item walk in read, which is where that flag is checked.
    if (f.iso_ && k < it.size() && it[k].token == Token::zone) {
        ++k;
    }
    f.iso_ = f.iso_ && k == it.size();
    return f;
}

const TimestampFormat& TimestampFormat::iso() {
    // Compiled on the first call and shared from then on; the dereference relies on this fixed
    // pattern being one that compile accepts.
    static const TimestampFormat format = [] {
        std::string ignored;
        return *compile("yyyy-MM-dd HH:mm:ss,SSS", ignored);
    }();
    return format;
}

// Works on byte positions in place of items: the date in bytes 0 to 9, the hour at 11, the minute
// at 14, the second at 17, and from 19 on a fraction and a zone if the text has them, whether or
// not the format names them.
std::optional<TimestampFormat::Read> TimestampFormat::readIso(std::string_view text) const {
    // The length has to be tested first, as the code below indexes up to byte 18 without further
    // checks.
    if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto start = readShortDate(text.substr(0, 10));
    const auto two = [&](size_t at) {
        // A byte below '0' wraps to a huge unsigned value, so the one comparison with 9 refuses
        // bytes on both sides of the digits.
        const unsigned tens = static_cast<unsigned>(text[at] - '0');
        const unsigned ones = static_cast<unsigned>(text[at + 1] - '0');
        return tens <= 9 && ones <= 9 ? static_cast<int>(tens * 10 + ones) : -1;
    };
    const int hour = two(11);
    const int minute = two(14);
    const int second = two(17);
    if (!start || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    size_t pos = 19;
    int64_t fraction = 0;
    int fractionDigits = 0;
    int offset = defaultOffset_;
    // Most lines end their time with a blank or three digits of milliseconds and a blank.
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        readFraction(text, pos, fraction, fractionDigits);
    }
    bool zoned = false;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == '+' || text[pos] == '-')) {
        // When the sign opens no zone, pos and offset stay as they are: the time ends in front of
        // it and the default offset holds.
        zoned = readZone(text, pos, offset);
    }
    const int64_t seconds = fromWallClock(
        static_cast<int64_t>(*start) + int64_t{hour} * 3600 + int64_t{minute} * 60 + second, offset,
        zoned);
    return Read{instant(seconds, fraction, fractionDigits), pos};
}

void TimestampFormat::setReferenceTime(double reference) {
    using namespace std::chrono;
    // floor and not a plain cast, so that instants before 1970 land on their own day: -1 gives day
    // -1, where a cast would give day 0.
    const auto day = static_cast<int64_t>(std::floor(reference / 86400.0));
    const year_month_day date{sys_days{days{day}}};
    referenceYear_ = static_cast<int>(date.year());
    referenceDay_ = day;
}

namespace {

// One or two digits at text[pos] (as "d" and "H" write them), or -1.
int oneOrTwoDigits(std::string_view text, size_t& pos) {
    if (pos >= text.size() || !isDigit(text[pos])) {
        return -1;
    }
    int value = text[pos++] - '0';
    // A second digit is taken whenever there is one, so a value written with one digit needs
    // something other than a digit behind it.
    if (pos < text.size() && isDigit(text[pos])) {
        value = value * 10 + (text[pos++] - '0');
    }
    return value;
}

std::optional<int64_t> daysOf(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Refuses days the month does not have, such as February 30, and also covers the upper end of
    // the day, which read does not check. Year-less dates rely on it to notice a February 29 in a
    // common year.
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date}.time_since_epoch().count();
}

}  // namespace

std::optional<TimestampFormat::Read> TimestampFormat::readEpoch(std::string_view text) const {
    // Ten digits of seconds are 2001 to 2286; nine reach back to 1973. The same for
    // milliseconds with three more.
    size_t pos = 0;
    int64_t whole = 0;
    // Stops at epochDigits_ so that the test below can see a digit too many: a 13-digit number is
    // refused by "UNIX" and not read as its first ten digits.
    while (pos < text.size() && pos < epochDigits_ && isDigit(text[pos])) {
        whole = whole * 10 + (text[pos++] - '0');
    }
    // One digit fewer than the full count is still accepted: 9 or 10 for "UNIX", 12 or 13 for
    // "UNIX_MILLIS".
    if (pos + 1 < epochDigits_ || (pos < text.size() && isDigit(text[pos]))) {
        return std::nullopt;
    }
    int64_t fraction = 0;
    int fractionDigits = 0;
    if (pos < text.size() && text[pos] == '.') {
        readFraction(text, pos, fraction, fractionDigits);
        // readFraction takes nine digits at most; the others are skipped so that the length covers
        // the whole number.
        while (pos < text.size() && isDigit(text[pos])) {
            ++pos;
        }
    }
    double time = 0;
    if (epochDigits_ == 10) {
        time = instant(whole, fraction, fractionDigits);
    } else {
        // Here the fraction is one of a millisecond: "1700000000123.5" gives (1700000000123 + 5 /
        // 10) / 1000 = 1700000000.1235.
        const double scale = std::pow(10.0, fractionDigits);
        time = (static_cast<double>(whole) + static_cast<double>(fraction) / scale) / 1000.0;
        if (fractionDigits == 0) {
            // Whole milliseconds go through instant as dates do, 1700000000123 as 1700000000 s and
            // 123 ms, so equal times written either way give the same double.
            time = instant(whole / 1000, whole % 1000, 3);
        }
    }
    return Read{time, pos};
}

// Hands over to a special reader where the format allows it and otherwise walks the items, with
// pos as the place in the text: each item either moves pos behind its field, finds an optional
// part absent, or refuses the text. The day is counted only after the walk, because the year,
// month and day can come in any order and the year may have to be inferred.
std::optional<TimestampFormat::Read> TimestampFormat::read(std::string_view text) const {
    if (iso_) {
        return readIso(text);
    }
    if (epochDigits_ > 0) {
        return readEpoch(text);
    }
    int64_t days = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int pm = -1;  // of a 12-hour clock: 0 AM, 1 PM
    bool zoneRead = false;
    int64_t fraction = 0;
    int fractionDigits = 0;
    int offset = defaultOffset_;
    bool zoned = false;
    size_t pos = 0;
    size_t k = 0;
    bool haveDays = false;
    // readShortDate stands in for the first five items, so the walk resumes at item 5 and byte 10.
    if (isoDay_) {
        if (text.size() < 10) {
            return std::nullopt;
        }
        const auto start = readShortDate(text.substr(0, 10));
        if (!start) {
            return std::nullopt;
        }
        days = static_cast<int64_t>(*start) / 86400;
        haveDays = true;
        pos = 10;
        k = 5;
    }
    const size_t count = items_.size();
    for (; k < count; ++k) {
        const Item& item = items_[k];
        const Token next = k + 1 < count ? items_[k + 1].token : Token::literal;
        const Token before = k > 0 ? items_[k - 1].token : Token::literal;
        int value = 0;
        switch (item.token) {
            case Token::literal: {
                if ((item.ch == '.' || item.ch == ',') && next == Token::fraction) {
                    // The fraction with its separator, either one, or none at all.
                    readFraction(text, pos, fraction, fractionDigits);
                    // Steps over the fraction item as well, since readFraction has dealt with both
                    // the separator and the digits.
                    ++k;
                    continue;
                }
                if (pos >= text.size()) {
                    return std::nullopt;
                }
                const char c = text[pos];
                // The neighbours in the format decide: only between a day and an hour are a blank
                // and "T" interchangeable. Any other literal must match exactly.
                const bool dateTimeBlank = (item.ch == ' ' || item.ch == 'T') &&
                                           before == Token::day && next == Token::hour;
                if (dateTimeBlank ? (c != ' ' && c != 'T') : c != item.ch) {
                    return std::nullopt;
                }
                ++pos;
                continue;
            }
            case Token::year:
                value = digits(text, pos, 4);
                // Refuses the year 0000 along with the -1 for missing digits.
                if (value < 1) {
                    return std::nullopt;
                }
                year = value;
                pos += 4;
                continue;
            case Token::month:
            case Token::monthName:
                value = item.token == Token::month ? digits(text, pos, 2) : monthNamed(text, pos);
                if (value < 1 || value > 12) {
                    return std::nullopt;
                }
                month = value;
                pos += item.token == Token::month ? 2 : 3;
                continue;
            case Token::year2:
                value = digits(text, pos, 2);
                if (value < 0) {
                    return std::nullopt;
                }
                year = value < 70 ? 2000 + value : 1900 + value;
                pos += 2;
                continue;
            case Token::day:
                if (item.width == 1) {
                    // "Jan  5": syslog pads a one-digit day with a blank.
                    if (pos < text.size() && text[pos] == ' ' && before != Token::literal) {
                        return std::nullopt;
                    }
                    if (pos < text.size() && text[pos] == ' ') {
                        ++pos;
                    }
                    value = oneOrTwoDigits(text, pos);
                } else {
                    value = digits(text, pos, 2);
                    pos += 2;
                }
                // Only the lower end is checked here, as the upper one depends on the month and is
                // left to daysOf.
                if (value < 1) {
                    return std::nullopt;
                }
                day = value;
                continue;
            case Token::hour12:
                value = oneOrTwoDigits(text, pos);
                if (value < 1 || value > 12) {
                    return std::nullopt;
                }
                // Twelve is the start of each half of the day: 12 AM gives 0, and 12 PM gives 0 +
                // 12 = 12. The 12 is added after the walk because "a" may stand before or after
                // the hour.
                hour = value % 12;
                continue;
            case Token::ampm: {
                if (pos + 2 > text.size() || asciiUpper(text[pos + 1]) != 'M' ||
                    (asciiUpper(text[pos]) != 'A' && asciiUpper(text[pos]) != 'P')) {
                    return std::nullopt;
                }
                pm = asciiUpper(text[pos]) == 'P' ? 1 : 0;
                pos += 2;
                continue;
            }
            case Token::dayName: {
                const size_t start = pos;
                while (pos < text.size() && isLetter(text[pos])) {
                    ++pos;
                }
                // Three or more letters pass as a day's name; they are not compared with the date.
                if (pos - start < 3) {
                    return std::nullopt;
                }
                continue;
            }
            // Formats with this token are sent to readEpoch before the walk begins.
            case Token::epoch:
                return std::nullopt;
            case Token::hour:
                if (item.width == 1) {
                    value = oneOrTwoDigits(text, pos);
                    if (value < 0 || value > 23) {
                        return std::nullopt;
                    }
                    hour = value;
                    continue;
                }
                [[fallthrough]];
            case Token::minute:
            case Token::second:
                value = digits(text, pos, 2);
                if (value < 0 || value > (item.token == Token::hour ? 23 : 59)) {
                    return std::nullopt;
                }
                (item.token == Token::hour     ? hour
                 : item.token == Token::minute ? minute
                                               : second) = value;
                pos += 2;
                // Takes a fraction the format does not name, unless one of the next two items is a
                // fraction that will read it itself: in "ss,SSS" it is two items on, in "ssSSS"
                // the next one.
                if (item.token == Token::second && next != Token::fraction &&
                    !(k + 2 < count && items_[k + 2].token == Token::fraction)) {
                    readFraction(text, pos, fraction, fractionDigits);
                }
                continue;
            case Token::fraction:
                // Without a separator before it the digits cannot be told from what
                // follows: exactly as many as the format has.
                value = digits(text, pos, item.width);
                if (value < 0) {
                    return std::nullopt;
                }
                // For "HHmmssSSS" and "140359120" the last field gives 120 with a count of 3,
                // which instant takes as 120 ms.
                fraction = value;
                fractionDigits = item.width;
                pos += item.width;
                continue;
            case Token::zone:
                // A missing zone leaves offset at the default and zoned false, so the default zone
                // still applies to an optional zone that is absent.
                zoneRead = readZone(text, pos, offset);
                zoned = zoneRead || zoned;
                if (!zoneRead && zoneRequired_) {
                    return std::nullopt;
                }
                continue;
        }
    }
    // A format that names no zone still accepts one right behind its last item; one that does has
    // already looked for it in the walk.
    if (!hasZone_) {
        zoned = readZone(text, pos, offset) || zoned;
    }
    if (pm >= 0) {
        hour += pm * 12;
    }
    if (!haveDays) {
        // The spans are found by address, so they apply only when text is a view into the file's
        // own buffer; a copy of the line falls back to the reference year.
        if (!hasYear_ && years_ && text.data() >= years_->begin && text.data() < years_->end) {
            const auto& starts = years_->starts;
            // Finds the first start behind the text, so the span is the one before it. With starts
            // at offsets 0 and 500, text at 620 gives distance 2 and index 1. Text ahead of the
            // first start takes years[0], so years must not be empty.
            const auto at = std::upper_bound(starts.begin(), starts.end(), text.data());
            year =
                years_->years[at == starts.begin() ? 0
                                                   : static_cast<size_t>(at - starts.begin()) - 1];
        } else if (!hasYear_) {
            // The file's year, or the year before for a date after the file last changed (a
            // day of slack for its zone).
            year = referenceYear_;
            const auto sameYear = daysOf(year, month, day);
            // February 29 is let through when the reference year lacks it, as the year before may
            // have it: with a reference in 2025, it becomes 2024. Other impossible dates are
            // refused at once.
            if (!sameYear && !(month == 2 && day == 29)) {
                return std::nullopt;
            }
            // With a reference of January 3, 2026, "Dec 31" would lie far ahead in 2026 and so
            // becomes 2025, while "Jan 4" is within the day of slack and stays in 2026.
            if (!sameYear || *sameYear > referenceDay_ + 1) {
                --year;
            }
        }
        // Counted anew because the year may have changed, and a February 29 may be missing from
        // the earlier year too.
        const auto counted = daysOf(year, month, day);
        if (!counted) {
            return std::nullopt;
        }
        days = *counted;
    }
    const int64_t seconds = fromWallClock(
        days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second, offset, zoned);
    return Read{instant(seconds, fraction, fractionDigits), pos};
}

int64_t TimestampFormat::fromWallClock(int64_t wallSeconds, int offset, bool zoned) const {
    // The rules of a named zone come before the fixed offset, but not before a zone in the text.
    // Otherwise offset is the text's own or the default: 14:00 at 3600 becomes 13:00 UTC.
    if (defaultZone_ && !zoned) {
        return defaultZone_->toUtc(wallSeconds);
    }
    return wallSeconds - offset;
}

std::optional<double> readIsoTimestamp(std::string_view text) {
    // This pattern has just the eleven items that iso_ needs, so readIso does the work and takes a
    // fraction and a zone although the pattern names neither.
    static const TimestampFormat format = [] {
        std::string ignored;
        return *TimestampFormat::compile("yyyy-MM-dd'T'HH:mm:ss", ignored);
    }();
    const auto read = format.read(text);
    // Anything behind the timestamp, even a single blank, makes the text no timestamp.
    if (!read || read->length != text.size()) {
        return std::nullopt;
    }
    return read->time;
}

double utcDayOf(double time) {
    // An instant of -1 gives -86400, the start of December 31, 1969; truncating would give 0, a
    // midnight after the instant.
    return std::floor(time / 86400.0) * 86400.0;
}
