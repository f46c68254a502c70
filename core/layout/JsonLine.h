#pragma once

#include <optional>
#include <string_view>

#include "core/records/TextArena.h"

// The fields of one JSON log line, by the names logging libraries give them. Texts are views
// into the line where the JSON string holds no escape, else decoded into the arena. A field
// whose value is not a string gives its JSON text as written.
struct JsonLogFields {
    std::optional<double> time;   // "@timestamp", "timestamp", "time", "ts"
    std::string_view level;       // "level", "severity", "lvl"
    std::string_view thread;      // "thread_name", "thread"
    std::string_view logger;      // "logger_name", "logger", "name"
    std::string_view message;     // "message", "msg"
    std::string_view stackTrace;  // "stack_trace", "exception", "error.stack_trace"
};

// Reads a line that is one JSON object (blanks and a carriage return around it allowed).
// Gives false for any other line: invalid JSON, or JSON that is not an object. Where several
// names of one field are present the one listed first above wins. The time is an ISO
// timestamp text (converted to UTC) or a number of seconds since 1970 (of milliseconds when
// it is 10^11 or more). Bytes that are not UTF-8 are taken as they are: a log is bytes.
bool readJsonLine(std::string_view line, JsonLogFields& out, TextArena& arena);
// The time readJsonLine would give, decoding no other field; nothing for a line it refuses.
std::optional<double> readJsonTime(std::string_view line);
