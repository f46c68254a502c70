/*
 * Decides which log field a structured record's key stands for, and turns level and time values
 * into one common form. A key is looked up by exact bytes: its length is tested against a bit
 * mask, then it is compared with the table entries of that length. The tables are built from one
 * list and not changed afterwards, so lookups share no mutable state. The list holds normal forms
 * plus some common raw spellings, so a caller can try a key as it stands and normalise it only on
 * a miss. The value readers stand apart from the lookup and give no result, or the input itself,
 * for what they cannot interpret.
 */
#include "core/layout/FieldNames.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/layout/Timestamp.h"

namespace {

struct Entry {
    std::string_view path;
    FieldName name;
};

// Lets a row of the table leave out the two flags, which are false for nearly all names.
constexpr FieldName of(LogField field, int rank, bool messageTemplate = false,
                       bool serilog = false) {
    return {field, rank, messageTemplate, serilog};
}

// In normal form. The ranks keep the order the names have always had first, then the
// others by how sure a name is to mean the field.
constexpr Entry NAMES[] = {
    {"@timestamp", of(LogField::time, 0)},
    {"timestamp", of(LogField::time, 1)},
    {"time", of(LogField::time, 2)},
    {"ts", of(LogField::time, 3)},
    {"@t", of(LogField::time, 4)},
    {"t", of(LogField::time, 5)},
    {"datetime", of(LogField::time, 6)},
    {"asctime", of(LogField::time, 7)},
    {"realtimetimestamp", of(LogField::time, 8)},
    {"timemillis", of(LogField::time, 9)},
    {"date", of(LogField::time, 10)},
    {"instant.epochsecond", of(LogField::epochSecond, 0)},
    {"instant.nanoofsecond", of(LogField::nanoOfSecond, 0)},
    // Google Cloud Logging's {"timestamp": {"seconds": s, "nanos": n}}.
    {"timestamp.seconds", of(LogField::epochSecond, 1)},
    {"timestamp.nanos", of(LogField::nanoOfSecond, 1)},

    {"level", of(LogField::level, 0)},
    {"severity", of(LogField::level, 1)},
    {"lvl", of(LogField::level, 2)},
    {"log.level", of(LogField::level, 3)},
    {"levelname", of(LogField::level, 4)},
    {"@l", of(LogField::level, 5)},
    {"loglevel", of(LogField::level, 6)},
    {"priority", of(LogField::level, 7)},

    {"threadname", of(LogField::thread, 0)},
    {"thread", of(LogField::thread, 1)},
    {"process.thread.name", of(LogField::thread, 2)},
    {"tid", of(LogField::thread, 3)},
    {"threadid", of(LogField::thread, 4)},
    {"process.thread.id", of(LogField::thread, 5)},

    {"loggername", of(LogField::logger, 0)},
    {"logger", of(LogField::logger, 1)},
    {"name", of(LogField::logger, 2)},
    {"log.logger", of(LogField::logger, 3)},
    {"sourcecontext", of(LogField::logger, 4)},
    {"category", of(LogField::logger, 5)},
    {"syslogidentifier", of(LogField::logger, 6)},
    {"comm", of(LogField::logger, 7)},
    {"component", of(LogField::logger, 8)},
    {"caller", of(LogField::logger, 9)},
    {"service", of(LogField::logger, 10)},
    {"service.name", of(LogField::logger, 11)},

    {"message", of(LogField::message, 0)},
    {"msg", of(LogField::message, 1)},
    {"@m", of(LogField::message, 2, false, true)},
    {"renderedmessage", of(LogField::message, 3)},
    {"@mt", of(LogField::message, 4, true, true)},
    {"messagetemplate", of(LogField::message, 5, true)},
    {"event", of(LogField::message, 6)},
    {"log", of(LogField::message, 7)},
    // GELF.
    {"shortmessage", of(LogField::message, 8)},

    {"stacktrace", of(LogField::trace, 0)},
    {"exception", of(LogField::trace, 1)},
    {"error.stacktrace", of(LogField::trace, 2)},
    {"@x", of(LogField::trace, 3)},
    {"stack", of(LogField::trace, 4)},
    {"excinfo", of(LogField::trace, 5)},
    {"err.stack", of(LogField::trace, 6)},
    {"error.stack", of(LogField::trace, 7)},
    {"thrown.extendedstacktrace", of(LogField::trace, 8)},
    {"fullmessage", of(LogField::trace, 9)},

    // The spellings most lines hold, found as they are before a name is put in normal form:
    // each as its normal form above.
    {"thread_name", of(LogField::thread, 0)},
    {"logger_name", of(LogField::logger, 0)},
    {"stack_trace", of(LogField::trace, 0)},
    {"exc_info", of(LogField::trace, 5)},
    {"MESSAGE", of(LogField::message, 0)},
    {"PRIORITY", of(LogField::level, 7)},
    {"SYSLOG_IDENTIFIER", of(LogField::logger, 6)},
    {"_COMM", of(LogField::logger, 7)},
    {"__REALTIME_TIMESTAMP", of(LogField::time, 8)},
};

// Most names of a line are none of these: their length tells at once.
constexpr uint64_t NAME_LENGTHS = [] {
    // Bit L is set when some name has L bytes. A name of 64 bytes or more would shift past the
    // mask's width, which a constant expression rejects at compile time.
    uint64_t mask = 0;
    for (const Entry& e : NAMES) {
        mask |= uint64_t{1} << e.path.size();
    }
    return mask;
}();

// The entries of each length, so that a name is compared with a few of its length only.
struct ByLength {
    // The entries of length L stand at first[L] up to, not including, first[L + 1]; the extra slot
    // closes the range of the longest length. The list has one name of one byte and five of two,
    // so first[1] = 0, first[2] = 1 and first[3] = 6. As uint8_t, these positions allow at most
    // 255 names.
    uint8_t first[MAX_FIELD_PATH + 2] = {};
    const Entry* entries[std::size(NAMES)] = {};
};

const ByLength BY_LENGTH = [] {
    ByLength index;
    size_t n = 0;
    // One pass over the names per length groups them and keeps the list's order within a group. A
    // name longer than MAX_FIELD_PATH would be left out here and never found.
    for (size_t length = 0; length <= MAX_FIELD_PATH; ++length) {
        index.first[length] = static_cast<uint8_t>(n);
        for (const Entry& e : NAMES) {
            if (e.path.size() == length) {
                index.entries[n++] = &e;
            }
        }
    }
    index.first[MAX_FIELD_PATH + 1] = static_cast<uint8_t>(n);
    return index;
}();

// ASCII only and independent of the locale; other bytes pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is folded, so `lowerCase` must already be in lower case or it can never match.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) {
        return false;
    }
    for (size_t k = 0; k < text.size(); ++k) {
        if (lower(text[k]) != lowerCase[k]) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// The names of length N, compared N bytes at once: with N known, the comparison is a few
// loads, where a call to memcmp would cost more than the bytes.
template <size_t N>
FieldName namedOfLength(const char* path) {
    // An empty range, for a length no name has, skips the loop and gives the default FieldName, as
    // a miss does.
    const size_t end = BY_LENGTH.first[N + 1];
    for (size_t k = BY_LENGTH.first[N]; k < end; ++k) {
        if (std::memcmp(BY_LENGTH.entries[k]->path.data(), path, N) == 0) {
            return BY_LENGTH.entries[k]->name;
        }
    }
    return {};
}

template <size_t... N>
FieldName namedOf(const char* path, size_t length, std::index_sequence<N...>) {
    using Match = FieldName (*)(const char*);
    // One function per length, at the index of that length, turns the run-time length into the
    // compile-time N. `length` must therefore be within the sequence, which fieldNamed checks
    // first.
    static constexpr Match MATCH[] = {&namedOfLength<N>...};
    return MATCH[length](path);
}

}  // namespace

