#include "core/layout/Timestamp.h"

#include <chrono>
#include <cmath>

#include "core/layout/Dates.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of `count` digits at text[at], or -1.
int digits(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (!isDigit(text[k])) {
            return -1;
        }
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
    const int hours = digits(text, pos + 1, 2);
    if (hours < 0 || hours > 23) {
        return false;
    }
    size_t end = pos + 3;
    int minutes = 0;
    if (end < text.size() && text[end] == ':' && digits(text, end + 1, 2) >= 0) {
        minutes = digits(text, end + 1, 2);
        end += 3;
    } else if (digits(text, end, 2) >= 0) {
        minutes = digits(text, end, 2);
        end += 2;
    }
    if (minutes > 59) {
        return false;
    }
    offset = (text[pos] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    pos = end;
    return true;
}

// An optional fraction at text[pos]: "." or "," and 1 to 9 digits.
void readFraction(std::string_view text, size_t& pos, int64_t& value, int& count) {
    if (pos + 1 >= text.size() || (text[pos] != '.' && text[pos] != ',') ||
        !isDigit(text[pos + 1])) {
        return;
    }
    size_t k = pos + 1;
    value = 0;
    count = 0;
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
    for (int d = 6; d < fractionDigits; ++d) {
        us /= 10;
    }
    return static_cast<double>(seconds * 1000000 + us) / 1e6;
}

struct Named {
    const char* name;
    const char* format;
};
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

std::optional<TimestampFormat> TimestampFormat::compile(std::string_view format,
                                                        std::string& error) {
    for (const Named& named : NAMED) {
        if (format == named.name) {
            return compile(named.format, error);
        }
    }
    TimestampFormat f;
    bool seen[10] = {};
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '\'') {
            const size_t close = format.find('\'', i + 1);
            if (close == std::string_view::npos) {
                error = "a quote is not closed in the date format";
                return std::nullopt;
            }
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
        size_t run = i;
        while (run < format.size() && format[run] == c) {
            ++run;
        }
        const size_t n = run - i;
        Token token = Token::literal;
        if ((c == 'y' || c == 'u') && n == 4) {
            token = Token::year;
        } else if (c == 'M' && n == 2) {
            token = Token::month;
        } else if (c == 'M' && n == 3) {
            token = Token::monthName;
        } else if (c == 'd' && n == 2) {
            token = Token::day;
        } else if (c == 'H' && n == 2) {
            token = Token::hour;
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
        const auto slot = static_cast<size_t>(token == Token::monthName ? Token::month : token);
        if (seen[slot]) {
            error = "the date field '" + std::string(format.substr(i, n)) + "' appears twice";
            return std::nullopt;
        }
        seen[slot] = true;
        f.items_.push_back({token, 0, static_cast<uint8_t>(n)});
        i = run;
    }
    if (!seen[static_cast<size_t>(Token::year)] || !seen[static_cast<size_t>(Token::month)] ||
        !seen[static_cast<size_t>(Token::day)]) {
        error = "the date format has no year, month and day (yyyy, MM, dd)";
        return std::nullopt;
    }
    f.hasZone_ = seen[static_cast<size_t>(Token::zone)];
    const auto& it = f.items_;
    f.isoDay_ = it.size() >= 5 && it[0].token == Token::year && it[1].token == Token::literal &&
                it[1].ch == '-' && it[2].token == Token::month && it[3].token == Token::literal &&
                it[3].ch == '-' && it[4].token == Token::day;
    auto literalAt = [&](size_t k, std::string_view chars) {
        return k < it.size() && it[k].token == Token::literal &&
               chars.find(it[k].ch) != std::string_view::npos;
    };
    size_t k = 11;
    f.iso_ = f.isoDay_ && literalAt(5, " T") && it.size() >= 11 && it[6].token == Token::hour &&
             literalAt(7, ":") && it[8].token == Token::minute && literalAt(9, ":") &&
             it[10].token == Token::second;
    if (f.iso_ && literalAt(k, ".,") && k + 1 < it.size() && it[k + 1].token == Token::fraction) {
        k += 2;
    }
    if (f.iso_ && k < it.size() && it[k].token == Token::zone) {
        ++k;
    }
    f.iso_ = f.iso_ && k == it.size();
    return f;
}

const TimestampFormat& TimestampFormat::iso() {
    static const TimestampFormat format = [] {
        std::string ignored;
        return *compile("yyyy-MM-dd HH:mm:ss,SSS", ignored);
    }();
    return format;
}

std::optional<TimestampFormat::Read> TimestampFormat::readIso(std::string_view text) const {
    if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto start = readShortDate(text.substr(0, 10));
    const auto two = [&](size_t at) {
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
        zoned = readZone(text, pos, offset);
    }
    const int64_t seconds = fromWallClock(
        static_cast<int64_t>(*start) + int64_t{hour} * 3600 + int64_t{minute} * 60 + second, offset,
        zoned);
    return Read{instant(seconds, fraction, fractionDigits), pos};
}

std::optional<TimestampFormat::Read> TimestampFormat::read(std::string_view text) const {
    if (iso_) {
        return readIso(text);
    }
    int64_t days = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int64_t fraction = 0;
    int fractionDigits = 0;
    int offset = defaultOffset_;
    bool zoned = false;
    size_t pos = 0;
    size_t k = 0;
    bool haveDays = false;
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
                    ++k;
                    continue;
                }
                if (pos >= text.size()) {
                    return std::nullopt;
                }
                const char c = text[pos];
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
            case Token::day:
                value = digits(text, pos, 2);
                if (value < 1) {
                    return std::nullopt;
                }
                day = value;
                pos += 2;
                continue;
            case Token::hour:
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
                fraction = value;
                fractionDigits = item.width;
                pos += item.width;
                continue;
            case Token::zone:
                zoned = readZone(text, pos, offset) || zoned;
                continue;
        }
    }
    if (!hasZone_) {
        zoned = readZone(text, pos, offset) || zoned;
    }
    if (!haveDays) {
        using namespace std::chrono;
        const year_month_day date{std::chrono::year{year},
                                  std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{static_cast<unsigned>(day)}};
        if (!date.ok()) {
            return std::nullopt;
        }
        days = sys_days{date}.time_since_epoch().count();
    }
    const int64_t seconds = fromWallClock(
        days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second, offset, zoned);
    return Read{instant(seconds, fraction, fractionDigits), pos};
}

int64_t TimestampFormat::fromWallClock(int64_t wallSeconds, int offset, bool zoned) const {
    if (defaultZone_ && !zoned) {
        return defaultZone_->toUtc(wallSeconds);
    }
    return wallSeconds - offset;
}

std::optional<double> readIsoTimestamp(std::string_view text) {
    static const TimestampFormat format = [] {
        std::string ignored;
        return *TimestampFormat::compile("yyyy-MM-dd'T'HH:mm:ss", ignored);
    }();
    const auto read = format.read(text);
    if (!read || read->length != text.size()) {
        return std::nullopt;
    }
    return read->time;
}

double utcDayOf(double time) {
    return std::floor(time / 86400.0) * 86400.0;
}
