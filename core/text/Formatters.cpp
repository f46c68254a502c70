#include "core/text/Formatters.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

struct Formatters {
    UDateFormat* shortText = nullptr;
    UDateFormat* textWithNoTime = nullptr;
    UDateFormat* longText = nullptr;
    UDateFormat* longDate = nullptr;
    UDateFormat* timeOfDay = nullptr;
    UDateFormat* timeOfDayWithSeconds = nullptr;
    UDateFormat* iso = nullptr;
    UDateFormat* isoDay = nullptr;
    UNumberFormat* number = nullptr;
};

// The formatters live for the whole run; closing them at exit would race with any
// background task still formatting. Those of a display zone left behind are kept for the
// same reason: a zone is changed a handful of times in a run at most.
Formatters& formatters() {
    static Formatters f;
    return f;
}

constexpr const char* DATE_LOCALE = "en_US_POSIX";
constexpr UChar GMT[] = u"GMT";

// The display zone as ICU names it; GMT, which shows the same texts as UTC, by default.
std::u16string& zoneId() {
    static std::u16string id = GMT;
    return id;
}
// Counts the changes of the display zone, so a cache can tell that its copy is stale.
std::atomic<uint64_t> zoneGeneration{0};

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

UDateFormat* openDateFormat(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle,
                           const char16_t* pattern = nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string& zone = zoneId();
    UDateFormat* format = udat_open(timeStyle, dateStyle, DATE_LOCALE, zone.c_str(),
                                    static_cast<int32_t>(zone.size()), pattern,
                                    pattern == nullptr ? 0 : -1, &status);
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

void openDateFormats(Formatters& f) {
    f.shortText = openDateFormat(UDAT_SHORT, UDAT_LONG);
    f.textWithNoTime = openDateFormat(UDAT_NONE, UDAT_SHORT);
    f.longText = openDateFormat(UDAT_MEDIUM, UDAT_FULL);
    f.longDate = openDateFormat(UDAT_NONE, UDAT_LONG);
    f.timeOfDay = openDateFormat(UDAT_SHORT, UDAT_NONE);
    f.timeOfDayWithSeconds = openDateFormat(UDAT_MEDIUM, UDAT_NONE);
    // XXX writes "Z" for a zero offset and "+01:00" for others.
    f.iso = openDateFormat(UDAT_PATTERN, UDAT_PATTERN, u"yyyy-MM-dd'T'HH:mm:ss.SSSXXX");
    f.isoDay = openDateFormat(UDAT_PATTERN, UDAT_PATTERN, u"yyyy-MM-dd");
}

// The ICU name of a zone as the user gives it, or nothing for one it does not know.
std::optional<std::u16string> resolveZone(const std::string& zone) {
    if (zone.empty()) {
        return std::nullopt;
    }
    std::string lower;
    for (const char c : zone) {
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (lower == "utc" || lower == "gmt" || lower == "z") {
        return std::u16string(GMT);
    }
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    if (lower == "local") {
        const int32_t length = ucal_getHostTimeZone(buffer, 128, &status);
        if (U_FAILURE(status) || length <= 0 || length >= 128) {
            return std::u16string(GMT);
        }
        return std::u16string(buffer, static_cast<size_t>(length));
    }
    std::u16string name;
    for (const char c : zone) {
        // tz names are ASCII; anything else is no zone of its.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return std::nullopt;
        }
        name.push_back(static_cast<char16_t>(c));
    }
    UBool isSystemId = false;
    const int32_t length = ucal_getCanonicalTimeZoneID(name.c_str(),
                                                       static_cast<int32_t>(name.size()), buffer,
                                                       128, &isSystemId, &status);
    // ICU answers "Etc/Unknown" for a well-formed name it does not have.
    if (U_FAILURE(status) || !isSystemId || length <= 0 || length >= 128 ||
        std::u16string_view(buffer, static_cast<size_t>(length)) == u"Etc/Unknown") {
        return std::nullopt;
    }
    return name;
}

}  // namespace