FieldName fieldNamed(std::string_view path) {
    const size_t n = path.size();
    // The length test must come first: it keeps the shift within the mask's bits and the later
    // index within the table of functions. "msg" passes as bit 3 is set; passing only means that
    // some name has this length.
    if (n > MAX_FIELD_PATH || (NAME_LENGTHS >> n & 1) == 0) {
        return {};
    }
    return namedOf(path.data(), n, std::make_index_sequence<MAX_FIELD_PATH + 1>());
}

// Tells whether a name holds an underscore or an ASCII capital. "@timestamp" and "log.level" need
// no change, while "threadName" does.
bool needsNormalForm(std::string_view name) {
    for (const char c : name) {
        if (c == '_' || (c >= 'A' && c <= 'Z')) {
            return true;
        }
    }
    return false;
}

// True when a listed path continues `path` with a dot, so that an object under that key is worth
// entering. "log" is a parent because of "log.level", though it is also a field itself; "lo" is
// not, as a "g" follows it. The size test comes first to keep the index inside the entry.
bool isFieldParent(std::string_view path) {
    for (const Entry& e : NAMES) {
        if (e.path.size() > path.size() && e.path[path.size()] == '.' &&
            e.path.substr(0, path.size()) == path) {
            return true;
        }
    }
    return false;
}

