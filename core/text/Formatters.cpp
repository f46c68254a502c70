#include "core/text/Formatters.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

namespace {

struct Formatters {
    UDateFormat* shortText = nullptr;
    UDateFormat* textWithNoTime = nullptr;
    UDateFormat* longText = nullptr;
    UDateFormat* longDate = nullptr;
    UDateFormat* timeOfDay = nullptr;
    UDateFormat* timeOfDayWithSeconds = nullptr;
    UNumberFormat* number = nullptr;
};

// The formatters live for the whole run; closing them at exit would race with any
// background task still formatting.
Formatters& formatters() {
    static Formatters f;
    return f;
}

constexpr const char* DATE_LOCALE = "en_US_POSIX";
constexpr UChar GMT[] = u"GMT";

// The date readers take "yyyy-MM-dd" as a day of the proleptic Gregorian calendar, as the
// day picker and the report do; ICU's own calendar turns Julian before October 1582, which
// would show a line stamped 0001-01-01 as January 3.
void useGregorianThroughout(UDateFormat* format) {
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = ucal_clone(udat_getCalendar(format), &status);
    if (U_FAILURE(status) || calendar == nullptr) {
        return;
    }
    ucal_setGregorianChange(calendar, -std::numeric_limits<double>::max(), &status);
    if (U_SUCCESS(status)) {
        udat_setCalendar(format, calendar);
    }
    ucal_close(calendar);
}

UDateFormat* openDateFormat(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle) {
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format =
        udat_open(timeStyle, dateStyle, DATE_LOCALE, GMT, -1, nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (format) {
            udat_close(format);
        }
        return nullptr;
    }
    useGregorianThroughout(format);
    return format;
}

// Under the C/POSIX locale ICU's default is the POSIX or root locale, which does not group
// digits; the counts the program shows are meant to be grouped, so take American English.
const char* numberLocale() {
    const char* current = uloc_getDefault();
    if (current == nullptr || std::strcmp(current, "") == 0 ||
        std::strcmp(current, "en_US_POSIX") == 0 || std::strcmp(current, "c") == 0 ||
        std::strcmp(current, "root") == 0) {
        return "en_US";
    }
    return current;
}

std::optional<std::string> toUtf8(const UChar* text, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8(nullptr, 0, &needed, text, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string out(static_cast<size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), needed, nullptr, text, length, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return out;
}

// Formats into a stack buffer first; the few texts that do not fit are formatted again
// into one of the right size.
template <typename FormatCall>
std::optional<std::string> formatWith(FormatCall call) {
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = call(buffer, static_cast<int32_t>(std::size(buffer)), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        std::u16string big(static_cast<size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        call(big.data(), length, &status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        return toUtf8(big.data(), length);
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return toUtf8(buffer, length);
}

std::string formatDate(UDateFormat* format, double date) {
    // A date outside what the calendar can show has no text.
    if (format == nullptr || !std::isfinite(date)) {
        return {};
    }
    const UDate millis = date * 1000.0;
    return formatWith([&](UChar* out, int32_t capacity, UErrorCode* status) {
               return udat_format(format, millis, out, capacity, nullptr, status);
           })
        .value_or(std::string{});
}

}  // namespace

ShortTextCache::ShortTextCache() {
    configureFormatters();
    if (formatters().shortText != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = udat_clone(formatters().shortText, &status);
        if (U_FAILURE(status)) {
            format_ = nullptr;
        }
    }
}

ShortTextCache::~ShortTextCache() {
    if (format_ != nullptr) {
        udat_close(static_cast<UDateFormat*>(format_));
    }
}

const std::string& ShortTextCache::format(double date) {
    auto* format = static_cast<UDateFormat*>(format_);
    // ICU reads the date as milliseconds and takes their floor. Whole milliseconds, and those
    // clear of a minute's last one, lie in a minute that no rounding of ICU's can move them
    // out of; the rest, and dates past exact doubles, are formatted one by one.
    const double millis = date * 1000.0;
    constexpr double EXACT = 4503599627370496.0;  // 2^52
    if (!(std::fabs(millis) < EXACT)) {
        uncached_ = formatDate(format, date);
        return uncached_;
    }
    const double whole = std::floor(millis);
    const auto ms = static_cast<int64_t>(whole);
    const int64_t minute = (ms >= 0 ? ms : ms - 59999) / 60000;
    if (whole != millis && ms - minute * 60000 == 59999) {
        uncached_ = formatDate(format, date);
        return uncached_;
    }
    if (last_ != nullptr && minute == lastMinute_) {
        return *last_;
    }
    auto [it, inserted] = minutes_.try_emplace(minute);
    if (inserted) {
        // Formatted from the minute's start: the text is the same for every date in it.
        it->second = formatDate(format, static_cast<double>(minute) * 60.0);
    }
    lastMinute_ = minute;
    last_ = &it->second;
    return it->second;
}

void configureFormatters() {
    static std::once_flag once;
    std::call_once(once, [] {
        Formatters& f = formatters();
        f.shortText = openDateFormat(UDAT_SHORT, UDAT_LONG);
        f.textWithNoTime = openDateFormat(UDAT_NONE, UDAT_SHORT);
        f.longText = openDateFormat(UDAT_MEDIUM, UDAT_FULL);
        f.longDate = openDateFormat(UDAT_NONE, UDAT_LONG);
        f.timeOfDay = openDateFormat(UDAT_SHORT, UDAT_NONE);
        f.timeOfDayWithSeconds = openDateFormat(UDAT_MEDIUM, UDAT_NONE);
        UErrorCode status = U_ZERO_ERROR;
        f.number = unum_open(UNUM_DECIMAL, nullptr, 0, numberLocale(), nullptr, &status);
        if (U_FAILURE(status) && f.number) {
            unum_close(f.number);
            f.number = nullptr;
        }
    });
}

std::string formatShortText(double date) {
    configureFormatters();
    return formatDate(formatters().shortText, date);
}

std::string formatLongText(double date) {
    configureFormatters();
    return formatDate(formatters().longText, date);
}

std::string formatTextWithNoTime(double date) {
    configureFormatters();
    return formatDate(formatters().textWithNoTime, date);
}

std::string formatLongDate(double date) {
    configureFormatters();
    return formatDate(formatters().longDate, date);
}

std::string formatTimeOfDay(double date) {
    configureFormatters();
    return formatDate(formatters().timeOfDay, date);
}

std::string formatTimeOfDayWithSeconds(double date) {
    configureFormatters();
    return formatDate(formatters().timeOfDayWithSeconds, date);
}

std::optional<std::string> formatNumber(int64_t value) {
    configureFormatters();
    UNumberFormat* format = formatters().number;
    if (format == nullptr) {
        return std::nullopt;
    }
    return formatWith([&](UChar* out, int32_t capacity, UErrorCode* status) {
        return unum_formatInt64(format, value, out, capacity, nullptr, status);
    });
}