std::string localTimeZoneName() {
    const std::u16string id = resolveZone("local").value_or(std::u16string(GMT));
    if (id == GMT) {
        return "UTC";
    }
    return toUtf8(id.data(), static_cast<int32_t>(id.size())).value_or("UTC");
}

bool isKnownTimeZone(const std::string& zone) {
    return resolveZone(zone).has_value();
}

bool setDisplayTimeZone(const std::string& zone) {
    configureFormatters();
    const std::optional<std::u16string> id = resolveZone(zone);
    if (!id) {
        return false;
    }
    if (*id == zoneId()) {
        return true;
    }
    zoneId() = *id;
    Formatters& f = formatters();
    // The formatters of the zone left behind stay open and held here: another thread may
    // still be formatting with one, and they are a handful in a run.
    static std::vector<Formatters> retired;
    retired.push_back(f);
    openDateFormats(f);
    zoneGeneration.fetch_add(1, std::memory_order_release);
    return true;
}

uint64_t displayZoneGeneration() {
    return zoneGeneration.load(std::memory_order_acquire);
}

std::string displayTimeZoneName() {
    const std::u16string& id = zoneId();
    if (id == GMT) {
        return "UTC";
    }
    return toUtf8(id.data(), static_cast<int32_t>(id.size())).value_or("UTC");
}

namespace {

int64_t offsetSecondsIn(const std::u16string& id, double date) {
    if (!std::isfinite(date)) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(id.c_str(), static_cast<int32_t>(id.size()), DATE_LOCALE,
                                    UCAL_GREGORIAN, &status);
    if (U_FAILURE(status) || calendar == nullptr) {
        return 0;
    }
    ucal_setMillis(calendar, date * 1000.0, &status);
    const int32_t zone = ucal_get(calendar, UCAL_ZONE_OFFSET, &status);
    const int32_t dst = ucal_get(calendar, UCAL_DST_OFFSET, &status);
    ucal_close(calendar);
    return U_FAILURE(status) ? 0 : (static_cast<int64_t>(zone) + dst) / 1000;
}

}  // namespace

int64_t displayZoneOffsetSeconds(double date) {
    return offsetSecondsIn(zoneId(), date);
}

int64_t zoneOffsetSeconds(const std::string& zone, double date) {
    const std::optional<std::u16string> id = resolveZone(zone);
    return id ? offsetSecondsIn(*id, date) : 0;
}

ShortTextCache::ShortTextCache() {
    renew();
}

void ShortTextCache::renew() {
    configureFormatters();
    if (format_ != nullptr) {
        udat_close(static_cast<UDateFormat*>(format_));
        format_ = nullptr;
    }
    minutes_.clear();
    last_ = nullptr;
    generation_ = zoneGeneration.load(std::memory_order_acquire);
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
    if (generation_ != zoneGeneration.load(std::memory_order_acquire)) {
        renew();
    }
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
        // Formatted from the minute's start: the text is the same for every date in it, in
        // every zone whose offset is whole minutes. A UTC minute that two shown minutes
        // share (an offset with seconds, as some zones had before 1972) is left empty and
        // its dates are formatted one by one.
        it->second = formatDate(format, static_cast<double>(minute) * 60.0);
        if (generation_ != 0 &&
            formatDate(format, static_cast<double>(minute) * 60.0 + 59.999) != it->second) {
            it->second.clear();
        }
    }
    if (it->second.empty()) {
        uncached_ = formatDate(format, date);
        return uncached_;
    }
    lastMinute_ = minute;
    last_ = &it->second;
    return it->second;
}

void configureFormatters() {
    static std::once_flag once;
    std::call_once(once, [] {
        Formatters& f = formatters();
        openDateFormats(f);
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

std::string formatIso(double date) {
    configureFormatters();
    return formatDate(formatters().iso, date);
}

std::string formatIsoDay(double date) {
    configureFormatters();
    return formatDate(formatters().isoDay, date);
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