std::optional<std::string_view> numericLevelWord(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be one number: "30ms", an empty text and a value too large for int all
    // give nothing.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        value < 0) {
        return std::nullopt;
    }
    // syslog(3): emerg, alert, crit, err, warning, notice, info, debug.
    constexpr std::string_view SYSLOG[] = {"FATAL", "FATAL", "FATAL", "ERROR",
                                           "WARN",  "INFO",  "INFO",  "DEBUG"};
    // Values up to 7 are read on the syslog scale, where smaller is more severe; above that,
    // larger is more severe and each bound belongs to the step below it. So 3 is ERROR, 30 is INFO
    // and 35 is WARN.
    if (value <= 7) {
        return SYSLOG[value];
    }
    if (value <= 10) {
        return std::string_view("TRACE");
    }
    if (value <= 20) {
        return std::string_view("DEBUG");
    }
    if (value <= 30) {
        return std::string_view("INFO");
    }
    if (value <= 40) {
        return std::string_view("WARN");
    }
    if (value <= 50) {
        return std::string_view("ERROR");
    }
    if (value <= 60) {
        return std::string_view("FATAL");
    }
    return std::nullopt;
}

// The result is either a literal or a view of `level` itself, so it must not outlive the caller's
// text. Words other than the two translated here, and numbers without a level such as "70", come
// back unchanged.
std::string_view structuredLevelWord(std::string_view level) {
    if (level.empty()) {
        return level;
    }
    if (level[0] >= '0' && level[0] <= '9') {
        if (auto word = numericLevelWord(level)) {
            return *word;
        }
        return level;
    }
    if (equalsIgnoringCase(level, "information")) {
        return "INFO";
    }
    if (equalsIgnoringCase(level, "verbose")) {
        return "TRACE";
    }
    return level;
}

std::optional<double> timeFromNumber(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // The magnitude alone picks the unit, so times before 1970 keep their sign. Below 1e11 the
    // value is seconds, below 1e14 milliseconds, below 1e17 microseconds, and from there
    // nanoseconds: 1700000000, 1700000000000 and 1.7e18 all give the same instant. Each finer unit
    // starts at 1e8 seconds, in March 1973; a smaller count is taken for the coarser unit.
    const double size = std::fabs(value);
    double seconds = 0;
    if (size < 1e14) {
        // Rounded to whole milliseconds before dividing: 1700000000.1234 becomes 1700000000123 and
        // then 1700000000.123. The branch below keeps microseconds instead.
        const double ms = size < 1e11 ? value * 1000.0 : value;
        seconds = std::nearbyint(ms) / 1000.0;
    } else {
        const double us = size < 1e17 ? value : value / 1000.0;
        seconds = std::nearbyint(us) / 1e6;
    }
    // Only nanosecond counts from about 2.5e23 get this far out; the other units end at 1e11
    // seconds.
    if (!(std::fabs(seconds) < 2.5e14)) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<double> timeFromText(std::string_view text) {
    // Most times are ISO, which a year's "-" tells at once.
    if (text.size() > 4 && text[4] == '-') {
        return readIsoTimestamp(text);
    }
    // A leading minus is stepped over, so that the digit test also admits negative numbers.
    size_t k = text.empty() || text[0] != '-' ? 0 : 1;
    const size_t digitsFrom = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
        ++k;
    }
    // A year is followed by "-", a number of seconds by nothing or its fraction.
    if (k > digitsFrom && (k == text.size() || text[k] == '.')) {
        // Parsed from the start of the text, sign included, and to its very end: "1700000000.5" is
        // a time, "1700000000.5 s" is not and is not tried as ISO either.
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size()) {
            return timeFromNumber(value);
        }
        return std::nullopt;
    }
    return readIsoTimestamp(text);
}
