#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The names structured log lines (JSON objects, logfmt pairs) give their fields, as the
// logging libraries and collectors write them: zap, logrus, slog, pino, bunyan, winston,
// Serilog, .NET, ECS, logstash, structlog, python-json-logger, Log4j2, journald.
//
// A name is compared in a normal form: ASCII letters in lower case and every "_" left out,
// so "logger_name", "loggerName" and "LoggerName" are one name, as are "MESSAGE" and
// "message". A nested member is named by its path, its parents' names joined with ".", so
// {"log": {"level": "x"}} and {"log.level": "x"} are alike.

enum class LogField : unsigned char {
    time,
    level,
    thread,
    logger,
    message,
    trace,
    epochSecond,  // of Log4j2's "instant" object
    nanoOfSecond,
    none
};
constexpr size_t LOG_FIELDS = 8;

struct FieldName {
    LogField field = LogField::none;
    // Where several names of one field are present, the lowest rank wins.
    int rank = 99;
    // The message is a Serilog message template ("@mt"), to be rendered with the line's
    // properties.
    bool messageTemplate = false;
    // The message came from Serilog's own names ("@m", "@mt"), whose lines leave out the
    // level when it is Information.
    bool serilog = false;
};

// The longest normal form of a name or path that can be a field, and the room a buffer for
// one needs (appendFieldPath writes past the end of a path it then refuses).
constexpr size_t MAX_FIELD_PATH = 32;
constexpr size_t FIELD_PATH_ROOM = 2 * MAX_FIELD_PATH + 2 * MAX_FIELD_PATH;

// Writes the normal form of `name` after `prefixLength` bytes of `path` (with a "." between
// when there are any) and gives the new length, or 0 when it is longer than MAX_FIELD_PATH.
// `path` has FIELD_PATH_ROOM bytes. Every name of every line goes through here, so it is
// written without a branch per byte.
inline size_t appendFieldPath(char* path, size_t prefixLength, std::string_view name) {
    if (prefixLength > MAX_FIELD_PATH || name.size() > 2 * MAX_FIELD_PATH) {
        return 0;
    }
    size_t n = prefixLength;
    if (n > 0) {
        path[n++] = '.';
    }
    for (const char c : name) {
        path[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
        n += c != '_';
    }
    return n <= MAX_FIELD_PATH ? n : 0;
}
// The field a normal-form path names. The most common spellings that are not in normal form
// ("thread_name", "MESSAGE") are found too, so that most names need not be put in it.
FieldName fieldNamed(std::string_view path);
// Whether a name differs from its normal form.
bool needsNormalForm(std::string_view name);
// Whether some field is named below this path: a nested object there is looked into.
bool isFieldParent(std::string_view path);

// A numeric level as the word it stands for: syslog and journald priorities 0 to 7
// (emergency ... debug), or the levels of pino and bunyan, 10 (trace) to 60 (fatal).
// Nothing for another number or a text that is not an integer.
std::optional<std::string_view> numericLevelWord(std::string_view digits);
// A level word as the layouts' level mapping knows it: a numeric level by its word, and
// Serilog's and .NET's "Information" and "Verbose" as INFO and TRACE. Other words as they
// are.
std::string_view structuredLevelWord(std::string_view level);

// A time given as a number since 1970: seconds, milliseconds, microseconds or nanoseconds,
// told by its size (below 10^11, 10^14, 10^17, or above). Seconds and milliseconds are kept
// to the millisecond, the finer units to the microsecond. Nothing for a number beyond the
// year 9999 or so.
std::optional<double> timeFromNumber(double value);
// A time written as a text: an ISO-like timestamp, or a number as above written as digits
// (journald's "__REALTIME_TIMESTAMP" is microseconds in a string).
std::optional<double> timeFromText(std::string_view text);
