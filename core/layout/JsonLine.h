#pragma once

#include <optional>
#include <string_view>

#include "core/records/TextArena.h"

// The fields of one structured log line (a JSON object, logfmt pairs), by the names logging
// libraries give them (FieldNames.h). Texts are views into the line where it holds them as
// they are, else decoded into the arena. A JSON field whose value is not a string gives its
// JSON text as written.
struct JsonLogFields {
    std::optional<double> time;
    // A numeric level is given as its word ("ERROR"), and so is a Serilog line without one
    // ("INFO"); trimmed of blanks.
    std::string_view level;
    std::string_view thread;
    std::string_view logger;
    // A message template ("@mt") rendered with the line's properties.
    std::string_view message;
    std::string_view stackTrace;
};

// Reads a line that is one JSON object (blanks and a carriage return around it allowed).
// Gives false for any other line: invalid JSON, or JSON that is not an object. Where several
// names of one field are present the one of lowest rank wins. The time is an ISO timestamp
// text (converted to UTC) or a number since 1970, of seconds to nanoseconds by its size
// (timeFromNumber). Bytes that are not UTF-8 are taken as they are: a log is bytes.
bool readJsonLine(std::string_view line, JsonLogFields& out, TextArena& arena);
// The time readJsonLine would give, decoding no other field; nothing for a line it refuses.
std::optional<double> readJsonTime(std::string_view line);
